// service_limits_test.cpp -- what the account service bounds: sessions, tokens, new accounts, limiter
// memory, and slow or many connections (real sockets on loopback, several source addresses).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "accounts/account_client.h"
#include "accounts/account_service.h"
#include "accounts/rate_limiter.h"
#include "tests/accounts/raw_connection.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Runs a real service with small limits and a clock the tests can move, and pushes it past each
// limit from outside. Ordinary requests go through an AccountClient, while RawConnection opens
// bare sockets from chosen addresses to act as slow or numerous peers. The fixture wires service,
// clock and client together, and StartService must run before SignIn. The rate limiter and the
// asynchronous client are also tested on their own, without the service.
constexpr double Start = 1'700'000'000;

using testing::RawConnection;

std::string Address(int i) {
    return "127.0.0." + std::to_string(10 + i);
}

class ServiceLimitsTest : public ::testing::Test {
protected:
    // Takes a copy and overwrites the directory and the clock, so a test only fills in the limits
    // it is about.
    void StartService(AccountServiceSettings settings) {
        settings.dataDirectory = m_dir.Path() / "data";
        settings.clock = [this] { return m_now.load(); };
        m_service = std::make_unique<AccountService>(settings);
        auto started = m_service->Start();
        ASSERT_TRUE(started) << started.GetError().message;
        m_client = std::make_unique<AccountClient>(AccountClientSettings{m_service->BaseUrl(), 2, 2});
    }

    Result<LoginResult> SignIn(const std::string& deviceId) {
        DeviceLoginRequest request;
        request.deviceId = deviceId;
        request.createAccount = true;
        return m_client->LoginWithDevice(request);
    }

    /// A sign-in that creates an account, sent from `from`: true when the account was created.
    bool CreatedFrom(const std::string& from, const std::string& deviceId) {
        RawConnection connection(from, m_service->Port());
        const std::string body = R"({"deviceId": ")" + deviceId + R"(", "createAccount": true})";
        return connection.Send(
                   "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body) &&
               connection.Answered("\"newlyCreated\":true", std::chrono::seconds(3));
    }

    // The order matters: members are destroyed from last to first, so the service ends before the
    // clock it reads through this fixture and before the directory that holds its database.
    testing::TempDir m_dir;
    std::atomic<double> m_now{Start};
    std::unique_ptr<AccountService> m_service;
    std::unique_ptr<AccountClient> m_client;
};

TEST_F(ServiceLimitsTest, AnAccountKeepsOnlyItsNewestSessions) {
    AccountServiceSettings settings;
    settings.maxSessionsPerAccount = 3;
    StartService(settings);
    std::vector<std::string> tickets;
    for (int i = 0; i < 5; ++i) {
        auto login = SignIn("device-1");
        ASSERT_TRUE(login) << login.GetError().message;
        tickets.push_back(login.Value().sessionTicket);
    }
    for (std::size_t i = 0; i < tickets.size(); ++i) {
        SCOPED_TRACE(i);
        // Fetching a token serves as the probe for whether a ticket is still valid. With a limit
        // of 3 and five sign-ins, tickets 0 and 1 have been pushed out and 2 to 4 remain.
        const auto token = m_client->GetMultiplayerToken(tickets[i], "");
        if (i < 2) {
            ASSERT_FALSE(token);
            EXPECT_EQ(token.GetError().code, ErrorCode::InvalidTicket);
        } else {
            EXPECT_TRUE(token) << token.GetError().message;
        }
    }
    // Another account's sessions are not counted against this one.
    auto other = SignIn("device-2");
    ASSERT_TRUE(other);
    EXPECT_TRUE(m_client->GetMultiplayerToken(tickets.back(), ""));
    EXPECT_EQ(
        m_service->Store()->LiveSessions(other.Value().accountId, static_cast<std::int64_t>(Start)).Value(),
        1);
}

TEST_F(ServiceLimitsTest, ATicketFetchesABoundedNumberOfTokens) {
    AccountServiceSettings settings;
    settings.maxTokensPerTicket = 3;
    StartService(settings);
    auto login = SignIn("device-1");
    ASSERT_TRUE(login);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(m_client->GetMultiplayerToken(login.Value().sessionTicket, "")) << i;
    }
    const auto refused = m_client->GetMultiplayerToken(login.Value().sessionTicket, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.GetError().code, ErrorCode::RateLimited);
    // The ticket itself still works for everything else, and a new sign-in gets a new allowance.
    EXPECT_TRUE(m_client->GetTitleData(login.Value().sessionTicket, {"motd"}));
    auto again = SignIn("device-1");
    ASSERT_TRUE(again);
    EXPECT_TRUE(m_client->GetMultiplayerToken(again.Value().sessionTicket, ""));
}

