// fuzz_service.cpp -- requests of any shape to the real account backend over loopback: it answers every
// complete request with its own error document (never an internal error), and never hangs or crashes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "accounts/account_service.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Silence this long counts as a hang: well past the service's 2 s request bound below, so a busy machine
// is not taken for one.
constexpr int StallMs = 15000;

[[noreturn]] void Fail(const char* why, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz-accounts-service: %s %s\n", why, detail.c_str());
    std::abort();
}

/// Waits up to StallMs for fd to turn readable. A signal only interrupts the wait, which goes on for the
/// time left: libFuzzer's timer rings every ten minutes, and a poll it cut short once passed for a hang.
bool WaitReadable(int fd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(StallMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

/// recv that a signal does not end.
ssize_t RecvSome(int fd, char* buffer, std::size_t size) {
    ssize_t n = 0;
    do {
        n = ::recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Paths a client would use, and the tricks a prober would try on them.
const char* const Paths[] = {
    "/v1/login/device",
    "/v1/multiplayer-token",
    "/v1/title-data",
    "/v1/display-name",
    "/v1/login/device/",
    "//v1/login/device",
    "/v1/login/../title-data",
    "/v1/%6cogin/device",
    "/V1/LOGIN/DEVICE",
    "/v1/login/device?createAccount=true",
    "/v1/login/device#x",
    "/v1/login/device%00",
    "/../../etc/passwd",
    "/v1/title-data/..%2f..%2faccounts.db",
    "/accounts.db",
    "/token.key",
    "*",
};

class Backend {
public:
    Backend() { Restart(); }

    void Restart() {
        m_service.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        fs::create_directories(m_dir, ec);
        accounts::AccountServiceSettings settings;
        settings.dataDirectory = m_dir;
        settings.tokenKey = std::string(32, 'k');
        settings.rateBurst = 1e12;
        settings.ratePerSecond = 1e12;
        settings.creationBurst = 1e12;
        settings.creationPerSecond = 1e12;
        settings.creationPerNetworkBurst = 1e12;
        settings.creationPerNetworkPerSecond = 1e12;
        settings.maxTokensPerTicket = 1'000'000'000;
        settings.maxConnectionsPerAddress = 64;
        settings.requestSeconds = 2;
        settings.keepAliveSeconds = 2;
        m_service = std::make_unique<accounts::AccountService>(settings);
        if (!m_service->Start()) {
            Fail("the backend did not start");
        }
        Close();
        m_requests = 0;
        // A ticket the inputs can name ("$T"), so the signed-in paths are reached too.
        const auto answer = Exchange(
            "/v1/login/device",
            R"({"deviceId":"fuzz-owner-7f3a9c","createAccount":true,"profile":{"displayName":true}})");
        const auto body = Json::parse(answer.body, nullptr, false);
        if (answer.status != 200 || !body.is_object() || !body.contains("sessionTicket")) {
            Fail("the seed sign-in failed", answer.body);
        }
        m_ticket = body["sessionTicket"].get<std::string>();
    }

    ~Backend() {
        Close();
        m_service.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    struct Answer {
        int status = 0;
        std::string body;
    };

    const std::string& Ticket() const { return m_ticket; }

    /// One POST on a fresh connection (each input's answer is then surely its own); the answer must come.
    Answer Exchange(std::string_view path, std::string_view body) {
        Close();
        std::string request = "POST ";
        request.append(path);
        request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: ";
        request += std::to_string(body.size());
        request += "\r\n\r\n";
        request.append(body);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0) {
                Open();
            }
            if (!SendAll(request)) {
                Close();
                continue;
            }
            Answer answer;
            const int got = Receive(answer);
            if (got > 0) {
                CountRequest();
                return answer;
            }
            if (got < 0) {
                Fail("no answer within the time limit to", std::string(path) + "\n" + DescribeStall());
            }
            Close();
        }
        Fail("the connection was closed without an answer to", std::string(path));
    }

    /// Arbitrary bytes on a fresh connection, then end of input: the backend must close it soon.
    void Raw(std::string_view bytes) {
        Close();
        Open();
        SendAll(bytes);
        ::shutdown(m_fd, SHUT_WR);
        char buffer[4096];
        while (true) {
            if (!WaitReadable(m_fd)) {
                Fail("a connection was held open after its input ended\n", DescribeStall());
            }
            if (RecvSome(m_fd, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
        Close();
        CountRequest();
    }

private:
    /// Where a silent connection stands at both ends, so a stall tells a lost connection from a service
    /// that holds one: the TCP state of each side, what is queued, and the kernel's lines for the ports.
    std::string DescribeStall() const {
        const auto endpoint = [](int fd, bool peer) {
            sockaddr_in addr{};
            socklen_t length = sizeof addr;
            const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length)
                                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
            return rc == 0 && addr.sin_family == AF_INET ? ntohs(addr.sin_port) : std::uint16_t{0};
        };
        const auto describe = [](int fd) {
            tcp_info info{};
            socklen_t length = sizeof info;
            int unread = 0, unsent = 0;
            ::ioctl(fd, FIONREAD, &unread);
            ::ioctl(fd, TIOCOUTQ, &unsent);
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
                return std::string("no tcp info");
            }
            char text[256];
            std::snprintf(
                text, sizeof text,
                "state %u, unacked %u, retransmits %u (total %u), last data in %u ms ago, out %u ms "
                "ago, unread %d, unsent %d",
                info.tcpi_state, info.tcpi_unacked, info.tcpi_retransmits, info.tcpi_total_retrans,
                info.tcpi_last_data_recv, info.tcpi_last_data_sent, unread, unsent);
            return std::string(text);
        };
        const std::uint16_t service = m_service->Port();
        const std::uint16_t client = m_fd >= 0 ? endpoint(m_fd, false) : 0;
        std::string out = "client port " + std::to_string(client) + " (" +
                          (m_fd >= 0 ? describe(m_fd) : std::string("closed")) + "), service port " +
                          std::to_string(service) + "\n";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
            const int fd = std::atoi(entry.path().filename().c_str());
            struct stat st {};
            if (fd == m_fd || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
                endpoint(fd, false) != service) {
                continue;
            }
            const std::uint16_t peer = endpoint(fd, true);
            out += "  service socket " + std::to_string(fd) +
                   (peer == 0 ? std::string(" without a peer (listening, or reset)")
                              : " from port " + std::to_string(peer)) +
                   ": " + describe(fd) + "\n";
        }
        char hex[2][8];
        std::snprintf(hex[0], sizeof hex[0], ":%04X", service);
        std::snprintf(hex[1], sizeof hex[1], ":%04X", client);
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line);) {
            if (line.find(hex[0]) != std::string::npos &&
                (client == 0 || line.find(hex[1]) != std::string::npos ||
                 line.find(" 0A ") != std::string::npos)) {
                out += "  " + line + "\n";
            }
        }
        return out;
    }

    void CountRequest() {
        // A fresh database now and then, so a long run does not fill the disk with accounts.
        if (++m_requests > 200'000) {
            Restart();
        }
    }

    void Open() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_service->Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The service's own closes leave its side in TIME_WAIT; at thousands of connections a second the
        // local ports run short for a moment, which is the machine's limit, not the service's fault.
        for (int attempt = 0; attempt < 200; ++attempt) {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int yes = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                m_pending.clear();
                return;
            }
            const bool again = errno == EADDRNOTAVAIL || errno == EINTR;
            ::close(m_fd);
            m_fd = -1;
            if (!again) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Fail("could not connect to the backend");
    }

    void Close() {
        if (m_fd >= 0) {
            // Reset rather than linger: thousands of fresh connections a second would otherwise use up the
            // local ports in TIME_WAIT.
            linger reset{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(m_fd);
            m_fd = -1;
        }
    }

    bool SendAll(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    /// 1: an answer read; 0: the connection closed; -1: nothing within the time limit.
    int Receive(Answer& answer) {
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        char buffer[8192];
        while (true) {
            if (headEnd == std::string::npos) {
                headEnd = m_pending.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const std::string head = m_pending.substr(0, headEnd);
                    if (head.rfind("HTTP/1.1 ", 0) != 0 || head.size() < 12) {
                        Fail("not an HTTP answer:", head);
                    }
                    answer.status = std::atoi(head.c_str() + 9);
                    const auto at = head.find("Content-Length: ");
                    length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
                }
            }
            if (headEnd != std::string::npos && m_pending.size() >= headEnd + 4 + length) {
                answer.body = m_pending.substr(headEnd + 4, length);
                m_pending.erase(0, headEnd + 4 + length);
                return 1;
            }
            if (!WaitReadable(m_fd)) {
                return -1;
            }
            const ssize_t n = RecvSome(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                return 0;
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    fs::path m_dir = fs::temp_directory_path() / ("kestrune-fuzz-accounts-" + std::to_string(::getpid()));
    std::unique_ptr<accounts::AccountService> m_service;
    std::string m_ticket;
    std::string m_pending;
    int m_fd = -1;
    std::size_t m_requests = 0;
};

Backend& TheBackend() {
    static Backend backend;
    return backend;
}

/// "$T" stands for a live session ticket.
std::string WithTicket(std::string_view text, const std::string& ticket) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "$T") {
            out += ticket;
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void CheckAnswer(const Backend::Answer& answer, std::string_view path) {
    if (answer.status == 500) {
        Fail("internal error for", std::string(path) + " " + answer.body);
    }
    const auto body = Json::parse(answer.body, nullptr, false);
    if (!body.is_object()) {
        Fail("the answer is not a JSON object:", answer.body);
    }
    if (answer.status != 200 && (!body.contains("code") || !body.contains("error"))) {
        Fail("an error without its code:", answer.body);
    }
    if (answer.status == 200 && path == "/v1/login/device" &&
        (!body.contains("accountId") || !body.contains("sessionTicket"))) {
        Fail("a sign-in without its account:", answer.body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Backend& backend = TheBackend();
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    switch (data[0] % 3) {
        case 0: {
            // A known path (or a trick on one) with any body.
            const char* path = Paths[data[1] % std::size(Paths)];
            const std::string body = WithTicket(rest, backend.Ticket());
            if (std::string_view(path) == "*") {
                backend.Raw("POST * HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                            body);
                break;
            }
            CheckAnswer(backend.Exchange(path, body), path);
            break;
        }
        case 1: {
            // A path of the input's own making (up to its first newline), then the body.
            const auto newline = rest.find('\n');
            const std::string_view path = rest.substr(0, newline);
            const std::string body = newline == std::string_view::npos
                                         ? std::string()
                                         : WithTicket(rest.substr(newline + 1), backend.Ticket());
            if (path.empty() || path.front() != '/' ||
                path.find_first_of(std::string_view(" \r\n\t\0", 5)) != std::string_view::npos) {
                backend.Raw("POST " + std::string(path) + " HTTP/1.1\r\n\r\n" + body);
                break;
            }
            CheckAnswer(backend.Exchange(path, body), path);
            break;
        }
        default:
            // Anything at all, the head included.
            backend.Raw(WithTicket(rest, backend.Ticket()));
            break;
    }
    return 0;
}
