// server_config_test.cpp -- the server program's settings file: auth modes, key file, limits, bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "apps/kestrune-server/server_config.h"

namespace kestrune_server {
namespace {

// Settings texts go through ParseSettings, and the tests check either the ProgramSettings it fills
// or the error it reports. Parsing and validation are separate steps: a text can parse and still
// be turned down by ValidateSettings, as token mode without a key is. Key and password files are
// named relative to the folder passed as the second argument, so each test builds its own
// temporary folder, with the process id in its name to keep parallel runs apart. File permissions
// are set explicitly because they decide whether a secret is accepted. Refusals must come with an
// error text, and where secrets are at stake that text must not contain them.
TEST(ServerConfig, ReadsModesKeysAndLimits) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrune-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The blanks and the newline around the key are deliberate: the case below expects plain
    // "file-key", so surrounding whitespace must be trimmed.
    std::ofstream(dir / "key.txt") << "  file-key \n";
    // With a common umask a new file is readable by others, which would get this key refused like
    // shared.key below.
    std::filesystem::permissions(dir / "key.txt",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream(dir / "shared.key") << "shared-key\n";
    std::filesystem::permissions(dir / "shared.key", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::others_read);

    struct Case {
        const char* name;
        std::string json;
        // When this is false, the two fields after it are not looked at.
        bool parses;
        bool valid;  // ValidateSettings accepts the result
        std::string key;
    };
    // Missing keys or switches parse but do not validate, while wrong types, unknown names,
    // unusable files and contradictions already fail the parse. The last two cases differ only in
    // the accounts port: 27190 clashes with the operator port, 27180 does not.
    const Case cases[] = {
        {"key inline", R"({"auth":{"mode":"token","tokenKey":"inline-key"}})", true, true, "inline-key"},
        {"key file beside the settings", R"({"auth":{"tokenKeyFile":"key.txt"}})", true, true, "file-key"},
        {"token mode without a key", R"({})", true, false, ""},
        {"open mode without its switch", R"({"auth":{"mode":"open"}})", true, false, ""},
        {"open mode with its switch", R"({"auth":{"mode":"open","allowOpenMode":true}})", true, true, ""},
        {"external mode without a backend", R"({"auth":{"mode":"external"}})", true, false, ""},
        {"unknown mode", R"({"auth":{"mode":"none"}})", false, false, ""},
        {"missing key file", R"({"auth":{"tokenKeyFile":"absent.txt"}})", false, false, ""},
        {"world-readable key file", R"({"auth":{"tokenKeyFile":"shared.key"}})", false, false, ""},
        {"not json", "{auth", false, false, ""},
        {"limit of the wrong type", R"({"limits":{"maxRooms":"many"}})", false, false, ""},
        {"score range upside down", R"({"limits":{"minScore":10,"maxScore":5}})", false, false, ""},
        {"policy with an unknown sender", R"({"rpcPolicies":{"KickRPC":{"senders":"admins"}}})", false, false,
         ""},
        {"policy with an unknown target", R"({"rpcPolicies":{"KickRPC":{"targets":["everyone"]}}})", false,
         false, ""},
        {"operator port out of range", R"({"auth":{"tokenKey":"k"},"operator":{"port":70000}})", false, false,
         ""},
        {"operator port shared with the account service",
         R"({"auth":{"tokenKey":"k"},"operator":{"port":27190},"accounts":{"port":27190}})", false, false,
         ""},
        {"operator port beside the account service",
         R"({"auth":{"tokenKey":"k"},"operator":{"port":27190},"accounts":{"port":27180}})", true, true, "k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSettings settings;
        std::string error;
        // This has to be an assertion: the checks below rely on the parse having gone the way the
        // case says.
        ASSERT_EQ(ParseSettings(c.json, dir.string(), settings, error), c.parses) << error;
        if (!c.parses) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find("inline-key"), std::string::npos);
            continue;
        }
        // ValidateSettings returns its complaint, so an empty result means the settings are
        // accepted.
        EXPECT_EQ(net::server::ValidateSettings(settings.server).empty(), c.valid);
        // The key is compared for settings that do not validate too; there it must have stayed
        // empty.
        EXPECT_EQ(settings.server.auth.tokenKey, c.key);
    }

