// fuzz_server.cpp -- four signed-in members of a room send arbitrary packets. The server must never crash,
// and what it sends honest clients (a member of the room all along, a member of the lobby, and one who
// joins the room afterwards and so gets its state, in parts if large) must always decode, and must tell
// the member and the late joiner the same room.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/client/session/client_session.h"
#include "net/server/room_server.h"
#include "net/transport/memory_transport.h"

namespace {

using namespace net;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "server fuzz: %s\n", what);
        std::abort();
    }
}

struct Attacker {
    explicit Attacker(MemoryNetwork& network) : transport(network) {}
    MemoryTransport transport;
    PeerId peer = 0;
};

struct Honest {
    explicit Honest(MemoryNetwork& network) : transport(network), session(transport) {}
    MemoryTransport transport;
    client::ClientSession session;
    bool joinFailed = false;
};

class World {
public:
    World() : m_serverTransport(m_network) {
        m_serverTransport.Listen("127.0.0.1", 0, 8);
        server::ServerSettings settings;
        settings.auth.mode = server::AuthMode::Open;
        settings.auth.allowOpenMode = true;
        m_server = std::make_unique<server::RoomServer>(m_serverTransport, settings);
    }

    Attacker& AddAttacker(const char* name, bool creates) {
        auto& a = *m_attackers.emplace_back(std::make_unique<Attacker>(m_network));
        a.peer = a.transport.Connect("127.0.0.1", m_serverTransport.LocalPort());
        Pump();
        // Signed in and standing in the room with an object, so the in-room handlers are reachable.
        std::vector<std::uint8_t> setup;
        HelloMessage hello;
        hello.username = name;
        AppendMessage(setup, hello);
        if (creates) {
            CreateRoomMessage create;
            create.name = "room";
            create.options.lobbyListedKeys = {"map"};
            AppendMessage(setup, create);
        } else {
            JoinRoomMessage join;
            join.name = "room";
            AppendMessage(setup, join);
        }
        InstantiateMessage inst;
        inst.requestId = 1;
        inst.data.resource = "Character";
        AppendMessage(setup, inst);
        a.transport.Send(a.peer, Channel::Reliable, setup);
        Pump();
        return a;
    }

    Honest& AddHonest(const char* name) {
        auto& h = *m_honest.emplace_back(std::make_unique<Honest>(m_network));
        h.session.Connect("127.0.0.1", m_serverTransport.LocalPort(), {name, ""}, name);
        for (int i = 0; i < 8 && h.session.State() != client::SessionState::Connected; ++i) {
            Pump();
        }
        Check(h.session.State() == client::SessionState::Connected, "an honest client could not sign in");
        return h;
    }

    void Pump(int rounds = 3) {
        for (int i = 0; i < rounds; ++i) {
            m_network.Advance(1);
            m_server->Service(m_network.Now());
            for (auto& a : m_attackers) {
                a->transport.Service();
                TransportEvent e;
                while (a->transport.Poll(e)) {
                }
            }
            for (auto& h : m_honest) {
                h->session.Service(m_network.Now());
                client::SessionEvent e;
                while (h->session.PollEvent(e)) {
                    Check(!std::holds_alternative<client::DisconnectedEvent>(e),
                          "the server dropped an honest client, or sent him what he cannot read");
                    h->joinFailed |= std::holds_alternative<client::JoinFailedEvent>(e);
                }
            }
        }
    }

    server::RoomServer& Server() { return *m_server; }

private:
    MemoryNetwork m_network;
    MemoryTransport m_serverTransport;
    std::unique_ptr<server::RoomServer> m_server;
    std::vector<std::unique_ptr<Attacker>> m_attackers;
    std::vector<std::unique_ptr<Honest>> m_honest;
};

// Two honest members of one room must hold the same model of it.
void CheckSameRoom(const client::ClientSession& a, const client::ClientSession& b) {
    const RoomModel& x = a.Model();
    const RoomModel& y = b.Model();
    Check(x.info.properties == y.info.properties, "members disagree on the room's properties");
    Check(x.info.isOpen == y.info.isOpen && x.info.isVisible == y.info.isVisible,
          "members disagree on the room's flags");
    Check(x.info.level == y.info.level, "members disagree on the room's level");
    Check(x.masterActor == y.masterActor, "members disagree on the master");
    Check(x.players.size() == y.players.size(), "members disagree on who is in the room");
    for (std::size_t i = 0; i < x.players.size(); ++i) {
        const PlayerInfo& p = x.players[i];
        const PlayerInfo& q = y.players[i];
        Check(p.actor == q.actor && p.nickname == q.nickname && p.score == q.score &&
                  p.properties == q.properties && p.inactive == q.inactive,
              "members disagree on a player");
    }
    Check(x.views.size() == y.views.size(), "members disagree on the room's views");
    for (auto i = x.views.begin(), j = y.views.begin(); i != x.views.end(); ++i, ++j) {
        Check(i->first == j->first && i->second.owner == j->second.owner &&
                  i->second.creator == j->second.creator,
              "members disagree on a view");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A line for every dropped peer would fill gigabytes in an hour's run and slow every input.
    spdlog::set_level(spdlog::level::err);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World world;
    // Four, so that their tables at the bound make a room state larger than one part.
    Attacker* attackers[4] = {&world.AddAttacker("fuzz", true), &world.AddAttacker("fuzz2", false),
                              &world.AddAttacker("fuzz3", false), &world.AddAttacker("fuzz4", false)};
    Honest& member = world.AddHonest("member");
    member.session.JoinRoom("room");
    Honest& lobbyist = world.AddHonest("lobbyist");
    lobbyist.session.JoinLobby("");
    world.Pump();

    // The input, split into packets at 0xff 0xff markers; each packet's first byte picks its sender (bits 2
    // and 3) and channel (bits 0 and 1, mod 3).
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || (i + 1 < size && data[i] == 0xff && data[i + 1] == 0xff)) {
            if (i > start) {
                const std::uint8_t head = data[start];
                Attacker& a = *attackers[(head >> 2) & 3];
                a.transport.Send(a.peer, static_cast<Channel>((head & 3) % ChannelCount),
                                 std::span(data + start + 1, i - start - 1));
                world.Pump(1);
            }
            start = i + 2;
            ++i;
        }
    }
    world.Pump();
    Check(world.Server().PeerCount() <= 7, "more peers than connected");

    // A late joiner gets the room as it now is, and must see what the member sees.
    Honest& late = world.AddHonest("late");
    late.session.JoinRoom("room");
    for (int i = 0; i < 10 && !late.session.InRoom() && !late.joinFailed; ++i) {
        world.Pump();
    }
    world.Pump();
    if (late.session.InRoom() && member.session.InRoom()) {
        CheckSameRoom(member.session, late.session);
    }
    return 0;
}
