// loadtest.cpp -- kestrune-loadtest: real ENet clients in rooms moving characters, against a room server.
//
// Each client streams the character's eight-value state 10 times a second (packed with the game's stream
// encoder, each client at its own random phase within the period), sends a few RPCs to all (its own echo
// gives the round trip) and a chat line now and then. Clients connect on a ramp. Prints throughput, round
// trips, payload and wire bandwidth per client, server CPU (and per player), disconnects and reliable
// messages that never came back. --ping runs a bare ENet echo instead, for the floor of the round trip.
// --cluster N with --redis runs N embedded servers sharing one Redis registry: each room's players are
// spread over the servers, so half of them reach their room through a redirect.
// --attack cpu,lobby,views adds hostile accounts beside the normal rooms, each within its byte budget: tables
// of 1,024 keys and stream messages of 1,024 entries (cpu), a master flipping a listed key before lobby
// members (lobby), creations of 4 KB up to the per-sender bound and past it (views). The figures of the
// normal rooms are printed as without them; the attackers' own come after.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <spdlog/spdlog.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "net/client/session/client_session.h"
#include "net/cluster/redis_registry.h"
#include "net/protocol/auth_token.h"
#include "net/protocol/packed_stream.h"
#include "net/server/room_server_host.h"
#include "net/transport/enet_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock with an arbitrary start: good for differences within this process, not as a time
// of day. The RPC timestamps and the pass times both come from it, so they can be subtracted.
std::uint64_t NowUs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

/// Counts the bytes a client sends and receives.
class CountingTransport final : public net::Transport {
public:
    bool Listen(std::string_view a, std::uint16_t p, std::size_t m) override {
        return m_inner.Listen(a, p, m);
    }
    net::PeerId Connect(std::string_view h, std::uint16_t p) override { return m_inner.Connect(h, p); }
    void Disconnect(net::PeerId peer, std::uint32_t reason) override { m_inner.Disconnect(peer, reason); }
    bool Send(net::PeerId peer, net::Channel channel, std::span<const std::uint8_t> data) override {
        // Counts payload as it is handed over, whatever Send returns. ENet's own headers and
        // resends show up in the wire figures instead.
        bytesSent += data.size();
        return m_inner.Send(peer, channel, data);
    }
    void Service(std::uint32_t waitMs) override { m_inner.Service(waitMs); }
    void Flush() override { m_inner.Flush(); }
    bool Poll(net::TransportEvent& event) override {
        if (!m_inner.Poll(event)) {
            return false;
        }
        bytesReceived += event.data.size();
        return true;
    }
    std::uint16_t LocalPort() const override { return m_inner.LocalPort(); }
    // Gives access to the wire counters and the socket handle, which the code needs from the ENet
    // transport itself.
    const net::EnetTransport& Inner() const { return m_inner; }
    std::size_t QueuedBytes(net::PeerId peer) const override { return m_inner.QueuedBytes(peer); }

    // Plain integers, because only the thread that drives the client touches them while it runs.
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;

private:
    net::EnetTransport m_inner;
};

// The main thread moves through these in order and the workers follow. Setup connects and spawns,
// Running sends, Drain only receives late echoes, and Done ends the worker loops.
enum class Phase { Setup, Running, Drain, Done };

struct LoadClient {
    CountingTransport transport;
    net::client::ClientSession session{transport};
    int room = 0;
    int index = 0;
    std::uint32_t heroRequest = 0;
    std::uint32_t heroView = 0;
    bool joinSent = false;
    bool connected = false;
    std::uint64_t joinDueUs = 0;  // a refused create (two servers racing for the name) tries again
    bool disconnected = false;
    std::uint64_t nextStreamUs = 0;
    std::uint64_t nextRpcUs = 0;
    std::uint64_t nextChatUs = 0;
    std::uint64_t rpcSent = 0;
    std::uint64_t rpcEchoed = 0;
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    // Taken by the client's own thread when the measured phase begins.
    std::uint64_t sentAtStart = 0;
    std::uint64_t receivedAtStart = 0;
    std::uint64_t bytesSentAtStart = 0;
    std::uint64_t bytesReceivedAtStart = 0;
    std::uint64_t wireSentAtStart = 0;
    std::uint64_t wireReceivedAtStart = 0;
    std::uint64_t wireEnd[2] = {0, 0};  // sent, received: ENet bytes + 28 B UDP/IP per datagram
    std::uint64_t bytesEnd[2] = {0, 0};
    std::vector<std::uint32_t> rttUs;
    std::vector<std::uint8_t> packed;
    std::uint64_t lastServiceUs = 0;
    bool watched = false;
    bool readable = false;  // its socket is in the thread's epoll set
    float t = 0;
};

struct Options {
    std::string server;
    int rooms = 50;
    int players = 8;
    int seconds = 30;
    std::string tokenKey;
    bool open = false;
    bool embedded = false;
    int serverPid = 0;
    int threads = 0;
    double rpcPerSecond = 3;
    std::uint32_t sendIntervalMs = 0;
    std::uint32_t streamIntervalMs = 50;
    int rampPerSecond = 500;
    int serverCpu = -1;
    std::string clientCpus;
    int pollUs = 200;
    bool ping = false;
    bool tagged = false;
    std::uint32_t wakeGapUs = 1000;
    int junkPerSecond = 0;
    int cluster = 1;
    std::string redis;
    std::vector<std::string> attacks;
    std::string attackCpus;
    double attackBytesPerSecond = 240'000;  // under the server's default budget of 256 KiB/s
    int tableAccounts = 32;
    int streamRooms = 2;
    int lobbyMembers = 40;
    int viewAccounts = 8;
};