    // The rest of the test parses valid texts and checks single fields. A separate ProgramSettings
    // for each group keeps a value set by one text from passing as a default in another.
    ProgramSettings limited;
    std::string error;
    ASSERT_TRUE(ParseSettings(R"({"auth":{"tokenKey":"k"},"limits":{"maxRooms":7,"bytesPerSecond":50}})",
                              dir.string(), limited, error));
    EXPECT_EQ(limited.server.limits.maxRooms, 7u);
    EXPECT_EQ(limited.operatorPort, 0) << "the operator endpoint is off unless set";
    ProgramSettings operated;
    ASSERT_TRUE(ParseSettings(R"({"auth":{"tokenKey":"k"},"operator":{"bind":"10.0.0.2","port":9100}})",
                              dir.string(), operated, error))
        << error;
    EXPECT_EQ(operated.operatorBind, "10.0.0.2");
    EXPECT_EQ(operated.operatorPort, 9100);
    ProgramSettings socket;
    ASSERT_TRUE(ParseSettings(
        R"({"auth":{"tokenKey":"k"},"transport":{"socketBufferBytes":4194304,"maxPeersPerAddress":8},"wakeGapUs":0})",
        dir.string(), socket, error));
    EXPECT_EQ(socket.transport.socketBufferBytes, 4194304u);
    EXPECT_EQ(socket.transport.maxPeersPerAddress, 8u);
    // Zero is a legal value for this key and must arrive as zero rather than be replaced by a
    // default.
    EXPECT_EQ(socket.wakeGapUs, 0u);
    EXPECT_EQ(socket.server.streamSendIntervalMs, 50u);  // the program's default
    EXPECT_EQ(socket.server.reconnectGraceMs, 30000u);   // the server's default
    ProgramSettings graced;
    ASSERT_TRUE(
        ParseSettings(R"({"auth":{"tokenKey":"k"},"reconnectGraceMs":45000})", dir.string(), graced, error));
    EXPECT_EQ(graced.server.reconnectGraceMs, 45000u);
    // An hour, 3600000 ms, is over the limit while the 45000 ms above is within it. The error must
    // name the key so an operator can find it.
    EXPECT_FALSE(ParseSettings(R"({"auth":{"tokenKey":"k"},"reconnectGraceMs":3600000})", dir.string(),
                               graced, error));
    EXPECT_NE(error.find("reconnectGraceMs"), std::string::npos);
    ProgramSettings drained;
    ASSERT_TRUE(
        ParseSettings(R"({"auth":{"tokenKey":"k"},"drainSeconds":120})", dir.string(), drained, error));
    EXPECT_EQ(drained.drainSeconds, 120u);
    // 90000 seconds is 25 hours and is refused, whereas the two minutes above are accepted.
    EXPECT_FALSE(
        ParseSettings(R"({"auth":{"tokenKey":"k"},"drainSeconds":90000})", dir.string(), drained, error));
    EXPECT_NE(error.find("drainSeconds"), std::string::npos);
    EXPECT_EQ(limited.server.limits.bytesPerSecond, 50u);
    // 1.6 billion seconds after 1970 falls in September 2020, so a clock that is stuck at zero or
    // counts from the program's start fails here.
    EXPECT_GT(limited.server.auth.unixClock(), 1'600'000'000);

    ProgramSettings policed;
    ASSERT_TRUE(ParseSettings(R"({"auth":{"tokenKey":"k"},"limits":{"maxScore":250},
        "rpcPolicies":{"KickMeRPC":{"senders":"anyone","targets":["master"],"perSecond":1,"burst":2},
                       "SetTimeRPC":{"senders":"master"}}})",
                              dir.string(), policed, error))
        << error;
    EXPECT_EQ(policed.server.limits.maxScore, 250);
    EXPECT_EQ(policed.transport.socketBufferBytes, 8u * 1024 * 1024);  // the server's defaults hold
    EXPECT_EQ(policed.transport.maxPeersPerAddress, 64u);
    // Only maxScore was given, so the lower bound keeps its default and the range becomes 0 to
    // 250.
    EXPECT_EQ(policed.server.limits.minScore, 0);
    // The second policy gives only its senders. Targets then default to any, and perSecond and
    // burst to 0.
    std::vector<net::RpcPolicy> expected = {
        {"KickMeRPC", net::RpcSenders::Anyone, net::RpcTargetMaster, 1, 2},
        {"SetTimeRPC", net::RpcSenders::Master, net::RpcTargetsAny, 0, 0},
    };
    auto got = policed.server.rpcPolicies;
    // The order of policies is not part of what is promised, so they are sorted by method name,
    // the order in which the expected list is written.
    std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.method < y.method; });
    EXPECT_EQ(got, expected);
    std::filesystem::remove_all(dir);
}

