// account_service_test.cpp -- the backend's operations and errors over real HTTP on loopback.
#include "accounts/account_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "accounts/account_client.h"
#include "accounts/admin_commands.h"
#include "accounts/token_checker.h"
#include "base/token/auth_token.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Drives an AccountService through an AccountClient over HTTP, with the service's clock replaced
// by a value the tests set. The fixture starts the service on a data directory that belongs to one
// test. A test usually signs a device in, then passes the session ticket it got to the other
// operations. Bans, title data and account listings go straight to the database file while the
// service runs, so those tests also show that it picks up changes made from outside. Expiry, ban
// ends and rate refills are reached by assigning m_now, never by waiting.
constexpr double Start = 1'700'000'000;  // 2023-11-14T22:13:20 UTC

class AccountServiceTest : public ::testing::Test {
protected:
    void SetUp() override { StartService(AccountServiceSettings{}); }

    // May be called again inside a test to restart with other settings. The data directory and
    // clock passed in are overwritten, so accounts and the key file carry over from the service
    // that SetUp started.
    void StartService(AccountServiceSettings settings) {
        // The old service has to be gone before its successor opens the same data directory.
        m_service.reset();
        settings.dataDirectory = m_dir.Path() / "data";
        // Reads m_now on every call, so a later assignment in a test takes effect at once, without
        // a restart.
        settings.clock = [this] { return m_now.load(); };
        m_service = std::make_unique<AccountService>(settings);
        auto started = m_service->Start();
        ASSERT_TRUE(started) << started.GetError().message;
        ASSERT_NE(m_service->Port(), 0);
        // The client is rebuilt as well, because the base URL is known only once Start has bound a
        // port and can change with each restart.
        m_client = std::make_unique<AccountClient>(AccountClientSettings{m_service->BaseUrl()});
    }

    std::filesystem::path Database() const { return m_dir.Path() / "data" / "accounts.db"; }

    static DeviceLoginRequest Device(std::string id) {
        DeviceLoginRequest request;
        request.deviceId = std::move(id);
        request.deviceModel = "Pixel 7";
        request.operatingSystem = "Android OS 14 / API-34";
        request.titleId = "K3STR";
        return request;
    }

    // A failed sign-in is recorded but does not stop the test: the caller then gets an empty
    // LoginResult, so the checks that follow fail too.
    LoginResult SignIn(const std::string& deviceId) {
        auto result = m_client->LoginWithDevice(Device(deviceId));
        EXPECT_TRUE(result) << result.GetError().message;
        return result ? result.Value() : LoginResult{};
    }

    // Order matters here. Members are destroyed from the last to the first, so the client and the
    // service go before the clock value the service reads and the directory it keeps its files in.
    testing::TempDir m_dir;
    // Atomic because the test assigns it while the service, answering requests on another thread,
    // may be reading it.
    std::atomic<double> m_now{Start};
    std::unique_ptr<AccountService> m_service;
    std::unique_ptr<AccountClient> m_client;
};

TEST_F(AccountServiceTest, SameDeviceGivesSameAccountAndNewDeviceANewOne) {
    const auto first = SignIn("device-1");
    const auto again = SignIn("device-1");
    const auto other = SignIn("device-2");
    EXPECT_TRUE(first.newlyCreated);
    EXPECT_FALSE(again.newlyCreated);
    EXPECT_EQ(first.accountId, again.accountId);
    EXPECT_NE(first.accountId, other.accountId);
    // Each sign-in issues a ticket of its own, even for a device that is already known.
    EXPECT_NE(first.sessionTicket, again.sessionTicket);
    // A ticket lives 24 hours from the service's clock: 1'700'000'000 + 86'400 = 1'700'086'400.
    // The comparison can be exact because the clock stands still.
    EXPECT_EQ(first.ticketExpiresAt, static_cast<std::int64_t>(Start) + 24 * 3600);
    // No name chosen yet: the profile comes back without one.
    EXPECT_TRUE(first.hasProfile);
    EXPECT_FALSE(first.displayName);
    EXPECT_FALSE(first.avatarUrl);
}

