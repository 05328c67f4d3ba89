// hostile_requests_test.cpp -- requests a prober would send the account service: wrong types, path tricks,
// lying lengths, deep nesting. Each is refused with the service's own error document and changes nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "accounts/account_client.h"
#include "accounts/account_service.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

using Json = nlohmann::json;

struct RawAnswer {
    int status = 0;
    std::string body;
    std::chrono::milliseconds took{0};
    std::string all;  ///< every byte that came
};

/// Sends bytes on a fresh connection and reads the first answer (with everything: all that comes until the
/// service closes the connection or is silent for a second).
RawAnswer Exchange(std::uint16_t port, const std::string& request, bool everything = false) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    RawAnswer answer;
    std::string text;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, everything ? 1000 : 5000) <= 0) {
                break;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            // One answer is all we wait for.
            const auto headEnd = text.find("\r\n\r\n");
            const auto lengthAt = text.find("Content-Length: ");
            if (!everything && headEnd != std::string::npos && lengthAt != std::string::npos &&
                lengthAt < headEnd && text.size() >= headEnd + 4 + std::stoul(text.substr(lengthAt + 16))) {
                break;
            }
        }
    }
    ::close(fd);
    answer.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (text.rfind("HTTP/1.1 ", 0) == 0 && text.size() > 12) {
        answer.status = std::stoi(text.substr(9, 3));
        const auto headEnd = text.find("\r\n\r\n");
        answer.body = headEnd == std::string::npos ? std::string() : text.substr(headEnd + 4);
    }
    answer.all = text;
    return answer;
}

std::string Post(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HostileRequests : public ::testing::Test {
protected:
    void SetUp() override {
        AccountServiceSettings settings;
        settings.dataDirectory = m_dir.Path() / "data";
        settings.rateBurst = 1000;
        m_service = std::make_unique<AccountService>(settings);
        ASSERT_TRUE(m_service->Start());
        m_client = std::make_unique<AccountClient>(AccountClientSettings{m_service->BaseUrl(), 2, 5});
        DeviceLoginRequest request;
        request.deviceId = "owner-device";
        auto login = m_client->LoginWithDevice(request);
        ASSERT_TRUE(login);
        m_ticket = login.Value().sessionTicket;
        ASSERT_TRUE(m_client->UpdateDisplayName(m_ticket, "Keeper"));
    }

    /// The account is as SetUp left it: same name, ticket still good.
    void ExpectUnchanged() {
        DeviceLoginRequest request;
        request.deviceId = "owner-device";
        request.createAccount = false;
        auto again = m_client->LoginWithDevice(request);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.Value().displayName.value_or(""), "Keeper");
        EXPECT_TRUE(m_client->GetMultiplayerToken(m_ticket, ""));
    }

    testing::TempDir m_dir;
    std::unique_ptr<AccountService> m_service;
    std::unique_ptr<AccountClient> m_client;
    std::string m_ticket;
};

TEST_F(HostileRequests, FieldsOfTheWrongTypeAreRefusedAndChangeNothing) {
    const std::string t = "\"" + m_ticket + "\"";
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        ErrorCode code;
    };
    const Case cases[] = {
        {"ticket as a number", "/v1/multiplayer-token", R"({"sessionTicket": 12345})",
         ErrorCode::InvalidTicket},
        {"ticket as a list", "/v1/title-data", R"({"sessionTicket": [")" + m_ticket + R"("], "keys": []})",
         ErrorCode::InvalidTicket},
        {"ticket as an object", "/v1/display-name", R"({"sessionTicket": {"a": 1}, "displayName": "X"})",
         ErrorCode::InvalidTicket},
        {"keys as text", "/v1/title-data", R"({"sessionTicket": )" + t + R"(, "keys": "version"})",
         ErrorCode::InvalidRequest},
        {"keys holding numbers", "/v1/title-data", R"({"sessionTicket": )" + t + R"(, "keys": [1, 2]})",
         ErrorCode::InvalidRequest},
        {"keys holding null", "/v1/title-data", R"({"sessionTicket": )" + t + R"(, "keys": [null]})",
         ErrorCode::InvalidRequest},
        {"name as a number", "/v1/display-name", R"({"sessionTicket": )" + t + R"(, "displayName": 7})",
         ErrorCode::InvalidRequest},
        {"name as a list", "/v1/display-name", R"({"sessionTicket": )" + t + R"(, "displayName": ["Evil"]})",
         ErrorCode::InvalidRequest},
        {"name with a NUL", "/v1/display-name",
         R"({"sessionTicket": )" + t + R"(, "displayName": "Ev\u0000il"})", ErrorCode::NameInvalid},
        {"name of invalid UTF-8", "/v1/display-name",
         R"({"sessionTicket": )" + t + ", \"displayName\": \"Ev\xff\xfeil\"}", ErrorCode::InvalidRequest},
        {"app id as an object", "/v1/multiplayer-token", R"({"sessionTicket": )" + t + R"(, "appId": {}})",
         ErrorCode::InvalidRequest},
        {"device id as a boolean", "/v1/login/device", R"({"deviceId": true})", ErrorCode::InvalidRequest},
        {"device id as null", "/v1/login/device", R"({"deviceId": null, "createAccount": true})",
         ErrorCode::InvalidRequest},
        {"model as a number", "/v1/login/device", R"({"deviceId": "owner-device", "deviceModel": 3})",
         ErrorCode::InvalidRequest},
        {"nested a thousand deep", "/v1/login/device", std::string(1000, '[') + std::string(1000, ']'),
         ErrorCode::InvalidRequest},
        {"nesting cut off", "/v1/login/device", R"({"deviceId": {"a": {"b": )", ErrorCode::InvalidRequest},
        {"a bare number", "/v1/login/device", "42", ErrorCode::InvalidRequest},
        {"an empty body", "/v1/display-name", "", ErrorCode::InvalidRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = m_client->PostRaw(c.path, c.body);
        ASSERT_FALSE(result) << result.Value();
        EXPECT_EQ(result.GetError().code, c.code) << result.GetError().message;
    }
    ExpectUnchanged();
}

