// services_test.cpp -- random source, log capture, events, layers, language and per-world services.
#include <gtest/gtest.h>

#include <set>

#include "test_world.h"

namespace engine::test {
namespace {

// Checks the small services a world carries (random numbers, log, layers, application data,
// registered services) along with the stand-alone event type and locale parsing. The tests call a
// service directly and read the result back without stepping a frame. Where two worlds are
// compared, both start from the same fixed seed and differ in profile name, since the name picks
// the temporary folder and a shared one would be wiped by the second world.
TEST(Random, RangesAndSeeding) {
    World a(TestSettings("a"));
    World b(TestSettings("b"));
    std::set<int> seen;
    // Each draw from a is matched by the same call on b. The two generators stay in step only
    // while the kind and order of calls agree, so a new draw here needs its twin.
    for (int i = 0; i < 2000; ++i) {
        const int v = a.Rng().Range(1000, 1003);
        ASSERT_GE(v, 1000);
        ASSERT_LT(v, 1003);  // upper bound is exclusive
        seen.insert(v);
        EXPECT_EQ(v, b.Rng().Range(1000, 1003));  // same seed, same draws
        const float f = a.Rng().Range(-2.0f, 2.0f);
        // The result is dropped on purpose; the call just moves b's generator along with a's.
        b.Rng().Range(-2.0f, 2.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 2.0f);
        const Vec3 p = a.Rng().InsideUnitSphere();
        b.Rng().InsideUnitSphere();
        // Compares the squared length, which is at most 1 exactly when the length is, and needs no
        // square root.
        ASSERT_LE(glm::dot(p, p), 1.0f);
    }
    // The range gives 1000, 1001 and 1002. All of them must turn up, so a generator stuck on one
    // value fails even though it stays in bounds.
    EXPECT_EQ(seen.size(), 3u);
    // An empty range returns its lower bound, although the upper bound is otherwise exclusive.
    EXPECT_EQ(a.Rng().Range(5, 5), 5);
}

TEST(Log, CaptureSeesLevelsAndText) {
    World world(TestSettings());
    // The capture has to exist before the messages are written for the checks below to find them.
    auto capture = world.GetLog().Capture();
    world.GetLog().Info("OnJoinedRoom. Loading map: {}", "Room 7");
    world.GetLog().Warning("careful");
    world.GetLog().Error("broken {}", 3);
    EXPECT_TRUE(capture->Contains(LogLevel::Info, "OnJoinedRoom. Loading map: Room 7"));
    EXPECT_TRUE(capture->Contains(LogLevel::Warning, "careful"));
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "broken 3"));
    // The text was logged as a warning, so a match needs the level as well as the words.
    EXPECT_FALSE(capture->Contains(LogLevel::Error, "careful"));
}

TEST(Event, HandlersMayUnsubscribeWhileRaised) {
    Event<int> event;
    std::vector<int> calls;
    // Declared before the first handler, which captures it by reference; the real id is known only
    // after the second Subscribe.
    Event<int>::Id second = 0;
    event.Subscribe([&](int v) {
        calls.push_back(v);
        event.Unsubscribe(second);
    });
    second = event.Subscribe([&](int v) { calls.push_back(v * 10); });
    event.Invoke(1);
    event.Invoke(2);
    // The second handler is removed before its turn in the first raise, so 10 is missing. The
    // second raise removes the same id again, which must leave the remaining handler alone.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(event.Count(), 1u);
}

TEST(Event, HandlersKeepTheirOwnStateAcrossRaises) {
    Event<> event;
    int seen = 0;
    // The count lives inside the handler. If Invoke called a fresh copy on each raise, seen would
    // stay at 1.
    event.Subscribe([&seen, count = 0]() mutable { seen = ++count; });
    event.Invoke();
    event.Invoke();
    event.Invoke();
    EXPECT_EQ(seen, 3);
}

TEST(Layers, NamesAndMasks) {
    World world(TestSettings());
    world.Layers().SetName(9, "Hitbox");
    EXPECT_EQ(world.Layers().NameToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(world.Layers().NameToLayer("Hitbox"), 9);
    EXPECT_EQ(world.Layers().NameToLayer("Nope"), -1);
    // Bits 0 and 9 give 1 + 512 = 513. The unknown name adds no bit; its -1 must not be used as a
    // shift count.
    EXPECT_EQ(world.Layers().Mask({"Default", "Hitbox", "Nope"}), (1u << 0) | (1u << 9));
}

TEST(AppInfo, LanguageFromLocale) {
    struct Case {
        const char* locale;
        SystemLanguage language;
    };
    // The codeset suffix is optional, the plain C locale counts as English, and a language without
    // its own entry gives Other.
    const Case cases[] = {
        {"ru_RU.UTF-8", SystemLanguage::Russian},    {"uk_UA", SystemLanguage::Ukrainian},
        {"be_BY.UTF-8", SystemLanguage::Belarusian}, {"en_US.UTF-8", SystemLanguage::English},
        {"C.UTF-8", SystemLanguage::English},        {"ja_JP", SystemLanguage::Other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageFromLocale(c.locale), c.language);
    }
    World world(TestSettings());
    EXPECT_EQ(world.App().productName, "Kestrune");
    EXPECT_FALSE(world.App().version.empty());
}

TEST(Services, DestroyedAfterObjectsInReverseOrder) {
    // Lives outside the block that holds the world, because the entries are written while that
    // world is torn down.
    std::vector<std::string> order;
    struct Service {
        std::vector<std::string>* order;
        std::string name;
        ~Service() { order->push_back("service " + name); }
    };
    struct UsesService : Component {
        std::vector<std::string>* order;
        explicit UsesService(std::vector<std::string>* o) : order(o) {}
        void OnDestroy() override {
            // GetService returns null when there is no such service, so the entry records whether
            // it was still there at this moment.
            order->push_back(GetWorld().GetService<Service>() ? "object sees service" : "object alone");
        }
    };
    {
        World world(TestSettings());
        auto service = std::make_unique<Service>();
        service->order = &order;
        service->name = "a";
        world.SetService(std::move(service));
        world.CreateObject("user").AddComponent<UsesService>(&order);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"object sees service", "service a"}));
}

}  // namespace
}  // namespace engine::test