TEST_F(AccountServiceTest, ConcurrentFirstSignInsOfOneDeviceShareOneAccount) {
    constexpr int Threads = 8;
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> ids(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([this, &ids, i] {
            const auto result = m_client->LoginWithDevice(Device("shared-device"));
            // No assertion is made in the thread. A failure is written down as "error" and judged
            // after the joins.
            ids[static_cast<std::size_t>(i)] = result ? result.Value().accountId : "error";
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& id : ids) {
        EXPECT_EQ(id, ids[0]);
    }
    // If every sign-in had failed, all the ids would be "error" and the loop above would still
    // pass, so success has to be checked separately.
    EXPECT_NE(ids[0], "error");
    // Equal ids alone would not reveal a spare account left behind by a sign-in that lost the
    // race, so the rows are counted too.
    EXPECT_EQ(ListAccounts(Database(), static_cast<std::int64_t>(Start)).Value().size(), 1u);
}

TEST_F(AccountServiceTest, UnknownDeviceWithoutCreateAnswersLikeABadCredential) {
    auto request = Device("never-seen");
    request.createAccount = false;
    const auto result = m_client->LoginWithDevice(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.GetError().code, ErrorCode::InvalidCredentials);
    // The wording must not give away what the error code hides, namely that this device has no
    // account.
    EXPECT_EQ(result.GetError().message.find("not found"), std::string::npos);
    // A refused login must leave the client signed out. The successful one below shows that the
    // flag does change.
    EXPECT_FALSE(m_client->IsSignedIn());
    SignIn("device-1");
    EXPECT_TRUE(m_client->IsSignedIn());
}

TEST_F(AccountServiceTest, SessionTicketsAreStoredOnlyHashed) {
    const auto login = SignIn("device-1");
    m_service.reset();  // flush and close the database
    std::ifstream in(Database(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // SQLite may keep recent writes in a separate -wal file, so the main file alone would not
    // prove enough. If there is no such file the stream fails to open, walBytes stays empty and
    // its check passes.
    std::ifstream wal(Database().string() + "-wal", std::ios::binary);
    const std::string walBytes((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(login.sessionTicket), std::string::npos);
    EXPECT_EQ(walBytes.find(login.sessionTicket), std::string::npos);
    // The device id works as a credential too, so it must not be readable in the database file
    // either.
    EXPECT_EQ(bytes.find("device-1"), std::string::npos);
}

TEST_F(AccountServiceTest, MultiplayerTokenVerifiesWithTheSharedKeyForTheAccount) {
    const auto login = SignIn("device-1");
    const auto token = m_client->GetMultiplayerToken(login.sessionTicket, "room-app");
    ASSERT_TRUE(token) << token.GetError().message;
    // The token is verified here with nothing but the key and a time, without asking the service,
    // which is how another process holding the same key can do it.
    const auto claims = base::token::VerifyToken(token.Value().token, m_service->TokenKey(),
                                                 static_cast<std::int64_t>(Start));
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->accountId, login.accountId);
    EXPECT_EQ(claims->expiresAt, token.Value().expiresAt);
    // The same token and time with a different key must fail, which shows that the result above
    // depends on the key.
    EXPECT_FALSE(
        base::token::VerifyToken(token.Value().token, "some other key", static_cast<std::int64_t>(Start)));
}

TEST_F(AccountServiceTest, RoomServerCheckAcceptsIssuedTokenUntilTheAccountIsBanned) {
    const auto login = SignIn("device-1");
    const auto other = SignIn("device-2");
    const auto token = m_client->GetMultiplayerToken(login.sessionTicket, "");
    ASSERT_TRUE(token);
    // Given the store as well as the key, the checker can refuse a token whose signature and
    // expiry are still good.
    const TokenChecker checker(
        m_service->TokenKey(), [this] { return static_cast<std::int64_t>(m_now.load()); },
        m_service->Store());
    const auto check = checker.AsCallback();
    EXPECT_TRUE(check(login.accountId, token.Value().token));
    // A token counts only for the account it was issued to. This one is valid, but it is presented
    // for somebody else.
    EXPECT_FALSE(check(other.accountId, token.Value().token));
    ASSERT_TRUE(BanAccount(Database(), login.accountId, "Cheating", 1, static_cast<std::int64_t>(Start)));
    // Neither the token nor the clock has changed since the first check, so this refusal can come
    // only from the ban in the store.
    EXPECT_FALSE(check(login.accountId, token.Value().token));
}

TEST_F(AccountServiceTest, GeneratedKeyFileIsOwnerOnlyAndReusedOnRestart) {
    const auto keyPath = m_dir.Path() / "data" / "token.key";
    // The word struct is needed because stat is also the name of a function.
    struct stat info {};
    ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string key = m_service->TokenKey();
    EXPECT_EQ(key.size(), 64u);
    StartService(AccountServiceSettings{});
    // A new key at each start would make every multiplayer token issued before the restart fail
    // verification.
    EXPECT_EQ(m_service->TokenKey(), key);
}

TEST_F(AccountServiceTest, KeyFileReadableByOthersIsRefused) {
    m_service.reset();
    const auto keyPath = m_dir.Path() / "data" / "token.key";
    // Mode 0644 adds read access for group and others to the owner-only mode the service gave the
    // file.
    ASSERT_EQ(::chmod(keyPath.c_str(), 0644), 0);
    AccountServiceSettings settings;
    settings.dataDirectory = m_dir.Path() / "data";
    // Built by hand rather than through StartService, which asserts that the start succeeds.
    AccountService service(settings);
    const auto started = service.Start();
    ASSERT_FALSE(started);
    EXPECT_NE(started.GetError().message.find("0600"), std::string::npos);
}

TEST_F(AccountServiceTest, BanGivesBannedErrorWithEveryReasonInOrder) {
    const auto login = SignIn("device-1");
    // Reasons deliberately out of alphabetical order: the order given must survive the JSON trip.
    ASSERT_TRUE(BanAccount(Database(), login.accountId, "Speed hack", 1, static_cast<std::int64_t>(Start)));
    ASSERT_TRUE(
        BanAccount(Database(), login.accountId, "Abuse in chat", 48, static_cast<std::int64_t>(Start)));

    const auto refused = m_client->LoginWithDevice(Device("device-1"));
    ASSERT_FALSE(refused);
    const Error& error = refused.GetError();
    EXPECT_EQ(error.code, ErrorCode::AccountBanned);
    ASSERT_EQ(error.details.size(), 2u);
    EXPECT_EQ(error.details[0].key, "Speed hack");
    // One hour after Start, 22:13:20, is 23:13:20 the same day. The 48-hour ban below ends at the
    // same time of day two days later, on the 16th.
    EXPECT_EQ(error.details[0].values, std::vector<std::string>{"2023-11-14T23:13:20"});
    EXPECT_EQ(error.details[1].key, "Abuse in chat");
    EXPECT_EQ(error.details[1].values, std::vector<std::string>{"2023-11-16T22:13:20"});

    // A ticket from before the ban was revoked with it.
    const auto token = m_client->GetMultiplayerToken(login.sessionTicket, "");
    ASSERT_FALSE(token);
    EXPECT_EQ(token.GetError().code, ErrorCode::InvalidTicket);

    // The short ban ends; the long one still holds, alone.
    m_now = Start + 2 * 3600;
    // The clock now stands at 00:13:20 on the 15th, past the end of the one-hour ban but well
    // before the 16th.
    const auto later = m_client->LoginWithDevice(Device("device-1"));
    ASSERT_FALSE(later);
    ASSERT_EQ(later.GetError().details.size(), 1u);
    EXPECT_EQ(later.GetError().details[0].key, "Abuse in chat");

    // The count is 2 although only one ban is still in force: lifting bans also covers the one
    // that has run out.
    ASSERT_EQ(UnbanAccount(Database(), login.accountId).Value(), 2);
    EXPECT_TRUE(m_client->LoginWithDevice(Device("device-1")));
}

TEST_F(AccountServiceTest, BanWithoutEndHasAnEmptyList) {
    const auto login = SignIn("device-1");
    // Zero hours means a ban without an end, not one that is over at once. Ten years later it
    // still refuses the sign-in, and its list of end times is empty.
    ASSERT_TRUE(BanAccount(Database(), login.accountId, "Fraud", 0, static_cast<std::int64_t>(Start)));
    m_now = Start + 10.0 * 365 * 24 * 3600;
    const auto refused = m_client->LoginWithDevice(Device("device-1"));
    ASSERT_FALSE(refused);
    ASSERT_EQ(refused.GetError().details.size(), 1u);
    EXPECT_EQ(refused.GetError().details[0].key, "Fraud");
    EXPECT_TRUE(refused.GetError().details[0].values.empty());
}

TEST_F(AccountServiceTest, TitleDataReturnsTheKeysThatExist) {
    const auto login = SignIn("device-1");
    ASSERT_TRUE(SetTitleDataValue(Database(), "version", "3"));
    const auto data = m_client->GetTitleData(login.sessionTicket, {"version", "missing"});
    ASSERT_TRUE(data) << data.GetError().message;
    // A key that does not exist is left out of the answer. It neither fails the request nor comes
    // back with an empty value.
    EXPECT_EQ(data.Value(), (TitleData{{"version", "3"}}));
    ASSERT_TRUE(SetTitleDataValue(Database(), "version", "4"));
    // The second value is written while the service runs and must show up in the very next read,
    // so an answer kept from the first read would fail here.
    EXPECT_EQ(m_client->GetTitleData(login.sessionTicket, {"version"}).Value().at("version"), "4");
}

TEST_F(AccountServiceTest, TicketedOperationsRefuseBadTickets) {
    const auto login = SignIn("device-1");
    const std::string forged(64, 'a');
    struct Case {
        const char* name;
        std::string ticket;
        double now;
    };
    // Each case sets the clock as well as the ticket. The last one uses a real ticket at exactly
    // its expiry second, which already counts as expired.
    const Case cases[] = {
        {"empty", "", Start},
        {"unknown", forged, Start},
        {"too long", std::string(500, 'b'), Start},
        {"expired", login.sessionTicket, Start + 24 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_now = c.now;
        EXPECT_EQ(m_client->GetMultiplayerToken(c.ticket, "").GetError().code, ErrorCode::InvalidTicket);
        EXPECT_EQ(m_client->GetTitleData(c.ticket, {"version"}).GetError().code, ErrorCode::InvalidTicket);
        // The name itself would be accepted, so the ticket is the only thing left to refuse.
        EXPECT_EQ(m_client->UpdateDisplayName(c.ticket, "Valid Name").GetError().code,
                  ErrorCode::InvalidTicket);
    }
    m_now = Start + 24 * 3600 - 1;
    // One second before the end the ticket works. The clock has moved back since the expired case,
    // so this also shows that refusing a ticket as expired does not delete it.
    EXPECT_TRUE(m_client->GetMultiplayerToken(login.sessionTicket, ""));
}

// The string constructor can repeat only a single char, while a Cyrillic letter takes two bytes in
// UTF-8.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST_F(AccountServiceTest, DisplayNameRules) {
    // A second account holds Player_One, so that the two "taken" cases below have something to
    // collide with.
    const auto taker = SignIn("device-taker");
    ASSERT_TRUE(m_client->UpdateDisplayName(taker.sessionTicket, "Player_One"));
    const auto login = SignIn("device-1");

    struct Case {
        const char* name;
        std::string input;
        ErrorCode code;
        const char* message;
    };
    // Names are trimmed first and then measured in characters, not bytes. "   ab   " is eight
    // characters long but two once trimmed, and two Cyrillic letters are too short although they
    // take four bytes. The limits are 3 and 25 characters. Some literals are split in two because
    // a hex escape takes in every hex digit after it: without the split, the "a" after \x07 and
    // the "e" of "evil" would become part of the escape.
    const Case refused[] = {
        {"empty", "", ErrorCode::NameInvalid, "Name is too short"},
        {"two letters", "ab", ErrorCode::NameInvalid, "Name is too short"},
        {"short once trimmed", "   ab   ", ErrorCode::NameInvalid, "Name is too short"},
        {"26 characters", std::string(26, 'x'), ErrorCode::NameInvalid, "Name is too long"},
        {"huge", std::string(5000, 'x'), ErrorCode::NameInvalid, "Name is too long"},
        {"punctuation", "bad!name", ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"quote", "O'Brien", ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"tab inside", "ab\tcd", ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"two Cyrillic letters (four bytes)", "\xd0\x98\xd0\xb2", ErrorCode::NameInvalid,
         "Name is too short"},
        {"26 Cyrillic letters", Repeat("\xd0\x96", 26), ErrorCode::NameInvalid, "Name is too long"},
        {"control character",
         "Ann\x07"
         "a",
         ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"direction override",
         "Anna\xe2\x80\xae"
         "evil",
         ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"zero-width space", "An\xe2\x80\x8bna", ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"combining mark", "Anna\xcc\x81", ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"script the font does not draw", "\xe5\xa4\xaa\xe9\x83\x8e\xe3\x81\x95", ErrorCode::NameInvalid,
         "Name contains invalid characters"},
        {"emoji", "Ann\xf0\x9f\x98\x80", ErrorCode::NameInvalid, "Name contains invalid characters"},
        {"taken, other case", "player_ONE", ErrorCode::NameTaken, "Name not available"},
        {"taken, padded", "  Player_One ", ErrorCode::NameTaken, "Name not available"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto result = m_client->UpdateDisplayName(login.sessionTicket, c.input);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.GetError().code, c.code);
        EXPECT_EQ(result.GetError().message, c.message);
    }

    // Pairs of what is sent and what must be stored. Outer spaces are removed, while inner spaces,
    // hyphens, underscores and digits stay as they are.
    const std::pair<std::string, std::string> accepted[] = {
        {"abc", "abc"},
        {std::string(25, 'z'), std::string(25, 'z')},
        {"  Good Name-2_x  ", "Good Name-2_x"},
        {"Robert-- DROP TABLE", "Robert-- DROP TABLE"},
    };
    for (const auto& [input, stored] : accepted) {
        SCOPED_TRACE(input);
        const auto result = m_client->UpdateDisplayName(login.sessionTicket, input);
        ASSERT_TRUE(result) << result.GetError().message;
        EXPECT_EQ(result.Value(), stored);
        // Signing in again shows that the name was saved, not just echoed back. It also issues a
        // new ticket, yet the next round goes on using the first one, so older tickets must stay
        // valid.
        EXPECT_EQ(SignIn("device-1").displayName, stored);
    }
}

TEST_F(AccountServiceTest, DisplayNamesTakeLettersOfEveryScriptTheFontDraws) {
    const auto login = SignIn("device-1");
    // Besides the scripts, the last pair checks the upper limit: 25 Cyrillic letters are accepted
    // although they take 50 bytes.
    const std::pair<std::string, std::string> accepted[] = {
        {"Jos\xc3\xa9", "Jos\xc3\xa9"},                        // Latin-1
        {"\xc5\x81ukasz \xc5\xbf", "\xc5\x81ukasz \xc5\xbf"},  // Latin Extended-A
        {"\xce\x91\xce\xbb\xce\xad\xce\xbe\xce\xb7\xcf\x82",
         "\xce\x91\xce\xbb\xce\xad\xce\xbe\xce\xb7\xcf\x82"},                            // Greek
        {" \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd_2 ", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd_2"},  // Cyrillic
        {Repeat("\xd0\x96", 25), Repeat("\xd0\x96", 25)},
    };
    for (const auto& [input, stored] : accepted) {
        SCOPED_TRACE(input);
        const auto result = m_client->UpdateDisplayName(login.sessionTicket, input);
        ASSERT_TRUE(result) << result.GetError().message;
        EXPECT_EQ(result.Value(), stored);
    }
    // Uniqueness ignores letter case in every script, not only in ASCII.
    ASSERT_TRUE(
        m_client->UpdateDisplayName(login.sessionTicket, "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"));  // Иван
    // The clash needs a second account, because an account may change the letter case of its own
    // name.
    const auto other = SignIn("device-2");
    for (const char* clash :
         {"\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd", "\xd0\x98\xd0\x92\xd0\x90\xd0\x9d"}) {  // иван, ИВАН
        SCOPED_TRACE(clash);
        EXPECT_EQ(m_client->UpdateDisplayName(other.sessionTicket, clash).GetError().code,
                  ErrorCode::NameTaken);
    }
}

TEST_F(AccountServiceTest, RenamingFreesTheOldName) {
    const auto first = SignIn("device-1");
    const auto second = SignIn("device-2");
    ASSERT_TRUE(m_client->UpdateDisplayName(first.sessionTicket, "Builder"));
    ASSERT_TRUE(m_client->UpdateDisplayName(first.sessionTicket, "builder"));  // own name, other case
    EXPECT_EQ(m_client->UpdateDisplayName(second.sessionTicket, "BUILDER").GetError().code,
              ErrorCode::NameTaken);
    // Taking a new name must release the old one in the same step, or the second account would
    // still be refused below.
    ASSERT_TRUE(m_client->UpdateDisplayName(first.sessionTicket, "Pilot"));
    EXPECT_TRUE(m_client->UpdateDisplayName(second.sessionTicket, "BUILDER"));
}

TEST_F(AccountServiceTest, SqlMetacharactersAreStoredLiterally) {
    // The single quote would end an SQL string and the double quote a JSON one. The text passes
    // through both as device id, title data value and ban reason.
    const std::string hostile = "x'); DROP TABLE accounts; --\"";
    const auto login = SignIn(hostile);
    EXPECT_EQ(SignIn(hostile).accountId, login.accountId);
    EXPECT_NE(SignIn("' OR '1'='1").accountId, login.accountId);

    ASSERT_TRUE(SetTitleDataValue(Database(), "k'ey", hostile));
    // Pasted into a query, the second key would match every row. Taken literally, it names a key
    // that does not exist and adds nothing to the answer.
    EXPECT_EQ(m_client->GetTitleData(login.sessionTicket, {"k'ey", "' OR 1=1 --"}).Value(),
              (TitleData{{"k'ey", hostile}}));
    ASSERT_TRUE(BanAccount(Database(), login.accountId, hostile, 1, static_cast<std::int64_t>(Start)));
    const auto banned = m_client->LoginWithDevice(Device(hostile));
    ASSERT_FALSE(banned);
    ASSERT_EQ(banned.GetError().details.size(), 1u);
    EXPECT_EQ(banned.GetError().details[0].key, hostile);
    // One account for each of the two odd device ids, and the listing itself proves that the table
    // is still there.
    EXPECT_EQ(ListAccounts(Database(), static_cast<std::int64_t>(Start)).Value().size(), 2u);
}

TEST_F(AccountServiceTest, MalformedRequestsAreRefused) {
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        ErrorCode code;
    };
    const Case cases[] = {
        {"not JSON", "/v1/login/device", "{nope", ErrorCode::InvalidRequest},
        {"JSON array", "/v1/login/device", "[1,2]", ErrorCode::InvalidRequest},
        {"missing device id", "/v1/login/device", R"({"createAccount":true})", ErrorCode::InvalidRequest},
        {"device id not text", "/v1/login/device", R"({"deviceId":5})", ErrorCode::InvalidRequest},
        {"device id too long", "/v1/login/device", R"({"deviceId":")" + std::string(200, 'd') + "\"}",
         ErrorCode::InvalidRequest},
        {"unknown operation", "/v1/nothing", "{}", ErrorCode::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PostRaw sends the text as it stands. The typed calls could not produce bodies like
        // these.
        const auto result = m_client->PostRaw(c.path, c.body);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.GetError().code, c.code);
    }
    const auto login = SignIn("device-1");
    // The ticket is real and the JSON well formed, so the number of keys is what gets refused. The
    // lambda joins 40 of them, with a comma before each but the first: "k0","k1" and so on up to
    // "k39".
    const auto tooMany = m_client->PostRaw(
        "/v1/title-data", R"({"sessionTicket":")" + login.sessionTicket + R"(","keys":[)" + [] {
            std::string keys;
            for (int i = 0; i < 40; ++i) {
                keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
            }
            return keys;
        }() + "]}");
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.GetError().code, ErrorCode::InvalidRequest);
}

TEST_F(AccountServiceTest, OversizedBodyIsRefused) {
    AccountServiceSettings settings;
    settings.maxBodyBytes = 1024;
    StartService(settings);
    // Valid JSON with a usable device id. The 4096 bytes of padding take it past the limit of
    // 1024, so size is the only reason to refuse it.
    const std::string body = R"({"deviceId":"d","pad":")" + std::string(4096, 'p') + "\"}";
    const auto result = m_client->PostRaw("/v1/login/device", body);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.GetError().code, ErrorCode::RequestTooLarge);
    // An ordinary sign-in fits within the small limit, and the service goes on answering after the
    // refusal.
    EXPECT_TRUE(m_client->LoginWithDevice(Device("device-1")));
}

