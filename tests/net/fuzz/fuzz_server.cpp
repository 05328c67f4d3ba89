// fuzz_server.cpp -- a signed-in peer in a room sends arbitrary packets; the server must never crash.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>

#include "net/server/room_server.h"
#include "net/transport/memory_transport.h"

namespace {

void Pump(net::MemoryNetwork& network, net::server::RoomServer& server, net::MemoryTransport& client) {
    for (int i = 0; i < 3; ++i) {
        network.Advance(1);
        server.Service(network.Now());
        client.Service();
        net::TransportEvent e;
        while (client.Poll(e)) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A line for every dropped peer would fill gigabytes in an hour's run and slow every input.
    spdlog::set_level(spdlog::level::warn);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    net::MemoryNetwork network;
    net::MemoryTransport serverTransport(network);
    serverTransport.Listen("127.0.0.1", 0, 8);
    net::server::ServerSettings settings;
    settings.auth.mode = net::server::AuthMode::Open;
    settings.auth.allowOpenMode = true;
    net::server::RoomServer server(serverTransport, settings);
    net::MemoryTransport client(network);
    const net::PeerId peer = client.Connect("127.0.0.1", serverTransport.LocalPort());
    Pump(network, server, client);

    // Sign in and stand in a room with an object, so the in-room handlers are reachable.
    std::vector<std::uint8_t> setup;
    net::HelloMessage hello;
    hello.username = "fuzz";
    net::AppendMessage(setup, hello);
    net::CreateRoomMessage create;
    create.name = "room";
    net::AppendMessage(setup, create);
    net::InstantiateMessage inst;
    inst.requestId = 1;
    inst.data.resource = "Character";
    net::AppendMessage(setup, inst);
    client.Send(peer, net::Channel::Reliable, setup);
    Pump(network, server, client);

    // The input, split into packets at 0xFF 0xFF markers, each on a channel picked by its first byte.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || (i + 1 < size && data[i] == 0xff && data[i + 1] == 0xff)) {
            if (i > start) {
                const auto channel = static_cast<net::Channel>(data[start] % net::ChannelCount);
                client.Send(peer, channel, std::span(data + start + 1, i - start - 1));
            }
            start = i + 2;
            ++i;
        }
    }
    Pump(network, server, client);
    if (server.PeerCount() > 1) {
        std::abort();
    }
    return 0;
}