TEST_F(ServiceLimitsTest, NewAccountsShareOneCreationRate) {
    AccountServiceSettings settings;
    settings.rateBurst = 1000;  // the per-address bucket stays out of the way
    // Four creations are available at once and one more per second. The test clock stands still
    // until it is moved, so the fifth is refused however long the calls take.
    settings.creationBurst = 4;
    settings.creationPerSecond = 1;
    StartService(settings);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(SignIn("new-" + std::to_string(i))) << i;
    }
    const auto refused = SignIn("new-4");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.GetError().code, ErrorCode::RateLimited);
    // Existing accounts still sign in; the bucket refills with time.
    EXPECT_TRUE(SignIn("new-0"));
    // One second brings back exactly one creation: new-4 takes it and new-5 finds the bucket empty
    // again.
    m_now = Start + 1;
    EXPECT_TRUE(SignIn("new-4"));
    EXPECT_FALSE(SignIn("new-5"));
}

// A flood of sign-ins that create accounts, from many addresses of two networks at one instant: each
// network gets its share, and the bucket all share is left for new players elsewhere.
TEST_F(ServiceLimitsTest, ANewPlayerStillCreatesAnAccountAfterAFloodFromManyAddresses) {
    AccountServiceSettings settings;
    settings.rateBurst = 1000;
    settings.creationBurst = 20;
    settings.creationPerSecond = 1;
    settings.creationPerNetworkBurst = 4;
    StartService(settings);
    int created = 0;
    for (const char* network : {"127.0.0.", "127.0.1."}) {
        for (int host = 10; host < 30; ++host) {
            for (int i = 0; i < 3; ++i) {
                const std::string address = network + std::to_string(host);
                created += CreatedFrom(address, "flood-" + address + "-" + std::to_string(i)) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(created, 8);
    EXPECT_TRUE(CreatedFrom("127.0.5.1", "new-player"));
    EXPECT_TRUE(CreatedFrom("127.0.6.1", "another-new-player"));
    EXPECT_FALSE(CreatedFrom("127.0.0.200", "flooder-again"));
    // The flood's networks refill at their own rate.
    m_now = Start + 1 / settings.creationPerNetworkPerSecond;
    EXPECT_TRUE(CreatedFrom("127.0.0.200", "later"));
}

// Behind proxies, requests count against the client the trusted proxies name; the header of anyone else
// counts for nothing.
TEST_F(ServiceLimitsTest, PerAddressLimitsCountTheClientATrustedProxyNames) {
    AccountServiceSettings settings;
    settings.rateBurst = 2;
    settings.ratePerSecond = 0;
    settings.trustedProxies = {"127.0.0.50", "10.0.0.0/8"};
    settings.maxConnectionsPerAddress = 2;
    StartService(settings);
    // The status of one request from `peer` carrying `forwarded` (none when empty).
    const auto status = [&](const std::string& peer, const std::string& forwarded) {
        RawConnection connection(peer, m_service->Port());
        const std::string header = forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n";
        connection.Send("POST /v1/title-data HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + header +
                        "Content-Length: 2\r\n\r\n{}");
        const std::string reply = connection.ReadAll(std::chrono::seconds(3));
        return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
    };
    struct Case {
        const char* name;
        std::string peer;
        std::string forwarded;
        bool limited;
    };
    const Case cases[] = {
        {"a client through the proxy", "127.0.0.50", "198.51.100.1", false},
        {"the same client again", "127.0.0.50", "198.51.100.1", false},
        {"its bucket is empty", "127.0.0.50", "198.51.100.1", true},
        {"another client through the same proxy", "127.0.0.50", "198.51.100.2", false},
        {"the client reached through a second trusted proxy", "127.0.0.50", "198.51.100.1, 10.1.2.3", true},
        {"a forged left part is not the client", "127.0.0.50", "198.51.100.2, 198.51.100.1", true},
        {"entries with ports and brackets", "127.0.0.50", "[2001:db8::7]:443,198.51.100.3:80", false},
        {"an untrusted peer", "127.0.0.60", "198.51.100.4", false},
        {"the same peer", "127.0.0.60", "198.51.100.5", false},
        {"its header is ignored", "127.0.0.60", "198.51.100.6", true},
        {"the proxy's own requests without the header", "127.0.0.50", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int answer = status(c.peer, c.forwarded);
        EXPECT_NE(answer, 0);
        EXPECT_EQ(answer == 429, c.limited) << answer;
    }
    // The proxy carries many clients' connections: it is not held to one address's bound.
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<RawConnection>("127.0.0.50", m_service->Port()));
        open.push_back(std::make_unique<RawConnection>("127.0.0.60", m_service->Port()));
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
        SCOPED_TRACE(i);
        const bool refused = i % 2 == 1 && i / 2 >= 2;  // the untrusted peer's third and fourth
        EXPECT_EQ(open[i]->ClosedWithin(std::chrono::milliseconds(refused ? 2000 : 50)), refused);
    }
}

// A request refused on its head alone leaves its body unread: that body, arriving a moment later, must
// never be answered as a request of its own.
TEST_F(ServiceLimitsTest, TheBodyOfARateLimitedRequestIsNotReadAsTheNextRequest) {
    AccountServiceSettings settings;
    settings.rateBurst = 1;
    settings.ratePerSecond = 0;
    StartService(settings);
    RawConnection connection(Address(3), m_service->Port());
    const std::string inner = "GET /v1/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string head =
        "POST /v1/title-data HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(inner.size()) +
        "\r\n\r\n";
    ASSERT_TRUE(connection.Send(head + std::string(inner.size(), ' ')));  // spends the address's one request
    ASSERT_TRUE(connection.Answered("\"InvalidRequest\"", std::chrono::seconds(3)));
    ASSERT_TRUE(connection.Send(head));
    ASSERT_TRUE(connection.Answered("\"RateLimited\"", std::chrono::seconds(3)));  // the whole answer
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the body comes as a read of its own
    connection.Send(inner);
    EXPECT_EQ(connection.ReadAll(std::chrono::seconds(1)), "");
}

TEST(RateLimiter, ForgetsTheAddressUnseenLongest) {
    RateLimiter limiter(RateLimits{2, 0, 2, 1, 0, 1, 0});
    EXPECT_TRUE(limiter.Take("a", 0));
    EXPECT_TRUE(limiter.Take("a", 0));
    EXPECT_FALSE(limiter.Take("a", 0));  // a's bucket is empty
    EXPECT_TRUE(limiter.Take("b", 1));
    EXPECT_FALSE(limiter.Take("a", 2));  // a seen again: now the newest
    EXPECT_TRUE(limiter.Take("c", 3));   // full table: b goes, not a
    EXPECT_EQ(limiter.Tracked(), 2u);
    EXPECT_FALSE(limiter.Take("a", 4));
    // Time stepping back refills nothing.
    EXPECT_TRUE(limiter.TakeCreation("a", 10));
    EXPECT_FALSE(limiter.TakeCreation("b", 5));
}

TEST(RateLimiter, ACreationRefusedByTheSharedBucketLeavesTheNetworksShare) {
    RateLimiter limiter(RateLimits{10, 0, 10, 1, 1, 1, 0});  // networks never refill
    EXPECT_TRUE(limiter.TakeCreation("10.0.0.1", 0));
    EXPECT_FALSE(limiter.TakeCreation("10.0.1.1", 0));  // the shared bucket is empty
    EXPECT_TRUE(limiter.TakeCreation("10.0.1.1", 1));   // its network's one token is still there
    EXPECT_FALSE(limiter.TakeCreation("10.0.1.2", 2));  // but now spent, for the whole /24
    EXPECT_TRUE(limiter.TakeCreation("10.0.2.1", 3));
}

TEST_F(ServiceLimitsTest, DatabaseIsOwnerOnly) {
    StartService(AccountServiceSettings{});
    ASSERT_TRUE(SignIn("device-1"));
    struct stat info {};
    ASSERT_EQ(::stat((m_dir.Path() / "data" / "accounts.db").c_str(), &info), 0);
    // The mask drops the file type bits; what is left must be exactly read and write for the
    // owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ServiceLimitsTest, ARequestTrickledByteByByteIsCutOffAsAWhole) {
    AccountServiceSettings settings;
    settings.requestSeconds = 1;
    StartService(settings);
    RawConnection slow(Address(0), m_service->Port());
    ASSERT_TRUE(slow.Connected());
    // The loop below sends at most 30 bytes, which is just the request line without its line
    // ending, so the headers are never complete.
    const std::string head = "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nX-Padding: ";
    // Each byte comes well within the library's 5 s receive timeout; the whole never arrives in time.
    bool closed = false;
    for (int i = 0; i < 30 && !closed; ++i) {
        // A failed send and a seen close both count as cut off. The 150 ms wait also paces the
        // bytes: 30 of them take about 4.5 s, well past the limit of 1 s.
        closed = !slow.Send(std::string(1, head[static_cast<std::size_t>(i) % head.size()])) ||
                 slow.ClosedWithin(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(closed);
}

TEST_F(ServiceLimitsTest, SignInsAreAnsweredWhileFortySlowConnectionsTrickle) {
    StartService(AccountServiceSettings{});
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        // A different address for each connection, so that they count as 40 separate peers and not
        // against one address's connection limit.
        slow.push_back(std::make_unique<RawConnection>(Address(i), m_service->Port()));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send("P"));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (auto& connection : slow) {
                // The result is ignored, as the service may close a slow connection at any time.
                connection->Send("O");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // The client gives up after 2 s: a service whose threads all wait on slow clients fails here.
    for (int i = 0; i < 10; ++i) {
        const auto login = SignIn("device-" + std::to_string(i));
        // EXPECT and not ASSERT: returning here would destroy the running thread object before its
        // join, which terminates the process.
        EXPECT_TRUE(login) << i << ": " << login.GetError().message;
    }
    stop = true;
    trickle.join();
}

TEST_F(ServiceLimitsTest, ConnectionsPerAddressAreBounded) {
    AccountServiceSettings settings;
    settings.maxConnectionsPerAddress = 3;
    StartService(settings);
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<RawConnection>(Address(1), m_service->Port()));
        ASSERT_TRUE(open.back()->Connected());
    }
    RawConnection extra(Address(1), m_service->Port());
    // The kernel completes the handshake before the service can decide, so even a surplus
    // connection connects. The refusal only shows as the close that follows.
    ASSERT_TRUE(extra.Connected());
    EXPECT_TRUE(extra.ClosedWithin(std::chrono::milliseconds(2000)));
    // The surplus connection is the one dropped; an older one is not closed to make room for it.
    EXPECT_FALSE(open.front()->ClosedWithin(std::chrono::milliseconds(50)));
    // Other addresses are served; once a connection closes its address may open another.
    EXPECT_TRUE(SignIn("device-1"));
    open.pop_back();
    bool admitted = false;
    // The service notices the closed socket in its own time, so the attempt is repeated, up to 40
    // times. Staying open for 100 ms is taken as admission.
    for (int attempt = 0; attempt < 40 && !admitted; ++attempt) {
        RawConnection later(Address(1), m_service->Port());
        admitted = later.Connected() && !later.ClosedWithin(std::chrono::milliseconds(100));
        if (!admitted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(admitted);
}

// Two hundred connections opened as fast as one address can, each holding its thread with a byte: only
// the address's bound of them stays open, and sign-ins from elsewhere are answered meanwhile.
TEST_F(ServiceLimitsTest, AConnectionFloodFromOneAddressIsBoundedAndSignInsGoOn) {
    AccountServiceSettings settings;
    settings.maxConnectionsPerAddress = 16;
    settings.maxWorkerThreads = 128;
    settings.requestSeconds = 60;  // the flood is refused by count, not by time
    StartService(settings);
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<RawConnection>(Address(1), m_service->Port()));
        ASSERT_TRUE(flood.back()->Connected()) << i;
        flood.back()->Send("P");
    }
    for (int i = 0; i < 12; ++i) {
        const auto login = SignIn("device-" + std::to_string(i));
        EXPECT_TRUE(login) << i << ": " << login.GetError().message;
    }
    int open = 0;
    for (auto& connection : flood) {
        open += connection->ClosedWithin(std::chrono::milliseconds(20)) ? 0 : 1;
    }
    EXPECT_EQ(open, 16);
}

TEST(AsyncAccountClient, DestroyingItDoesNotWaitForAHangingCall) {
    // A listening socket that never answers: the kernel completes the handshake, nobody reads.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays zero so that the kernel picks a free one; getsockname then reads it back for
    // the URL.
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    auto client = std::make_unique<AsyncAccountClient>(AccountClientSettings{url, 5, 10});
    std::atomic<bool> answered{false};
    client->LoginWithDevice(DeviceLoginRequest{}, [&](const Result<LoginResult>&) { answered = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the call is now waiting for an answer
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    // The call's read timeout is 10 s; quitting must not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Checked after the destructor has returned: the abandoned call must not have reported a
    // result, not even an error.
    EXPECT_FALSE(answered);
    ::close(listener);
}

}  // namespace
}  // namespace accounts
