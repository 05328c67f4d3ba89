// routine_test.cpp -- timed routines and delayed calls: exact frames, stop rules.
#include <gtest/gtest.h>

#include "test_world.h"

namespace engine::test {
namespace {

// Runs coroutine routines and delayed calls on a component in a fresh world per case, and steps
// that world by hand so each resume can be tied to an exact frame. A routine runs at once to its
// first wait inside StartRoutine; after that, world steps alone move it on. Results leave the
// routines through pointers to locals of the test, checked between steps. Routine lambdas capture
// nothing and take their data as parameters, because a coroutine copies its parameters into its
// own frame while the lambda object dies with the statement that started it.
constexpr float Frame = 0.1f;

struct Host : Component {};

// Logs the frame number before each of n waits and once after the last, so n = 3 started in frame
// 1 gives 1, 2, 3, 4. The final entry comes in the same resume that ends the routine.
Routine CountFrames(std::vector<std::uint64_t>* frames, World* world, int n) {
    for (int i = 0; i < n; ++i) {
        frames->push_back(world->GetTime().FrameCount());
        co_await NextFrame();
    }
    frames->push_back(world->GetTime().FrameCount());
}

TEST(Routines, NextFrameResumesExactlyOneFrameLater) {
    World world(TestSettings());
    auto& host = world.CreateObject("h").AddComponent<Host>();
    world.Step(Frame);  // frame 1
    std::vector<std::uint64_t> frames;
    // The id outlives the routine's run, so it can still be asked about after the routine has
    // finished.
    const RoutineId id = host.StartRoutine(CountFrames(&frames, &world, 3));
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1}));  // ran at once up to the first wait
    world.StepFrames(3, Frame);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(host.IsRoutineRunning(id));
}