// Random datagrams from another address (127.0.0.2) at the server's port: a flood the well-behaved rooms
// must not notice. Returns the datagrams sent.
std::uint64_t SendJunk(const std::string& host, std::uint16_t port, int perSecond,
                       const std::atomic<int>& phase, int runningPhase) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    // Bound to a loopback address of its own, so the server sees the flood as coming from a
    // different host than the load clients.
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    // A fixed seed gives the same sequence of sizes and bytes on each run.
    std::mt19937 random(99);
    std::vector<std::uint8_t> datagram(1400);
    std::uint64_t sent = 0;
    const auto start = Clock::now();
    // Waits while the phase is below runningPhase, sends while it is equal, and leaves once it is
    // higher.
    while (phase.load() <= runningPhase) {
        if (phase.load() < runningPhase) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Paced by the total owed so far and not by a fixed sleep, so a late wake-up is made good.
        // At 10000 a second, 105 datagrams are owed after 10.5 ms, however many sleeps that took.
        while (static_cast<double>(sent) < elapsed * perSecond) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(1, datagram.size())(random);
            for (std::size_t i = 0; i < size; ++i) {
                datagram[i] = static_cast<std::uint8_t>(random());
            }
            sendto(fd, datagram.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    close(fd);
    return sent;
}

// UDP (8) and IPv4 (20) headers of every datagram, on top of what ENet counts.
constexpr std::uint64_t UdpIpBytes = 28;

// Ten datagrams holding 1000 ENet bytes make 1000 + 10 * 28 = 1280 bytes on the wire.
std::uint64_t WireSent(const net::EnetTransport& t) {
    return t.WireBytesSent() + UdpIpBytes * t.DatagramsSent();
}
std::uint64_t WireReceived(const net::EnetTransport& t) {
    return t.WireBytesReceived() + UdpIpBytes * t.DatagramsReceived();
}

// The character's state stream as the game sends it (the layout of game::CharacterStreamSchema, which this
// program cannot link): position, heading, forward amount, grounded, velocity, head rotation, aim stick,
// vertical aim angle.
const net::StreamSchema& CharacterSchema() {
    using F = net::PackedField;
    // Built once on first use and then only read, so the worker threads can share it. The field
    // order must match the value array that Drive packs.
    static const net::StreamSchema schema{
        {F::Position, F::Yaw, F::UnitFloat, F::Bool, F::SlowVelocity, F::LowRotation, F::UnitVec3, F::Angle},
        {{-1024.0f, -256.0f, -1024.0f}, {1024.0f, 768.0f, 1024.0f}}};
    return schema;
}

/// "13-14" or "9,10,12" -> cpu numbers.
std::vector<int> ParseCpus(const std::string& text) {
    // "9,11-13" gives 9, 11, 12, 13. A part without a dash is a range of one, and an empty text
    // gives an empty list. Text that is not a number makes std::stoi throw.
    std::vector<int> cpus;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        const auto dash = part.find('-');
        const int first = std::stoi(part.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        for (int c = first; c <= last; ++c) {
            cpus.push_back(c);
        }
    }
    return cpus;
}

// Lets the thread run on any cpu of the list, not on one in particular. Returns false if the
// system refuses the set.
bool PinThread(std::thread& t, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) {
        CPU_SET(c, &set);
    }
    return pthread_setaffinity_np(t.native_handle(), sizeof set, &set) == 0;
}

struct Shared {
    std::atomic<Phase> phase{Phase::Setup};
    std::atomic<int> ready{0};
    std::string host;
    std::vector<std::uint16_t> ports;  // one per server; a client goes to (room + index) % count
    std::string tokenKey;
    double rpcPerSecond = 3;
    int players = 8;
    int rampPerSecond = 500;
    int threads = 1;
    int pollUs = 200;
    bool tagged = false;
};

/// The account's name, and a token for it valid for an hour when the server checks tokens.
net::client::AuthValues AuthFor(std::string username, const std::string& tokenKey) {
    net::client::AuthValues auth;
    auth.username = std::move(username);
    if (!tokenKey.empty()) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        auth.token = net::SignToken({auth.username, now + 3600}, tokenKey);
    }
    return auth;
}

