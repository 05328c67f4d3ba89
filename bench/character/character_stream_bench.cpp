// character_stream_bench.cpp -- the state bodies eight running characters send, encoded by
// the game's own stream writer and layout, and what that makes per client down at the default send rate.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "game/character/custom_character_controller.h"
#include "game/room/character_template.h"
#include "game/room/player_manager.h"
#include "net/client/network_client.h"

// Simulates a minute of eight characters at 60 steps per second and measures how large their
// serialized states are, without sending anything. On each sending frame the world is stepped
// first, then each PlayerManager writes its state into a new stream, and PackedSize gives its size
// under the shared schema. A size of 0 ends the run with result 1. The mean size is finally scaled
// to the download of one client and printed as CSV.
int StreamBodies() {
    using engine::Vec3;
    engine::WorldSettings settings;
    settings.profile = "bench-character";
    settings.dataDirectory = std::filesystem::temp_directory_path() / "kestrune-bench-character";
    settings.logToConsole = false;
    engine::World world(settings);
    engine::Object& ground = world.CreateObject("Ground");
    // A box 1 high centred at -0.5 has its top at y = 0, so characters created at 0.05 start just
    // above it.
    ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
    ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{2000, 1, 2000});
    game::RegisterCharacterTemplate(world);
    constexpr int Players = 8;
    std::vector<game::PlayerManager*> players;
    for (int i = 0; i < Players; ++i) {
        engine::Object* o = world.Templates().Instantiate(
            world, "Character", Vec3{static_cast<float>(i) * 3, 0.05f, 0}, engine::math::Identity);
        players.push_back(o->GetComponent<game::PlayerManager>());
    }
    const net::StreamSchema schema = game::CharacterStreamSchema();
    engine::Input& input = engine::GetInput(world);
    const int rate = net::NetworkClient::DefaultSerializationRate;
    // A rate of 20, for example, means one send every 3 frames. The rate must lie between 1 and
    // 60, or this division or the modulo in the loop would divide by zero.
    const int framesPerSend = 60 / rate;
    constexpr int Seconds = 60;
    double bytes = 0.0;
    // Starts far above the expected body sizes so that the first measurement replaces it.
    std::size_t minBody = 1'000'000;
    std::size_t maxBody = 0;
    int sends = 0;
    for (int frame = 0; frame < Seconds * 60; ++frame) {
        const float t = static_cast<float>(frame) / 60.0f;
        // Running, turning and jumping now and then: every field of the state changes.
        input.SetAxisOverride("Horizontal", std::sin(t * 0.7f));
        input.SetAxisOverride("Vertical", std::cos(t * 0.7f));
        // Jump is pressed every 3 seconds, starting at frame 0, and released 10 frames later.
        if (frame % 180 == 0) {
            input.PressButton("Jump");
        } else if (frame % 180 == 10) {
            input.ReleaseButton("Jump");
        }
        world.Step(1.0f / 60.0f);
        // The simulation advances on every frame; only the measuring is skipped between sends.
        if (frame % framesPerSend != 0) {
            continue;
        }
        for (game::PlayerManager* p : players) {
            net::StreamBuffer stream = net::StreamBuffer::ForWriting();
            net::MessageInfo info;
            p->OnSerializeView(stream, info);
            const std::size_t body = net::PackedSize(schema, stream.Values(), false);
            if (body == 0) {
                std::fprintf(stderr, "state did not fit the layout\n");
                return 1;
            }
            bytes += static_cast<double>(body);
            minBody = std::min(minBody, body);
            maxBody = std::max(maxBody, body);
            ++sends;
        }
    }
    // Frame 0 always sends, so the divisor is not zero. With a mean of 40 bytes and a rate of 20,
    // seven other players would make 40 * 20 * 7 = 5600 bytes per second, counting bodies only.
    const double perState = bytes / sends;
    // Each client receives the states of the seven others.
    const double downPerClient = perState * rate * (Players - 1);
    std::printf(
        "players,rate_hz,state_body_bytes_mean,state_body_bytes_min,state_body_bytes_max,"
        "down_body_bytes_per_s_per_client\n");
    std::printf("%d,%d,%.2f,%zu,%zu,%.0f\n", Players, rate, perState, minBody, maxBody, downPerClient);
    return 0;
}