TEST(Routines, WaitSecondsResumesInTheFirstFrameAtOrPastTheTime) {
    struct Case {
        const char* name;
        double wait;
        float timeScale;
        bool realtime;
        // The start frame counts as time already spent: at scale 1 a wait of 1.0 s from t = 0.1
        // ends at t = 1.1, frame 11. At half speed a frame adds 0.05 s, so it runs from 0.05 to
        // 1.05, frame 21.
        std::uint64_t expectedFrame;  // started in frame 1 at t = 0.1
    };
    const Case cases[] = {
        {"one second at 0.1 s frames", 1.0, 1.0f, false, 11},
        {"zero waits a frame", 0.0, 1.0f, false, 2},
        {"half speed doubles the frames", 1.0, 0.5f, false, 21},
        {"realtime ignores the scale", 1.0, 0.5f, true, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(TestSettings());
        world.GetTime().SetTimeScale(c.timeScale);
        auto& host = world.CreateObject("h").AddComponent<Host>();
        world.Step(Frame);
        // Zero stands for not resumed yet, which works because the routine starts in frame 1 and
        // can't report frame 0.
        std::uint64_t resumedAt = 0;
        host.StartRoutine([](World* w, std::uint64_t* out, double s, bool realtime) -> Routine {
            co_await (realtime ? WaitSecondsRealtime(s) : WaitSeconds(s));
            *out = w->GetTime().FrameCount();
        }(&world, &resumedAt, c.wait, c.realtime));
        // The slowest case needs 20 more steps, so 40 leaves room for a late resume to show its
        // real frame. A routine that does not resume ends the loop too and fails on the 0.
        for (int i = 0; i < 40 && resumedAt == 0; ++i) {
            world.Step(Frame);
        }
        EXPECT_EQ(resumedAt, c.expectedFrame);
    }
}

TEST(Routines, WaitUntilChecksFromTheNextFrame) {
    World world(TestSettings());
    auto& host = world.CreateObject("h").AddComponent<Host>();
    bool flag = false;
    bool done = false;
    host.StartRoutine([](bool* f, bool* d) -> Routine {
        // The predicate captures the pointer by value, so it reads the test's current flag on each
        // check instead of a copy taken at the start.
        co_await WaitUntil([f] { return *f; });
        *d = true;
    }(&flag, &done));
    world.StepFrames(3, Frame);
    EXPECT_FALSE(done);
    flag = true;
    world.Step(Frame);
    EXPECT_TRUE(done);
}

TEST(Routines, NestedRoutineRunsToItsEndBeforeTheParentGoesOn) {
    World world(TestSettings());
    auto& host = world.CreateObject("h").AddComponent<Host>();
    std::vector<std::string> log;
    // The child also captures nothing, so the copy handed to the parent needs no outside state
    // beyond the log pointer.
    auto child = [](std::vector<std::string>* l) -> Routine {
        l->push_back("child start");
        co_await NextFrame();
        l->push_back("child end");
    };
    // The lambda type has no name, hence decltype; taking it by value keeps the child callable
    // inside the parent's coroutine frame while the parent is suspended.
    host.StartRoutine([](std::vector<std::string>* l, decltype(child) c) -> Routine {
        l->push_back("parent start");
        co_await c(l);
        l->push_back("parent end");
    }(&log, child));
    // Awaiting a child starts it without waiting a frame, so both start entries are there before
    // StartRoutine returns.
    EXPECT_EQ(log, (std::vector<std::string>{"parent start", "child start"}));
    world.Step(Frame);
    // The parent goes on in the frame in which the child ends; handing control back costs no extra
    // frame.
    EXPECT_EQ(log, (std::vector<std::string>{"parent start", "child start", "child end", "parent end"}));
}

TEST(Routines, StopWithTheirObjectOrComponent) {
    struct Case {
        const char* name;
        // Takes the world, object and component so that one signature fits all stop rules; a case
        // leaves the arguments it doesn't need unnamed.
        std::function<void(World&, Object&, Host&)> stop;
    };
    const Case cases[] = {
        {"object destroyed", [](World& w, Object& o, Host&) { w.Destroy(o); }},
        {"component destroyed", [](World& w, Object&, Host& h) { w.Destroy(h); }},
        {"object deactivated", [](World&, Object& o, Host&) { o.SetActive(false); }},
        {"stopped by the component", [](World&, Object&, Host& h) { h.StopAllRoutines(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(TestSettings());
        Object& obj = world.CreateObject("h");
        auto& host = obj.AddComponent<Host>();
        int ticks = 0;
        host.StartRoutine([](int* t) -> Routine {
            // The loop has no exit of its own, so if the ticks stop, the stop rule did it.
            for (;;) {
                ++*t;
                co_await NextFrame();
            }
        }(&ticks));
        world.Step(Frame);
        // One tick from the start itself and one from the first step.
        EXPECT_EQ(ticks, 2);
        c.stop(world, obj, host);
        world.StepFrames(3, Frame);
        // A routine that kept running would reach 2 + 3 = 5 here, so the bound of 3 still tells
        // stopped from running.
        EXPECT_LE(ticks, 3);  // at most the frame in which destruction was only scheduled
        const int frozen = ticks;
        // The second run of frames proves the count stands still, which the upper bound above
        // alone would not show.
        world.StepFrames(3, Frame);
        EXPECT_EQ(ticks, frozen);
    }
}

TEST(DelayedCalls, RunOnceAfterTheDelayAndCancelAll) {
    World world(TestSettings());
    auto& host = world.CreateObject("h").AddComponent<Host>();
    int a = 0;
    int b = 0;
    // Both delays count from time 0, as no frame has run yet: 0.3 s falls due in the third frame,
    // 1.0 s in the tenth.
    host.CallLater(0.3f, [&] { ++a; });
    host.CallLater(1.0f, [&] { ++b; });
    EXPECT_TRUE(host.HasPendingCalls());
    world.StepFrames(2, Frame);
    EXPECT_EQ(a, 0);
    world.Step(Frame);
    EXPECT_EQ(a, 1);
    // The first call has already run, so this drops the one still waiting for 1.0 s.
    host.CancelCalls();
    EXPECT_FALSE(host.HasPendingCalls());
    // Twenty frames add 2 s, well past the cancelled call's due time, and also show that the first
    // call does not repeat.
    world.StepFrames(20, Frame);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace engine::test