void Drive(LoadClient& c, Shared& shared, std::uint64_t nowUs, std::mt19937& random) {
    using namespace net::client;
    c.session.Service(nowUs / 1000);
    SessionEvent event;
    while (c.session.PollEvent(event)) {
        ++c.received;
        if (std::holds_alternative<ConnectedEvent>(event)) {
            c.connected = true;
        } else if (std::holds_alternative<CreateFailedEvent>(event) ||
                   std::holds_alternative<JoinFailedEvent>(event)) {
            c.joinSent = false;
            c.joinDueUs = nowUs + 200'000;
        } else if (std::holds_alternative<JoinedRoomEvent>(event)) {
            net::InstantiateData hero;
            hero.resource = "Character";
            hero.data = {std::int32_t{c.index % 5}};
            c.heroRequest = c.session.Instantiate(hero);
        } else if (const auto* inst = std::get_if<InstantiateEvent>(&event)) {
            if (inst->requestId != 0 && inst->requestId == c.heroRequest && c.heroView == 0) {
                c.heroView = inst->viewId;
                ++shared.ready;
            }
        } else if (const auto* rpc = std::get_if<RpcEvent>(&event)) {
            if (rpc->sender == c.session.LocalActor() && rpc->method == "PingRPC" &&
                !rpc->parameters.empty()) {
                if (const auto* sentAt = rpc->parameters[0].As<std::int64_t>()) {
                    ++c.rpcEchoed;
                    c.rttUs.push_back(
                        static_cast<std::uint32_t>(nowUs - static_cast<std::uint64_t>(*sentAt)));
                }
            }
        } else if (std::holds_alternative<DisconnectedEvent>(event)) {
            if (!c.disconnected) {
                c.disconnected = true;
                spdlog::warn("client {}-{} disconnected: {}", c.room, c.index,
                             net::ToString(std::get<DisconnectedEvent>(event).cause));
            }
        }
    }
    if (c.connected && !c.joinSent && nowUs >= c.joinDueUs &&
        c.session.State() == net::client::SessionState::Connected) {
        net::RoomOptions options;
        options.maxPlayers = static_cast<std::uint8_t>(std::min(255, shared.players));
        options.properties.Set("MI", std::int32_t{1});
        options.properties.Set("C0", "Load");
        options.lobbyListedKeys = {"C0"};
        c.session.JoinOrCreateRoom("load-" + std::to_string(c.room), options);
        c.joinSent = true;
    }
    if (shared.phase.load(std::memory_order_relaxed) != Phase::Running || c.heroView == 0 ||
        !c.session.InRoom()) {
        return;
    }
    if (c.nextStreamUs == 0) {
        // Each client's 100 ms period starts at its own moment, as real players' do.
        c.nextStreamUs = nowUs + std::uniform_int_distribution<std::uint64_t>(0, 99'999)(random);
        c.nextRpcUs = nowUs + std::uniform_int_distribution<std::uint64_t>(0, 333'333)(random);
        c.nextChatUs = nowUs + std::uniform_int_distribution<std::uint64_t>(0, 10'000'000)(random);
    }
    if (nowUs >= c.nextStreamUs) {
        c.nextStreamUs += 100'000;  // 10 a second
        c.t += 0.1f;
        const net::ValueArray state{net::Vec3{std::sin(c.t) * 10, 0, std::cos(c.t) * 10},
                                    net::Quat{0, std::sin(c.t / 2), 0, std::cos(c.t / 2)},
                                    1.0f,
                                    true,
                                    net::Vec3{std::cos(c.t), 0, -std::sin(c.t)},
                                    net::Quat{0, std::sin(c.t / 8), 0, std::cos(c.t / 8)},
                                    net::Vec3{std::sin(c.t), 0, std::cos(c.t)},
                                    std::sin(c.t) * 30.0f};
        if (shared.tagged) {
            c.session.SendStream(c.heroView, state);
        } else {
            c.packed.clear();
            net::PackStream(CharacterSchema(), state, false, c.packed);
            c.session.SendStreamPayload(c.heroView, c.packed);
        }
        ++c.sent;
    }
    if (shared.rpcPerSecond > 0 && nowUs >= c.nextRpcUs) {
        std::exponential_distribution<double> gap(shared.rpcPerSecond);
        c.nextRpcUs = nowUs + static_cast<std::uint64_t>(gap(random) * 1e6);
        c.session.SendRpc(c.heroView, "PingRPC", {static_cast<std::int64_t>(nowUs)}, net::RpcTarget::All);
        ++c.rpcSent;
        ++c.sent;
    }
    if (nowUs >= c.nextChatUs) {
        c.nextChatUs = nowUs + 5'000'000 + std::uniform_int_distribution<std::uint64_t>(0, 5'000'000)(random);
        c.session.SendRpc(1, "DisplayMessageRPC", {"hello from the load test", "[Chat]: ", false, false},
                          net::RpcTarget::Others);
        ++c.sent;
    }
}

void RunThread(std::vector<std::unique_ptr<LoadClient>>& clients, Shared& shared, unsigned seed) {
    std::mt19937 random(seed);
    // The ramp: this thread's share of the connects per second, spread evenly.
    const double gapUs = 1e6 * shared.threads / std::max(1, shared.rampPerSecond);
    std::size_t connected = 0;
    const std::uint64_t rampStart = NowUs();
    auto connectDue = [&](std::uint64_t now) {
        while (connected < clients.size() &&
               static_cast<double>(now - rampStart) >= gapUs * static_cast<double>(connected)) {
            auto& c = clients[connected++];
            const net::client::AuthValues auth =
                AuthFor("load-" + std::to_string(c->room) + "-" + std::to_string(c->index), shared.tokenKey);
            const auto server = static_cast<std::size_t>(c->room + c->index) % shared.ports.size();
            c->session.Connect(shared.host, shared.ports[server], auth, auth.username);
        }
    };
    bool measuring = false;
    const int poller = epoll_create1(0);
    while (shared.phase.load() != Phase::Done) {
        if (!measuring && shared.phase.load() == Phase::Running) {
            measuring = true;
            for (auto& c : clients) {
                c->sentAtStart = c->sent;
                c->receivedAtStart = c->received;
                c->bytesSentAtStart = c->transport.bytesSent;
                c->bytesReceivedAtStart = c->transport.bytesReceived;
                c->wireSentAtStart = WireSent(c->transport.Inner());
                c->wireReceivedAtStart = WireReceived(c->transport.Inner());
            }
        }
        if (measuring && shared.phase.load() == Phase::Drain && clients.front()->wireEnd[0] == 0) {
            for (auto& c : clients) {
                c->wireEnd[0] = WireSent(c->transport.Inner());
                c->wireEnd[1] = WireReceived(c->transport.Inner());
                c->bytesEnd[0] = c->transport.bytesSent;
                c->bytesEnd[1] = c->transport.bytesReceived;
            }
        }
        const std::uint64_t now = NowUs();
        connectDue(now);
        // Service a client when its socket has data, when one of its sends is due, or at least every 5 ms
        // (ENet's acknowledgements and pings); the others cost nothing this pass.
        for (std::size_t i = 0; i < connected; ++i) {
            LoadClient& c = *clients[i];
            const bool due = c.heroView == 0 || now >= c.nextStreamUs ||
                             (shared.rpcPerSecond > 0 && now >= c.nextRpcUs) || now >= c.nextChatUs ||
                             now - c.lastServiceUs >= 5000;
            if (due || c.readable) {
                c.readable = false;
                c.lastServiceUs = now;
                Drive(c, shared, now, random);
            }
            if (!c.watched && c.transport.Inner().SocketFd() >= 0) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.ptr = &c;
                c.watched = epoll_ctl(poller, EPOLL_CTL_ADD, c.transport.Inner().SocketFd(), &ev) == 0;
            }
        }
        epoll_event ready[256];
        const int n = epoll_wait(poller, ready, 256, std::max(0, shared.pollUs / 1000));
        for (int i = 0; i < n; ++i) {
            static_cast<LoadClient*>(ready[i].data.ptr)->readable = true;
        }
        if (shared.pollUs < 1000) {
            std::this_thread::sleep_for(std::chrono::microseconds(shared.pollUs));
            const int more = epoll_wait(poller, ready, 256, 0);
            for (int i = 0; i < more; ++i) {
                static_cast<LoadClient*>(ready[i].data.ptr)->readable = true;
            }
        }
    }
    close(poller);
    for (auto& c : clients) {
        c->session.Disconnect();
    }
}

// ---- attackers ----

enum class AttackKind { Table, StreamSender, StreamIdle, LobbyMaster, LobbyMember, Views };

struct Attacker {
    AttackKind kind = AttackKind::Table;
    std::string username;
    std::string room;  // empty: a lobby member
    std::unique_ptr<CountingTransport> transport;
    std::unique_ptr<net::client::ClientSession> session;
    bool inRoom = false;
    std::uint64_t paceStartUs = 0;  // the byte budget is paced over the account's whole attack
    std::uint64_t bytesSent = 0;
    std::uint64_t messages = 0;
    std::uint64_t drops = 0;
    std::uint64_t refused = 0;
    std::uint64_t receivedAtStart = 0;
    std::uint64_t receivedAtEnd = 0;
    std::int32_t flip = 0;
};

struct AttackFrames {
    std::vector<std::uint8_t> roomTable, playerTable, stream;
};

AttackFrames MakeAttackFrames() {
    AttackFrames f;
    net::SetRoomPropertiesMessage room;
    net::SetPlayerPropertiesMessage player;
    for (std::size_t i = 0; i < net::ValueLimits::MaxCount; ++i) {
        room.changes.entries.push_back(
            {"key-" + std::to_string(i), net::Value(static_cast<std::int32_t>(i))});
    }
    player.changes = room.changes;
    // Half scene views (the master's), half instantiated ones he does not control: both are looked up.
    net::StreamMessage stream;
    for (std::size_t i = 0; i < net::MaxStreamEntries; ++i) {
        net::StreamEntry& e = stream.entries.emplace_back();
        e.viewId = static_cast<std::uint32_t>(i % 2 == 0 ? net::FirstInstantiatedViewId + i : 1 + i / 2);
        e.packed = true;
        e.payload.assign(4, static_cast<std::uint8_t>(i));
    }
    if (!net::AppendMessage(f.roomTable, room) || !net::AppendMessage(f.playerTable, player) ||
        !net::AppendMessage(f.stream, stream)) {
        std::fprintf(stderr, "an attack message does not encode\n");
        std::exit(1);
    }
    return f;
}

std::vector<std::unique_ptr<Attacker>> MakeAttackers(const Options& o) {
    std::vector<std::unique_ptr<Attacker>> all;
    const auto add = [&all](AttackKind kind, std::string name, std::string room) {
        auto a = std::make_unique<Attacker>();
        a->kind = kind;
        a->username = std::move(name);
        a->room = std::move(room);
        all.push_back(std::move(a));
    };
    const auto wants = [&o](const char* kind) {
        return std::find(o.attacks.begin(), o.attacks.end(), kind) != o.attacks.end();
    };
    if (wants("cpu")) {
        for (int i = 0; i < o.tableAccounts; ++i) {
            add(AttackKind::Table, "attack-table-" + std::to_string(i),
                "attack-table-" + std::to_string(i / 8));
        }
        for (int r = 0; r < o.streamRooms; ++r) {
            for (int i = 0; i < 64; ++i) {
                add(i == 0 ? AttackKind::StreamSender : AttackKind::StreamIdle,
                    "attack-stream-" + std::to_string(r) + "-" + std::to_string(i),
                    "attack-stream-" + std::to_string(r));
            }
        }
    }
    if (wants("lobby")) {
        add(AttackKind::LobbyMaster, "attack-lobby-master", "attack-lobby");
        for (int i = 0; i < o.lobbyMembers; ++i) {
            add(AttackKind::LobbyMember, "attack-lobby-" + std::to_string(i), "");
        }
    }
    if (wants("views")) {
        for (int i = 0; i < o.viewAccounts; ++i) {
            add(AttackKind::Views, "attack-views-" + std::to_string(i),
                "attack-views-" + std::to_string(i / 2));
        }
    }
    return all;
}

void ConnectAttacker(Attacker& a, const Shared& shared) {
    a.transport = std::make_unique<CountingTransport>();
    a.session = std::make_unique<net::client::ClientSession>(*a.transport);
    const net::client::AuthValues auth = AuthFor(a.username, shared.tokenKey);
    a.inRoom = false;
    a.session->Connect(shared.host, shared.ports[0], auth, auth.username);
}

void DriveAttacker(Attacker& a, const Shared& shared, const AttackFrames& frames, double bytesPerSecond,
                   std::uint64_t nowUs) {
    using namespace net::client;
    a.session->Service(nowUs / 1000);
    SessionEvent event;
    bool dropped = false;
    while (a.session->PollEvent(event)) {
        if (std::holds_alternative<ConnectedEvent>(event)) {
            if (a.room.empty()) {
                a.session->JoinLobby("");
            } else {
                net::RoomOptions options;
                options.maxPlayers = 64;
                options.properties.Set("C0", std::int32_t{0});
                options.lobbyListedKeys = {"C0"};
                a.session->JoinOrCreateRoom(a.room, options);
            }
        } else if (std::holds_alternative<JoinedRoomEvent>(event)) {
            a.inRoom = true;
        } else if (std::holds_alternative<InstantiateRefusedEvent>(event)) {
            ++a.refused;
        } else if (std::holds_alternative<DisconnectedEvent>(event)) {
            dropped = true;
        }
    }
    if (dropped) {
        ++a.drops;
        ConnectAttacker(a, shared);  // at once, and the budget goes on from where it was
        return;
    }
    if (!a.inRoom || shared.phase.load(std::memory_order_relaxed) != Phase::Running ||
        a.kind == AttackKind::StreamIdle || a.kind == AttackKind::LobbyMember) {
        return;
    }
    if (a.paceStartUs == 0) {
        a.paceStartUs = nowUs;
    }
    const double allowed = bytesPerSecond * static_cast<double>(nowUs - a.paceStartUs) / 1e6;
    // At most a few messages a pass, so that a reconnect is seen before the next.
    for (int i = 0; i < 8 && static_cast<double>(a.bytesSent) < allowed && a.session->InRoom(); ++i) {
        std::size_t size = 0;
        switch (a.kind) {
            case AttackKind::Table: {
                const auto& frame = a.messages % 2 == 0 ? frames.roomTable : frames.playerTable;
                a.session->SendRaw(net::Channel::Reliable, frame);
                size = frame.size();
                break;
            }
            case AttackKind::StreamSender:
                a.session->SendRaw(net::Channel::Sequenced, frames.stream);
                size = frames.stream.size();
                break;
            case AttackKind::LobbyMaster: {
                net::TextTable flip;
                flip.Set("C0", std::int32_t{++a.flip % 2});
                a.session->SetRoomProperties(flip);
                size = 32;  // what the server charges a small message
                break;
            }
            case AttackKind::Views: {
                net::InstantiateData view;
                view.resource = "Props/Crate";
                view.data = {std::string(4000, 'v')};
                a.session->Instantiate(view);
                size = 4100;
                break;
            }
            default:
                return;
        }
        a.bytesSent += size;
        ++a.messages;
    }
}

void RunAttackers(std::vector<std::unique_ptr<Attacker>>& attackers, Shared& shared, double bytesPerSecond) {
    const AttackFrames frames = MakeAttackFrames();
    for (auto& a : attackers) {
        ConnectAttacker(*a, shared);
    }
    bool measuring = false;
    while (shared.phase.load() != Phase::Done) {
        const Phase phase = shared.phase.load();
        if (!measuring && phase == Phase::Running) {
            measuring = true;
            for (auto& a : attackers) {
                a->receivedAtStart = a->transport->bytesReceived;
            }
        }
        if (measuring && phase == Phase::Drain && attackers.front()->receivedAtEnd == 0) {
            for (auto& a : attackers) {
                a->receivedAtEnd = std::max<std::uint64_t>(1, a->transport->bytesReceived);
            }
        }
        const std::uint64_t now = NowUs();
        for (auto& a : attackers) {
            DriveAttacker(*a, shared, frames, bytesPerSecond, now);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    for (auto& a : attackers) {
        a->session->Disconnect();
    }
}

long ResidentKb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Reads user and system time from the Linux stat file of the process. Returns 0 if the file cannot
// be read.
double ProcessCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from after the last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state
        if (i == 14) {
            utime = std::stod(field);
        } else if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    // The times are in clock ticks: 250 user and 50 system ticks at 100 a second make 3.0 seconds.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reorders v while finding the value, which is why it takes a reference that it can change. There
// is no interpolation: for 1000 samples and p = 0.99 it picks index 989. An empty list gives 0.
std::uint32_t Percentile(std::vector<std::uint32_t>& v, double p) {
    if (v.empty()) {
        return 0;
    }
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// The floor of a round trip on this machine: an ENet echo host and one ENet client, the client polling at
// the same cadence as the load clients, reliable packets of an RPC's size.
int RunPing(const Options& o) {
    // Uses the room server's own transport settings, so the floor is measured under the same
    // conditions.
    net::EnetTransport echo(net::server::RoomServerHost::ServerTransportSettings());
    if (!echo.Listen("127.0.0.1", 0, 4)) {
        std::fprintf(stderr, "ping: cannot listen\n");
        return 1;
    }
    const std::uint16_t port = echo.LocalPort();
    std::atomic<bool> stop{false};
    std::thread server([&] {
        net::TransportEvent e;
        while (!stop.load()) {
            // Waits at most 10 ms, so a stop request is noticed soon even when no packet arrives.
            echo.Service(10);
            while (echo.Poll(e)) {
                if (e.type == net::TransportEventType::Received) {
                    echo.Send(e.peer, e.channel, e.data);
                }
            }
            // Replies are sent off together once all waiting packets have been answered.
            echo.Flush();
        }
    });
    if (o.serverCpu >= 0) {
        PinThread(server, {o.serverCpu});
    }
    std::vector<std::uint32_t> rtts;
    std::thread client([&] {
        net::EnetTransport t;
        const net::PeerId peer = t.Connect("127.0.0.1", port);
        net::TransportEvent e;
        bool up = false;
        while (!up) {
            t.Service(1);
            while (t.Poll(e)) {
                up = up || e.type == net::TransportEventType::Connected;
            }
        }
        // 24 bytes, of which the first 8 carry the send time.
        std::vector<std::uint8_t> packet(24, 0);
        const auto end = Clock::now() + std::chrono::seconds(o.seconds);
        // One packet is under way at a time: the next leaves only after the echo is back, so
        // samples do not queue behind each other.
        while (Clock::now() < end) {
            const std::uint64_t sentAt = NowUs();
            std::memcpy(packet.data(), &sentAt, sizeof sentAt);
            t.Send(peer, net::Channel::Reliable, packet);
            t.Flush();
            bool back = false;
            while (!back) {
                // The sleep between polls is part of the measured trip, just as it is for the load
                // clients.
                std::this_thread::sleep_for(std::chrono::microseconds(o.pollUs));
                t.Service(0);
                while (t.Poll(e)) {
                    if (e.type == net::TransportEventType::Received && e.data.size() >= sizeof sentAt) {
                        std::uint64_t at = 0;
                        std::memcpy(&at, e.data.data(), sizeof at);
                        rtts.push_back(static_cast<std::uint32_t>(NowUs() - at));
                        back = true;
                    }
                }
            }
            // About the load clients' rate of echoed RPCs: 3 a second would take too long to sample.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        t.Disconnect(peer, 0);
        t.Service(0);
    });
    if (!o.clientCpus.empty()) {
        PinThread(client, ParseCpus(o.clientCpus));
    }
    // The client must finish first, because its last wait needs the echo thread to be still
    // answering. The samples are read only after this join.
    client.join();
    stop = true;
    server.join();
    std::printf("bare ENet ping: median %.3f ms, p99 %.3f ms (%zu samples, poll %d us)\n",
                Percentile(rtts, 0.5) / 1000.0, Percentile(rtts, 0.99) / 1000.0, rtts.size(), o.pollUs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Load test of the room server over ENet"};
    Options o;
    app.add_option("--server", o.server, "HOST:PORT of a running server");
    app.add_option("--rooms", o.rooms, "rooms")->capture_default_str();
    app.add_option("--players", o.players, "players per room")->capture_default_str();
    app.add_option("--seconds", o.seconds, "measured seconds")->capture_default_str();
    app.add_option("--token-key", o.tokenKey, "key to sign the clients' tokens with");
    app.add_flag("--open", o.open, "the server accepts any username (no token)");
    app.add_flag("--embedded", o.embedded, "run the server in this process on a free port");
    app.add_option("--server-pid", o.serverPid, "pid of the server, to read its CPU time");
    app.add_option("--threads", o.threads, "client threads (default: cores - 2, at most 8)");
    app.add_option("--rpc-rate", o.rpcPerSecond, "echoed RPCs per second per client")->capture_default_str();
    app.add_option("--send-interval", o.sendIntervalMs, "embedded server: ms between outgoing batches")
        ->capture_default_str();
    app.add_option("--stream-interval", o.streamIntervalMs,
                   "embedded server: ms between outgoing stream batches")
        ->capture_default_str();
    app.add_option("--ramp", o.rampPerSecond, "client connects per second")->capture_default_str();
    app.add_option("--server-cpu", o.serverCpu, "embedded server: pin its thread to this cpu");
    app.add_option("--client-cpus", o.clientCpus, "pin the client threads to these cpus (\"13-14\")");
    app.add_option("--poll-us", o.pollUs, "client threads sleep this long between passes")
        ->capture_default_str();
    app.add_flag("--ping", o.ping, "bare ENet echo round trips instead of rooms (with --seconds)");
    app.add_option("--wake-gap-us", o.wakeGapUs, "embedded server: least time between two wakes")
        ->capture_default_str();
    app.add_option("--junk-rate", o.junkPerSecond, "random datagrams per second from 127.0.0.2 at the server")
        ->capture_default_str();
    app.add_option("--cluster", o.cluster,
                   "embedded: this many servers sharing one Redis registry (with --redis)")
        ->capture_default_str();
    app.add_option("--redis", o.redis, "HOST:PORT of the Redis the embedded cluster registers in");
    app.add_flag("--tagged", o.tagged, "send the character state as tagged values instead of packed");
    app.add_option("--attack", o.attacks, "hostile accounts beside the rooms: cpu, lobby, views (comma list)")
        ->delimiter(',')
        ->check(CLI::IsMember({"cpu", "lobby", "views"}));
    app.add_option("--attack-cpus", o.attackCpus, "pin the attackers' thread to these cpus");
    app.add_option("--attack-rate", o.attackBytesPerSecond, "bytes per second each attacking account sends")
        ->capture_default_str();
    app.add_option("--table-accounts", o.tableAccounts, "cpu: accounts sending 1,024-key tables")
        ->capture_default_str();
    app.add_option("--stream-rooms", o.streamRooms,
                   "cpu: rooms of 64 where one member sends 1,024-entry stream messages")
        ->capture_default_str();
    app.add_option("--lobby-members", o.lobbyMembers, "lobby: members watching the flipped key")
        ->capture_default_str();
    app.add_option("--view-accounts", o.viewAccounts, "views: accounts creating 4 KB views")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    if (o.ping) {
        return RunPing(o);
    }
    spdlog::set_level(spdlog::level::warn);
    if (!o.embedded && o.server.empty()) {
        std::fprintf(stderr, "give --server HOST:PORT or --embedded\n");
        return 2;
    }
    if (!o.embedded && o.tokenKey.empty() && !o.open) {
        std::fprintf(stderr, "give --token-key for a token server, or --open for an open one\n");
        return 2;
    }

    // Every client has its own socket.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    Shared shared;
    shared.tokenKey = o.tokenKey;
    shared.rpcPerSecond = o.rpcPerSecond;
    shared.players = o.players;
    shared.rampPerSecond = o.rampPerSecond;
    shared.pollUs = o.pollUs;
    shared.tagged = o.tagged;
    if (o.cluster < 1 || (o.cluster > 1 && (!o.embedded || o.redis.find(':') == std::string::npos))) {
        std::fprintf(stderr, "--cluster N wants --embedded and --redis HOST:PORT\n");
        return 2;
    }
    std::vector<std::unique_ptr<net::server::RoomServerHost>> hosts;
    std::vector<std::unique_ptr<net::cluster::RedisRegistry>> registries;
    for (int i = 0; i < (o.embedded ? o.cluster : 0); ++i) {
        hosts.push_back(std::make_unique<net::server::RoomServerHost>());
        if (o.cluster > 1) {
            net::cluster::RegistrySettings r;
            r.redisHost = o.redis.substr(0, o.redis.rfind(':'));
            r.redisPort = static_cast<std::uint16_t>(std::stoi(o.redis.substr(o.redis.rfind(':') + 1)));
            r.keyPrefix = "loadtest-" + std::to_string(::getpid()) + ":";
            r.clusterKey = "loadtest-cluster-key-0123456789";
            r.capacity = static_cast<std::uint32_t>(o.rooms * o.players);
            registries.push_back(std::make_unique<net::cluster::RedisRegistry>(r));
        }
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        auto& host = *hosts[i];
        net::server::ServerSettings settings;
        if (!registries.empty()) {
            settings.cluster.directory = registries[i].get();
            settings.cluster.placementMargin =
                static_cast<std::uint32_t>(o.rooms * o.players);  // rooms stay put
        }
        if (o.tokenKey.empty()) {
            settings.auth.mode = net::server::AuthMode::Open;
            settings.auth.allowOpenMode = true;
        } else {
            settings.auth.tokenKey = o.tokenKey;
            settings.auth.unixClock = [] {
                return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count());
            };
        }
        settings.limits.maxRooms = static_cast<std::size_t>(o.rooms) + 64;
        settings.limits.maxPeers = static_cast<std::size_t>(o.rooms * o.players) + 512;
        settings.sendIntervalMs = o.sendIntervalMs;
        settings.streamSendIntervalMs = o.streamIntervalMs;
        net::EnetSettings transport = net::server::RoomServerHost::ServerTransportSettings();
        transport.maxPeersPerAddress = 0;  // every load client comes from 127.0.0.1
        host.SetMinWakeGapUs(o.wakeGapUs);
        spdlog::set_level(spdlog::level::info);
        if (std::string problem = host.Start("127.0.0.1", 0, std::move(settings), transport);
            !problem.empty()) {
            std::fprintf(stderr, "embedded server: %s\n", problem.c_str());
            return 1;
        }
        spdlog::set_level(spdlog::level::warn);
        const int cpu = o.serverCpu >= 0 ? o.serverCpu + static_cast<int>(i) : -1;
        if (cpu >= 0 && !host.PinToCpu(cpu)) {
            std::fprintf(stderr, "cannot pin the server to cpu %d\n", cpu);
        }
        const auto granted = host.Transport()->GrantedBufferBytes();
        std::printf("server socket buffers granted: %d B receive, %d B send\n", granted.first,
                    granted.second);
        shared.host = "127.0.0.1";
        shared.ports.push_back(host.Port());
        if (!registries.empty()) {
            registries[i]->SetPublicAddress("127.0.0.1", host.Port());
            if (std::string problem = registries[i]->Start(); !problem.empty()) {
                std::fprintf(stderr, "registry: %s\n", problem.c_str());
                return 1;
            }
        }
    }
    if (!o.embedded) {
        const auto colon = o.server.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "--server wants HOST:PORT\n");
            return 2;
        }
        shared.host = o.server.substr(0, colon);
        shared.ports.push_back(static_cast<std::uint16_t>(std::stoi(o.server.substr(colon + 1))));
    }

    const int total = o.rooms * o.players;
    int threads = o.threads > 0 ? o.threads
                                : std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 2, 1, 8);
    threads = std::min(threads, total);
    shared.threads = threads;
    std::vector<std::vector<std::unique_ptr<LoadClient>>> groups(static_cast<std::size_t>(threads));
    for (int i = 0; i < total; ++i) {
        auto c = std::make_unique<LoadClient>();
        c->room = i / o.players;
        c->index = i % o.players;
        groups[static_cast<std::size_t>(i % threads)].push_back(std::move(c));
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(RunThread, std::ref(groups[static_cast<std::size_t>(t)]), std::ref(shared),
                             static_cast<unsigned>(t + 1));
        if (!o.clientCpus.empty()) {
            PinThread(workers.back(), ParseCpus(o.clientCpus));
        }
    }

    std::vector<std::unique_ptr<Attacker>> attackers = MakeAttackers(o);
    std::thread attackThread;
    if (!attackers.empty()) {
        attackThread =
            std::thread(RunAttackers, std::ref(attackers), std::ref(shared), o.attackBytesPerSecond);
        if (!o.attackCpus.empty()) {
            PinThread(attackThread, ParseCpus(o.attackCpus));
        }
    }

    const auto setupDeadline = Clock::now() + std::chrono::seconds(30 + total / std::max(1, o.rampPerSecond));
    while (shared.ready.load() < total && Clock::now() < setupDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("clients ready: %d of %d (%d rooms x %d players, %d client threads)\n", shared.ready.load(),
                total, o.rooms, o.players, threads);

    const auto cpuNow = [&] {
        double cpu = o.serverPid > 0 ? ProcessCpuSeconds(o.serverPid) : 0.0;
        for (const auto& h : hosts) {
            cpu += h->CpuSeconds();
        }
        return cpu;
    };
    const auto statsNow = [&] {
        net::server::ServerStats sum;
        for (const auto& h : hosts) {
            const auto st = h->Stats();
            sum.messagesIn += st.messagesIn;
            sum.messagesOut += st.messagesOut;
        }
        return sum;
    };
    const net::server::ServerStats statsStart = statsNow();
    const double cpuStart = cpuNow();
    std::atomic<int> junkPhase{0};
    std::uint64_t junkSent = 0;
    std::thread junk;
    if (o.junkPerSecond > 0) {
        junk = std::thread(
            [&] { junkSent = SendJunk(shared.host, shared.ports[0], o.junkPerSecond, junkPhase, 1); });
        if (!o.clientCpus.empty()) {
            PinThread(junk, ParseCpus(o.clientCpus));
        }
    }
    const long rssStart = ResidentKb();
    const auto start = Clock::now();
    shared.phase = Phase::Running;
    junkPhase = 1;
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    junkPhase = 2;
    if (junk.joinable()) {
        junk.join();
    }
    shared.phase = Phase::Drain;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuEnd = cpuNow();
    const net::server::ServerStats statsEnd = statsNow();
    const long rssEnd = ResidentKb();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // let the last echoes come back
    shared.phase = Phase::Done;
    for (auto& w : workers) {
        w.join();
    }
    if (attackThread.joinable()) {
        attackThread.join();
    }

    std::uint64_t sent = 0, received = 0, sentStart = 0, receivedStart = 0, rpcSent = 0, rpcEchoed = 0,
                  bytesUp = 0, bytesDown = 0, wireUp = 0, wireDown = 0;
    int disconnects = 0;
    std::vector<std::uint32_t> rtts;
    for (auto& g : groups) {
        for (auto& c : g) {
            sent += c->sent;
            received += c->received;
            sentStart += c->sentAtStart;
            receivedStart += c->receivedAtStart;
            rpcSent += c->rpcSent;
            rpcEchoed += c->rpcEchoed;
            bytesUp += c->bytesEnd[0] - c->bytesSentAtStart;
            bytesDown += c->bytesEnd[1] - c->bytesReceivedAtStart;
            wireUp += c->wireEnd[0] - c->wireSentAtStart;
            wireDown += c->wireEnd[1] - c->wireReceivedAtStart;
            disconnects += c->disconnected ? 1 : 0;
            rtts.insert(rtts.end(), c->rttUs.begin(), c->rttUs.end());
        }
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        std::printf("server %zu: %zu rooms at the end of the run\n", i + 1, hosts[i]->RoomCount());
        hosts[i]->Stop();
    }
    for (auto& r : registries) {
        r->Stop();
    }

    const double clientMsgs = static_cast<double>((sent - sentStart) + (received - receivedStart)) / elapsed;
    std::printf("measured seconds: %.1f\n", elapsed);
    if (o.embedded) {
        const double in = static_cast<double>(statsEnd.messagesIn - statsStart.messagesIn) / elapsed;
        const double out = static_cast<double>(statsEnd.messagesOut - statsStart.messagesOut) / elapsed;
        std::printf("server messages/s: %.0f in, %.0f out, %.0f total\n", in, out, in + out);
    }
    std::printf("messages/s at the clients (sent + received): %.0f\n", clientMsgs);
    std::printf("rpc round trip: median %.3f ms, p90 %.3f ms, p99 %.3f ms, p99.9 %.3f ms (%zu samples)\n",
                Percentile(rtts, 0.5) / 1000.0, Percentile(rtts, 0.9) / 1000.0,
                Percentile(rtts, 0.99) / 1000.0, Percentile(rtts, 0.999) / 1000.0, rtts.size());
    std::printf("payload bytes/s per client: %.0f up, %.0f down\n",
                static_cast<double>(bytesUp) / elapsed / total,
                static_cast<double>(bytesDown) / elapsed / total);
    std::printf("wire bytes/s per client (ENet + 28 B UDP/IP per datagram): %.0f up, %.0f down\n",
                static_cast<double>(wireUp) / elapsed / total,
                static_cast<double>(wireDown) / elapsed / total);
    if (o.embedded || o.serverPid > 0) {
        const double cpu = (cpuEnd - cpuStart) / elapsed;
        std::printf("server cpu (all servers): %.1f%% of one core, %.1f us per player-second\n", cpu * 100,
                    cpu * 1e6 / total);
        if (o.embedded && cpu > 0) {
            const double total_ = static_cast<double>((statsEnd.messagesIn - statsStart.messagesIn) +
                                                      (statsEnd.messagesOut - statsStart.messagesOut)) /
                                  elapsed;
            std::printf("server messages/s per core: %.0f\n", total_ / cpu);
        }
    }
    if (o.junkPerSecond > 0) {
        std::printf("junk datagrams sent from 127.0.0.2: %.0f/s\n", static_cast<double>(junkSent) / elapsed);
    }
    if (!attackers.empty()) {
        struct Sum {
            int accounts = 0;
            std::uint64_t messages = 0, bytes = 0, drops = 0, refused = 0, received = 0;
        };
        Sum sums[6];
        for (const auto& a : attackers) {
            Sum& s = sums[static_cast<int>(a->kind)];
            ++s.accounts;
            s.messages += a->messages;
            s.bytes += a->bytesSent;
            s.drops += a->drops;
            s.refused += a->refused;
            s.received += a->receivedAtEnd - std::min(a->receivedAtEnd, a->receivedAtStart);
        }
        const char* names[6] = {"1,024-key tables", "1,024-entry streams", "idle stream members",
                                "listed-key flips", "lobby members",       "4 KB creations"};
        for (int k = 0; k < 6; ++k) {
            const Sum& s = sums[k];
            if (s.accounts == 0) {
                continue;
            }
            std::printf(
                "attack %s: %d accounts, %.0f messages/s, %.0f B/s sent per account, %llu times "
                "dropped, %llu refused, %.0f B/s received per account\n",
                names[k], s.accounts, static_cast<double>(s.messages) / elapsed,
                static_cast<double>(s.bytes) / elapsed / s.accounts, static_cast<unsigned long long>(s.drops),
                static_cast<unsigned long long>(s.refused),
                static_cast<double>(s.received) / elapsed / s.accounts);
        }
        std::printf(
            "resident memory of this process (server and clients): %ld kB at the start, %ld kB at the "
            "end\n",
            rssStart, rssEnd);
    }
    std::printf("disconnects: %d\n", disconnects);
    std::printf("lost reliable messages (rpcs never echoed): %llu of %llu\n",
                static_cast<unsigned long long>(rpcSent - std::min(rpcSent, rpcEchoed)),
                static_cast<unsigned long long>(rpcSent));
    return disconnects == 0 ? 0 : 1;
}