// Each case is a fragment of JSON put beside a valid token key, so the fragment is the only thing
// that can be refused. The error has to contain the full dotted name of the key, not just say that
// something is wrong.
TEST(ServerConfig, UnknownKeysAndValuesOutOfTheirTypeAreRefusedByName) {
    const auto dir = std::filesystem::temp_directory_path() / ("kestrune-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        std::string json;  // beside a valid token key
        const char* named;
    };
    // Numbers that do not fit must be refused and not converted: a -1 cast to an unsigned count
    // would turn a limit into practically none. In the policy case the star stands where the
    // method name was, so KickRPC is not expected in the key's name.
    const Case cases[] = {
        {"a misspelt cluster section runs no lone server", R"("clustr":{"redis":"10.0.0.5:6379"})",
         "\"clustr\""},
        {"a misspelt limit", R"("limits":{"maxRoom":10})", "limits.maxRoom"},
        {"a limit's old name", R"("limits":{"maxWrongPasswordsPerConnection":3})",
         "limits.maxWrongPasswordsPerConnection"},
        {"a misspelt cluster key", R"("cluster":{"redisPasword":"x"})", "cluster.redisPasword"},
        {"a misspelt backend key", R"("accounts":{"prot":27080})", "accounts.prot"},
        {"a misspelt policy key", R"("rpcPolicies":{"KickRPC":{"sender":"master"}})", "rpcPolicies.*.sender"},
        {"a misspelt auth key", R"("auth":{"tokenKey":"k","mod":"open"})", "auth.mod"},
        {"a section that is not an object", R"("limits":5)", "limits"},
        {"a negative count", R"("limits":{"maxRooms":-1})", "limits.maxRooms"},
        {"a count its field cannot hold", R"("limits":{"maxPlayersPerRoom":300})",
         "limits.maxPlayersPerRoom"},
        {"a fraction for a whole number", R"("wakeGapUs":0.5)", "wakeGapUs"},
        {"a text for a number", R"("transport":{"socketBufferBytes":"big"})", "transport.socketBufferBytes"},
        {"a list of numbers for lobby names", R"("openLobbies":[1,2])", "openLobbies"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = R"({"auth":{"tokenKey":"k"},)" + c.json + "}";
        // A fragment that brings its own auth section replaces the standard one, since the text
        // would otherwise hold the key "auth" twice. rfind with position 0 tests only the start of
        // the string.
        if (c.json.rfind(R"("auth")", 0) == 0) {
            json = "{" + c.json + "}";
        }
        ProgramSettings settings;
        std::string error;
        EXPECT_FALSE(ParseSettings(json, dir.string(), settings, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
    // Here the wording matters as well: a near miss such as maxRoms must lead to a suggestion of
    // the real key.
    ProgramSettings slip;
    std::string error;
    ASSERT_FALSE(
        ParseSettings(R"({"auth":{"tokenKey":"k"},"limits":{"maxRoms":1}})", dir.string(), slip, error));
    EXPECT_NE(error.find("did you mean \"limits.maxRooms\""), std::string::npos) << error;

    // Every key the table reads takes its own default: the table and the parser agree.
    for (const auto& key : SettingKeys()) {
        // Splits at the first dot: "limits.maxRooms" gives section "limits" and key "maxRooms",
        // while "wakeGapUs" has no dot and stays at the top level.
        const auto dot = key.name.find('.');
        const std::string section = dot == std::string::npos ? "" : key.name.substr(0, dot);
        // A cluster key could not be tried alone in any case, since that section is refused
        // without a key file and a public address.
        if (section == "auth" || section == "cluster" || section == "rpcPolicies" || section == "accounts") {
            continue;  // read by their own code, tested on their own
        }
        SCOPED_TRACE(key.name);
        nlohmann::json file = {{"auth", {{"tokenKey", "k"}}}};
        // Defaults are kept as JSON text, so a string default carries its own quotes. Text that is
        // not JSON makes parse throw, which fails the test.
        const nlohmann::json value = nlohmann::json::parse(key.defaultValue);
        if (section.empty()) {
            file[key.name] = value;
        } else {
            // Indexing creates the section when it is absent. Each file holds one key besides the
            // token key, so a failure points straight at the default that caused it.
            file[section][key.name.substr(dot + 1)] = value;
        }
        ProgramSettings settings;
        EXPECT_TRUE(ParseSettings(file.dump(), dir.string(), settings, error)) << error;
    }
    std::filesystem::remove_all(dir);
}

// A complete section is parsed first and checked field by field, then faulty ones are tried. The
// three key files are made so that one is acceptable, one fails only by its permissions and one
// only by its length.
TEST(ServerConfig, ClusterSectionNeedsAnOwnerOnlyKeyAndAnAddress) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrune-cluster-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string secret = "cluster-secret-0123456789";
    std::ofstream(dir / "cluster.key") << secret << "\n";
    std::filesystem::permissions(dir / "cluster.key",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // It holds the same secret as the good file, so only the permissions can get it refused, and
    // the leak check below has something to find.
    std::ofstream(dir / "open.key") << secret << "\n";
    std::filesystem::permissions(dir / "open.key", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
    // Readable by the owner alone, so the five characters are the only fault; the good key has 25.
    std::ofstream(dir / "short.key") << "short\n";
    std::filesystem::permissions(dir / "short.key", std::filesystem::perms::owner_read);

    ProgramSettings alone;
    std::string error;
    ASSERT_TRUE(ParseSettings(R"({"auth":{"tokenKey":"k"}})", dir.string(), alone, error)) << error;
    EXPECT_FALSE(alone.registry.has_value()) << "no section: the server stays alone";

    ProgramSettings joined;
    ASSERT_TRUE(
        ParseSettings(R"({"auth":{"tokenKey":"k"},"cluster":{"redis":"10.0.0.9:6380","keyFile":"cluster.key",
        "publicHost":"198.51.100.7","expiryMs":3000,"seatLifetimeMs":5000,"placementMargin":4,"keyPrefix":"eu:"}})",
                      dir.string(), joined, error))
        << error;
    // The optional must hold a value before the lines below dereference it.
    ASSERT_TRUE(joined.registry.has_value());
    EXPECT_EQ(joined.registry->redisHost, "10.0.0.9");
    EXPECT_EQ(joined.registry->redisPort, 6380);
    // The file ends in a newline that must not become part of the key, or servers whose files
    // differ only in that would not share one.
    EXPECT_EQ(joined.registry->clusterKey, secret);
    EXPECT_EQ(joined.registry->publicHost, "198.51.100.7");
    EXPECT_EQ(joined.registry->publicPort, 0) << "0: the port the server listens on";
    EXPECT_EQ(joined.registry->expiryMs, 3000u);
    // The text sets no timeout, so this one comes from elsewhere and still has to stay below the
    // expiry of 3000 ms that was asked for.
    EXPECT_LT(joined.registry->timeoutMs, 3000u);
    EXPECT_EQ(joined.registry->keyPrefix, "eu:");
    // The seat lifetime and placement margin go to the server's own cluster settings, not to the
    // registry's.
    EXPECT_EQ(joined.server.cluster.seatLifetimeMs, 5000u);
    EXPECT_EQ(joined.server.cluster.placementMargin, 4u);

    // A section with just the good key file and a public host is accepted, as the Redis password
    // test shows, so each entry here has a single fault.
    const struct {
        const char* what;
        const char* cluster;
    } bad[] = {
        {"no key file", R"({"publicHost":"h"})"},
        {"a key file others can read", R"({"keyFile":"open.key","publicHost":"h"})"},
        {"a missing key file", R"({"keyFile":"absent.key","publicHost":"h"})"},
        {"a key too short", R"({"keyFile":"short.key","publicHost":"h"})"},
        {"no public address", R"({"keyFile":"cluster.key"})"},
        {"redis without a port", R"({"keyFile":"cluster.key","publicHost":"h","redis":"localhost"})"},
        {"redis port out of range",
         R"({"keyFile":"cluster.key","publicHost":"h","redis":"localhost:70000"})"},
        {"an expiry too short", R"({"keyFile":"cluster.key","publicHost":"h","expiryMs":10})"},
    };
    for (const auto& b : bad) {
        ProgramSettings settings;
        std::string why;
        EXPECT_FALSE(ParseSettings(std::string(R"({"auth":{"tokenKey":"k"},"cluster":)") + b.cluster + "}",
                                   dir.string(), settings, why))
            << b.what;
        EXPECT_FALSE(why.empty()) << b.what;
        // The case with open.key is the telling one, because that file contains the secret and is
        // refused.
        EXPECT_EQ(why.find(secret), std::string::npos) << b.what << ": the key leaked into " << why;
    }
    std::filesystem::remove_all(dir);
}

// The environment variable is set throughout the table of cases and removed only for the last
// parse. A refused or missing file therefore always has a usable fallback beside it, which the
// parser must not take.
TEST(ServerConfig, TheRedisPasswordComesFromAnOwnerOnlyFileOrElseTheEnvironment) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrune-redis-password-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Writes the text with a trailing newline and then sets exactly the given permissions,
    // replacing whatever the umask left.
    const auto secretFile = [&](const char* name, const std::string& text, std::filesystem::perms perms) {
        std::ofstream(dir / name) << text << "\n";
        std::filesystem::permissions(dir / name, perms);
    };
    constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    secretFile("cluster.key", "cluster-secret-0123456789", ownerOnly);
    secretFile("redis.pass", "from-the-file", ownerOnly);
    secretFile("shared.pass", "from-a-shared-file", ownerOnly | std::filesystem::perms::group_read);
    // The extra text is appended after the last key of the cluster section, so it must start with
    // a comma or be empty.
    const auto parse = [&](const std::string& extra, ProgramSettings& out, std::string& error) {
        return ParseSettings(
            R"({"auth":{"tokenKey":"k"},"cluster":{"keyFile":"cluster.key","publicHost":"h")" + extra + "}}",
            dir.string(), out, error);
    };
    ::setenv("KESTRUNE_REDIS_PASSWORD", "from-the-environment", 1);
    struct Case {
        const char* what;
        std::string extra;
        bool ok;
        // Compared only when the parse is expected to succeed.
        std::string password;
    };
    const Case cases[] = {
        {"the file wins over the environment", R"(,"redisPasswordFile":"redis.pass")", true, "from-the-file"},
        {"no file: the environment", "", true, "from-the-environment"},
        {"a file others can read is refused", R"(,"redisPasswordFile":"shared.pass")", false, ""},
        {"a missing file is refused, not skipped", R"(,"redisPasswordFile":"absent.pass")", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramSettings settings;
        std::string error;
        // Success also implies that the registry is set, since the text always has a cluster
        // section; the dereference below depends on it.
        ASSERT_EQ(parse(c.extra, settings, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(settings.registry->redisPassword, c.password);
        } else {
            EXPECT_EQ(error.find("from-a-shared-file"), std::string::npos)
                << "the password leaked into " << error;
        }
    }
    ::unsetenv("KESTRUNE_REDIS_PASSWORD");
    ProgramSettings none;
    std::string error;
    // The same text gave the environment's password in the table above, so an empty result also
    // shows that the variable is read anew at each parse.
    ASSERT_TRUE(parse("", none, error)) << error;
    EXPECT_EQ(none.registry->redisPassword, "") << "no file and no variable: no password";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrune_server
