// codec_bench.cpp -- encoding and decoding the character's eight-value state stream message.
#include <benchmark/benchmark.h>

#include "net/protocol/messages.h"

namespace {

// Builds one message with one entry. The eight values are serialized into its payload here,
// outside the timed loops, so the benchmarks measure message framing and not the writing of the
// values.
net::StreamMessage CharacterStream() {
    net::StreamMessage m;
    m.sender = 3;
    m.serverTime = 123456;
    // The quaternion is a turn of 45 degrees about y: 0.3826834 is the sine of 22.5 degrees and
    // 0.9238795 its cosine.
    net::ValueArray values = {net::Vec3{10.5f, 2.0f, -33.25f},
                              net::Quat{0, 0.3826834f, 0, 0.9238795f},
                              0.75f,                   // forward speed
                              true,                    // grounded
                              net::Vec3{0, -1.5f, 4},  // velocity
                              std::uint8_t{2},         // animation state
                              std::int32_t{100},       // health
                              false};                  // crouching
    net::StreamEntry& e = m.entries.emplace_back();
    e.viewId = 1042;
    net::WriteStream w(e.payload);
    net::SerializeArray(w, values, net::ValueLimits::MaxCount);
    return m;
}

void EncodeStream(benchmark::State& state) {
    const net::StreamMessage m = CharacterStream();
    std::vector<std::uint8_t> packet;
    // Reserved once, and clear keeps the capacity, so the loop does not time buffer growth while
    // the packet fits.
    packet.reserve(2048);
    for (auto _ : state) {
        packet.clear();
        benchmark::DoNotOptimize(net::AppendMessage(packet, m));
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(packet.size());
}
BENCHMARK(EncodeStream);

void DecodeStream(benchmark::State& state) {
    std::vector<std::uint8_t> packet;
    net::AppendMessage(packet, CharacterStream());
    net::StreamMessage out;  // reused, as the server reuses its decode target
    for (auto _ : state) {
        // A fresh reader starts at the packet's first byte on each pass, so both finding the frame
        // and decoding its body are timed.
        net::FrameReader frames(packet);
        net::MessageId id{};
        std::span<const std::uint8_t> body;
        frames.Next(id, body);
        benchmark::DoNotOptimize(net::DecodeBody(body, out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DecodeStream);

// A send tick's batch: one stream message per other player in an eight-player room.
void EncodeBatchOfSeven(benchmark::State& state) {
    const net::StreamMessage m = CharacterStream();
    std::vector<std::uint8_t> packet;
    packet.reserve(2048);
    for (auto _ : state) {
        packet.clear();
        for (int i = 0; i < 7; ++i) {
            net::AppendMessage(packet, m);
        }
        benchmark::DoNotOptimize(packet.data());
    }
    // Items are messages, not batches, so the rate compares directly with EncodeStream.
    state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(EncodeBatchOfSeven);

}  // namespace