TEST_F(AccountServiceTest, RateLimitRefusesABurstAndRefillsWithTime) {
    AccountServiceSettings settings;
    // With a burst of 4 and one token a second, four calls pass and the fifth is refused. The
    // clock stands still meanwhile, so a slow machine cannot earn a token back between calls.
    settings.rateBurst = 4;
    settings.ratePerSecond = 1;
    StartService(settings);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m_client->LoginWithDevice(Device("device-1")));
    }
    const auto refused = m_client->LoginWithDevice(Device("device-1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.GetError().code, ErrorCode::RateLimited);
    m_now = Start + 2;  // two tokens back
    EXPECT_TRUE(m_client->LoginWithDevice(Device("device-1")));
    EXPECT_TRUE(m_client->LoginWithDevice(Device("device-1")));
    // Two seconds gave back two tokens and the two calls above used them, so the third finds none.
    EXPECT_FALSE(m_client->LoginWithDevice(Device("device-1")));
}

TEST_F(AccountServiceTest, UnreachableServiceIsReportedNotThrown) {
    // The port has to be read before the service is destroyed. Nothing is listening there
    // afterwards.
    const auto port = m_service->Port();
    m_service.reset();
    AccountClient client(AccountClientSettings{"http://127.0.0.1:" + std::to_string(port), 1, 1});
    const auto result = client.LoginWithDevice(Device("device-1"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.GetError().code, ErrorCode::ServiceUnavailable);
}

TEST_F(AccountServiceTest, AsyncCallbacksRunOnlyInPollOnTheCallersThread) {
    AsyncAccountClient async(AccountClientSettings{m_service->BaseUrl()});
    const auto caller = std::this_thread::get_id();
    std::vector<std::thread::id> threads;
    std::optional<LoginResult> login;
    std::optional<Error> titleError;

    async.LoginWithDevice(Device("device-1"), [&](const Result<LoginResult>& result) {
        threads.push_back(std::this_thread::get_id());
        // The signed-in state is already updated when the callback runs, so a callback can rely on
        // it.
        EXPECT_TRUE(async.IsSignedIn());
        ASSERT_TRUE(result);
        login = result.Value();
        // A callback may chain the next call.
        async.GetTitleData("not a ticket", {"version"}, [&](const Result<TitleData>& data) {
            threads.push_back(std::this_thread::get_id());
            titleError = data.GetError();
        });
    });
    EXPECT_EQ(async.Pending(), 1u);
    // Gives the request time to finish in the background. Without the pause, the check that no
    // callback has run would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(threads.empty());  // finished or not, nothing runs before Poll
    EXPECT_FALSE(async.IsSignedIn());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The chained call is made from inside the first callback and counts as pending too, so the
    // loop goes on until both are delivered. The deadline turns a lost callback into a failed test
    // instead of a hang.
    while (async.Pending() > 0 && std::chrono::steady_clock::now() < deadline) {
        async.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], caller);
    EXPECT_EQ(threads[1], caller);
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->accountId.empty());
    ASSERT_TRUE(titleError);
    EXPECT_EQ(titleError->code, ErrorCode::InvalidTicket);
}

}  // namespace
}  // namespace accounts
