// room_memory_test.cpp -- what the server keeps of what members send stays near its wire size, is bounded
// per room and per sender, and goes when the rooms close. Measured by the bytes the server's own steps
// allocated and still hold (every allocation of this binary is tagged with whether a server step made it).
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/room_fixture.h"

namespace {

std::atomic<bool> g_inServer{false};
std::atomic<std::int64_t> g_serverBytes{0};

struct alignas(std::max_align_t) Tag {
    std::size_t size;
    bool server;
};

void* TaggedNew(std::size_t size) {
    void* raw = std::malloc(size + sizeof(Tag));
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    Tag* tag = static_cast<Tag*>(raw);
    tag->size = size;
    tag->server = g_inServer.load(std::memory_order_relaxed);
    if (tag->server) {
        g_serverBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    }
    return tag + 1;
}

void TaggedDelete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    Tag* tag = static_cast<Tag*>(p) - 1;
    if (tag->server) {
        g_serverBytes.fetch_sub(static_cast<std::int64_t>(tag->size), std::memory_order_relaxed);
    }
    std::free(tag);
}

}  // namespace

void* operator new(std::size_t size) {
    return TaggedNew(size);
}
void* operator new[](std::size_t size) {
    return TaggedNew(size);
}
void operator delete(void* p) noexcept {
    TaggedDelete(p);
}
void operator delete[](void* p) noexcept {
    TaggedDelete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    TaggedDelete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    TaggedDelete(p);
}

namespace net::testing {
namespace {

using namespace net::client;

class RoomMemory : public RoomFixture {
protected:
    /// A step like the fixture's, with the server's part counted.
    void CountedStep() {
        m_host.Advance(1);
        ServerStep();
        for (auto& c : m_clients) {
            c->session->Service(Now());
            SessionEvent e;
            while (c->session->PollEvent(e)) {
                c->events.push_back(std::move(e));
            }
        }
        ServerStep();
    }
    void ServerStep() {
        g_inServer = true;
        m_host.Service();
        g_inServer = false;
    }
    template <typename Pred>
    bool CountedUntil(Pred pred) {
        return testing::StepUntil([this] { CountedStep(); }, pred, 5000);
    }
    static std::int64_t ServerBytes() { return g_serverBytes.load(); }
    /// Asks for one creation and waits for its echo or its refusal.
    void SpawnOrRefusal(TestClient& c, const InstantiateData& data) {
        const std::size_t answers = c.Count<InstantiateEvent>() + c.Count<InstantiateRefusedEvent>();
        ASSERT_NE(c->Instantiate(data), 0u);
        ASSERT_TRUE(StepUntil(
            [&] { return c.Count<InstantiateEvent>() + c.Count<InstantiateRefusedEvent>() > answers; }));
        Settle();
    }
};

// Creation data of many small values: the shape that costs most once decoded, near the 4 KB bound.
InstantiateData HeavyObject() {
    ValueArray values;
    ValueArray part;
    for (std::int32_t i = 0; i < 4096; ++i) {
        part.emplace_back(i % 100);
        if (part.size() == ValueLimits::MaxCount - 24) {
            values.emplace_back(std::move(part));
            part.clear();
        }
        ValueArray whole = values;
        whole.emplace_back(part);
        if (EncodedSize(whole) > 4000) {
            part.pop_back();
            break;
        }
    }
    values.emplace_back(std::move(part));
    EXPECT_GT(EncodedSize(values), 3900u);
    return Object("Crate", std::move(values));
}

TEST_P(RoomMemory, CreationsAreHeldNearTheirWireSizeBoundedPerSenderAndFreedWithTheirRooms) {
    const InstantiateData heavy = HeavyObject();
    InstantiatedMessage echo;
    echo.viewId = 1000;
    echo.serverTime = 100000;  // no shorter than the server's stamps in this test
    echo.data = heavy;
    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(AppendMessage(frame, echo));
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxCreationBytesPerSender = 64 * frame.size() + frame.size() / 2;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    const auto wire = static_cast<std::int64_t>(2 * 64 * frame.size());
    constexpr int Spawns = 80;  // past the sender's bound of 64 such views
    // Twice the same rooms: the second time nothing the first one held may still be there.
    std::int64_t closed[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CreateRoom(a, "a-room");
        CreateRoom(b, "b-room");
        Settle();
        const std::int64_t before = ServerBytes();
        const std::size_t seen[2] = {a.Count<InstantiateEvent>() + a.Count<InstantiateRefusedEvent>(),
                                     b.Count<InstantiateEvent>() + b.Count<InstantiateRefusedEvent>()};
        for (TestClient* c : {&a, &b}) {
            for (int i = 0; i < Spawns; ++i) {
                ASSERT_NE((*c)->Instantiate(heavy), 0u);
            }
        }
        const auto answered = [&](TestClient& c, std::size_t n) {
            return c.Count<InstantiateEvent>() + c.Count<InstantiateRefusedEvent>() >= n + Spawns;
        };
        ASSERT_TRUE(CountedUntil([&] { return answered(a, seen[0]) && answered(b, seen[1]); }));
        for (TestClient* c : {&a, &b}) {
            SCOPED_TRACE(c->name);
            EXPECT_EQ(c->Count<InstantiateEvent>(), 64u * (round + 1u));
            for (const auto& refused : c->All<InstantiateRefusedEvent>()) {
                EXPECT_EQ(refused.reason, InstantiateRefusal::ViewLimit);
            }
        }
        for (int i = 0; i < 100; ++i) {
            CountedStep();  // what went out has been taken by the clients
        }
        const std::int64_t held = ServerBytes() - before;
        EXPECT_LT(held, 2 * wire) << held << " B held for " << wire << " B of creations";

        // Both rooms close: what they held goes with them.
        ASSERT_TRUE(a->LeaveRoom());
        ASSERT_TRUE(b->LeaveRoom());
        ASSERT_TRUE(CountedUntil([&] { return m_server->RoomCount() == 0; }));
        for (int i = 0; i < 100; ++i) {
            CountedStep();
        }
        closed[round] = ServerBytes();
        // What stays is the server's own (buffers of the largest packet seen), not the rooms'.
        EXPECT_LT(closed[round] - before, wire / 2) << "after the rooms closed";
    }
    EXPECT_LT(closed[1] - closed[0], wire / 50) << "the second rooms left more behind";
}

TEST_P(RoomMemory, ARoomsCreationsAreBoundedInBytesWhoeverMakesThem) {
    const InstantiateData heavy = HeavyObject();
    InstantiatedMessage echo;
    echo.viewId = 1000;
    echo.serverTime = 100000;
    echo.data = heavy;
    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(AppendMessage(frame, echo));
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxCreationBytesPerRoom = 3 * frame.size() + frame.size() / 2;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    for (TestClient* c : {&a, &b, &a, &b}) {
        SpawnOrRefusal(*c, heavy);
    }
    EXPECT_EQ(a->Model().views.size(), 3u);
    EXPECT_EQ(a.Count<InstantiateRefusedEvent>() + b.Count<InstantiateRefusedEvent>(), 1u);
    // What a destroyed view held is free again.
    ASSERT_TRUE(a->Destroy(a->Model().views.begin()->first));
    ASSERT_TRUE(StepUntil([&] { return a->Model().views.size() == 2; }));
    SpawnOrRefusal(b, heavy);
    EXPECT_EQ(a->Model().views.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomMemory, ::testing::Values(TransportKind::Memory), TransportName);

}  // namespace
}  // namespace net::testing