TEST_F(HostileRequests, PathTricksReachNoFileAndNoOtherOperation) {
    // The data directory holds the database and the token key; no path may reach them or an operation it
    // does not name exactly.
    const std::string body =
        R"({"deviceId": "owner-device", "sessionTicket": ")" + m_ticket + R"(", "keys": []})";
    const char* const paths[] = {
        "/accounts.db",
        "/token.key",
        "/data/token.key",
        "/../data/accounts.db",
        "/v1/../token.key",
        "/v1/title-data/../../accounts.db",
        "/v1/%2e%2e/%2e%2e/token.key",
        "/v1/title-data%2f..%2f..%2ftoken.key",
        "/V1/LOGIN/DEVICE",
        "/v1/login/device/extra",
        "/v1/login/device%00",
        "//v1/login/device",
        "/v1/login/./device",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const RawAnswer answer = Exchange(m_service->Port(), Post(path, body));
        EXPECT_GE(answer.status, 400);
        EXPECT_LT(answer.status, 500);
        const auto doc = Json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << answer.body;
        EXPECT_TRUE(doc.contains("code") && doc.contains("error")) << answer.body;
        EXPECT_EQ(answer.body.find("SQLite"), std::string::npos);
    }
    // Another method on a real operation is no way in either.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        SCOPED_TRACE(method);
        const RawAnswer answer =
            Exchange(m_service->Port(), std::string(method) +
                                            " /v1/title-data HTTP/1.1\r\nHost: x\r\n"
                                            "Connection: close\r\nContent-Length: 0\r\n\r\n");
        EXPECT_GE(answer.status, 400);
        EXPECT_LT(answer.status, 500);
    }
    ExpectUnchanged();
}

TEST_F(HostileRequests, ALyingLengthIsRefusedAtOnceAndTheServiceGoesOn) {
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a terabyte announced",
         "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nContent-Length: "
         "1000000000000\r\n\r\n{\"deviceId\":\"d\"}",
         413},
        {"a length past 64 bits",
         "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n{}",
         413},
        {"a negative length", "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n{}",
         400},
        {"a chunked body, which has no bound ahead",
         "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             [] {
                 std::string chunks;
                 for (int i = 0; i < 40; ++i) {
                     chunks += "400\r\n" + std::string(1024, 'a') + "\r\n";
                 }
                 return chunks + "0\r\n\r\n";
             }(),
         411},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawAnswer answer = Exchange(m_service->Port(), c.request);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_LT(answer.took, std::chrono::seconds(3)) << "the service waited for bytes it refuses anyway";
    }
    ExpectUnchanged();
}

TEST_F(HostileRequests, ABodyLeftUnreadNeverPassesForTheNextRequest) {
    // The refused request's body is itself a complete request; answering it too would let a body
    // smuggle requests past whatever checked the outer one.
    const std::string inner =
        Post("/v1/display-name", R"({"sessionTicket": ")" + m_ticket + R"(", "displayName": "Smuggled"})");
    const std::string head =
        "POST /v1/login/device HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        {"announced past the bound", head + "Content-Length: 999999\r\n\r\n" + inner},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + inner},
        {"bad length", head + "Content-Length: 12x\r\n\r\n" + inner},
        // A request line the library refuses: it answers, then reads the headers and the body that
        // follow as the next requests.
        {"unreadable request line", "POST /v1/login/device?a?b HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                        std::to_string(inner.size()) + "\r\n\r\n" + inner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawAnswer answer = Exchange(m_service->Port(), c.request, true);
        EXPECT_GE(answer.status, 400);
        EXPECT_EQ(answer.all.find("Smuggled"), std::string::npos) << answer.all;
    }
    ExpectUnchanged();
}

}  // namespace
}  // namespace accounts
