// world_test.cpp -- frame order, component lifecycle, handles, destruction and scene loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "engine/core/singleton_component.h"
#include "test_world.h"

namespace engine::test {
namespace {

// Steps a World by hand and checks what happened in each frame and in what order. Hooks and
// Recorder components write into a journal of strings, which the tests compare with an expected
// list or search for single entries. Creation, enabling and disabling show at once, while
// starting, destruction and scene loads wait for a Step, so the tests check both before and after
// stepping. Journals are often cleared after the setup, leaving only the frames of interest. With
// this frame length, frame counts translate directly into game time: 25 frames are 0.5 s.
constexpr float Frame = 1.0f / 50.0f;  // exactly one physics step a frame

// Returns the matching entries themselves rather than a number; callers use size() or empty() on
// the result.
std::vector<std::string> Count(const std::vector<std::string>& journal, const std::string& entry) {
    std::vector<std::string> out;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(out),
                 [&](const auto& e) { return e == entry; });
    return out;
}

TEST(WorldFrame, RunsPhasesInOrder) {
    std::vector<std::string> journal;  // outlives the world: its OnDestroy calls write here
    World world(TestSettings());
    world.AddHook(Phase::Input, [&] { journal.push_back("hook:Input"); });
    world.AddHook(Phase::Network, [&] { journal.push_back("hook:Network"); });
    world.AddHook(Phase::PhysicsStep, [&] { journal.push_back("hook:Physics"); });
    world.AddHook(Phase::Audio, [&] { journal.push_back("hook:Audio"); });
    world.AddHook(Phase::EndOfFrame, [&] { journal.push_back("hook:End"); });
    world.CreateObject("a").AddComponent<Recorder>(&journal, "a");
    // Adding a component to an active object runs its creation and enabling inside the call; only
    // the start is left for the next frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:Create", "a:Enable"}));
    journal.clear();

    world.Step(Frame);
    // The start falls between the input and network hooks. Within the physics step the components
    // run before the hook.
    const std::vector<std::string> expected{"hook:Input",   "a:Start", "hook:Network", "a:Step",
                                            "hook:Physics", "a:Frame", "a:AfterFrame", "a:Gui",
                                            "hook:Audio",   "hook:End"};
    EXPECT_EQ(journal, expected);
}

// Pins the whole frame as engine/README.md writes it down: routines and delayed calls after the frame pass,
// destruction after the audio phase, the scene load after destruction, the end-of-frame hooks last.
TEST(WorldFrame, OneFrameRunsEveryPassInItsPlace) {
    std::vector<std::string> journal;
    World world(TestSettings());
    world.Scenes().Register(1, "Next", [&](World&) { journal.push_back("scene:Build"); });
    world.Scenes().SceneLoaded().Subscribe(
        [&](int, const std::string&) { journal.push_back("scene:Loaded"); });
    // Stays false during the first Step, which only gets "a" started, so that frame asks for
    // neither the destruction nor the load.
    bool armed = false;
    ObjectRef doomed;
    // Destruction and the scene load are asked for inside the frame, as game code does.
    world.AddHook(Phase::Input, [&] {
        journal.push_back("hook:Input");
        // The exchange disarms the hook as it fires, so the two requests are made once however
        // many frames follow.
        if (std::exchange(armed, false)) {
            world.Destroy(*doomed);
            world.Scenes().LoadScene(1);
        }
    });
    world.AddHook(Phase::Network, [&] { journal.push_back("hook:Network"); });
    world.AddHook(Phase::PhysicsStep, [&] { journal.push_back("hook:Physics"); });
    world.AddHook(Phase::Audio, [&] { journal.push_back("hook:Audio"); });
    world.AddHook(Phase::EndOfFrame, [&] { journal.push_back("hook:End"); });
    Object& keeper = world.CreateObject("keeper");
    // Loading scene 1 removes objects that are not persistent. Without the mark, "a" would be
    // disabled and destroyed too, and its entries would appear in the expected list.
    keeper.MarkPersistent();
    auto& a = keeper.AddComponent<Recorder>(&journal, "a");
    world.Step(Frame);  // a starts
    // The journal is passed as a parameter because parameters are copied into the coroutine's
    // frame. A capture would live in this temporary lambda, which is gone once the statement ends,
    // before the routine resumes.
    a.StartRoutine([](std::vector<std::string>* j) -> Routine {
        co_await NextFrame();
        j->push_back("routine");
    }(&journal));
    // A delay of zero still does not run at once: the call comes in the next Step, after the
    // routines.
    a.CallLater(0.0f, [&] { journal.push_back("call"); });
    Object& d = world.CreateObject("doomed");
    d.AddComponent<Recorder>(&journal, "d");
    doomed = d;
    armed = true;
    journal.clear();

    world.Step(Frame);
    // Each pass finishes for both components before the next begins, so "a" and "d" alternate. "d"
    // still takes part in all the passes of the frame in which its destruction was requested, and
    // is disabled and destroyed only after the audio hook.
    const std::vector<std::string> expected{
        "hook:Input", "d:Start",   "hook:Network", "a:Step",       "d:Step",       "hook:Physics", "a:Frame",
        "d:Frame",    "routine",   "call",         "a:AfterFrame", "d:AfterFrame", "a:Gui",        "d:Gui",
        "hook:Audio", "d:Disable", "d:Destroy",    "scene:Build",  "scene:Loaded", "hook:End"};
    EXPECT_EQ(journal, expected);
}

TEST(WorldFrame, HooksKeepTheirStateAndMayBeRemovedWhileRunning) {
    World world(TestSettings());
    int last = 0;
    World::HookId self = 0;
    // The id is known only after AddHook returns, so the hook takes self by reference and reads it
    // when it runs. Its count lives in the closure and would not reach 3 if each call ran a fresh
    // copy.
    self = world.AddHook(Phase::Input, [&, count = 0]() mutable {
        last = ++count;
        if (count == 3) {
            world.RemoveHook(self);
        }
    });
    world.StepFrames(5, Frame);
    // Five frames ran, but the hook removed itself during its third call.
    EXPECT_EQ(last, 3);
}

TEST(WorldFrame, TimeScaleChangesPhysicsStepsAndDeltaTime) {
    World world(TestSettings());
    int steps = 0;
    world.AddHook(Phase::PhysicsStep, [&] { ++steps; });
    world.GetTime().SetTimeScale(0.5f);
    // Ten frames of 0.02 s at half speed give 0.1 s of game time, which holds five physics steps
    // of 0.02 s.
    world.StepFrames(10, 0.02f);  // 0.1 s of game time
    EXPECT_EQ(steps, 5);
    EXPECT_FLOAT_EQ(world.GetTime().DeltaTime(), 0.01f);
    EXPECT_FLOAT_EQ(world.GetTime().UnscaledDeltaTime(), 0.02f);
    EXPECT_NEAR(world.GetTime().TimeSinceStart(), 0.1, 1e-6);
    EXPECT_NEAR(world.GetTime().UnscaledTimeSinceStart(), 0.2, 1e-6);

    world.GetTime().SetTimeScale(0.0f);
    world.StepFrames(10, 0.02f);
    // At scale 0 no game time passes, so ten more frames add no physics step.
    EXPECT_EQ(steps, 5);
}

TEST(WorldFrame, DeltaTimeInsidePhysicsStepIsTheFixedStep) {
    World world(TestSettings());
    float seen = 0.0f;
    world.AddHook(Phase::PhysicsStep, [&] { seen = world.GetTime().DeltaTime(); });
    world.Step(1.0f / 60.0f);
    // A second frame is needed: one of 1/60 s is shorter than the 0.02 s step, while two add up to
    // about 0.033 s and hold one step.
    world.Step(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(seen, 0.02f);
    // Outside the physics step, DeltaTime reads as the length of the frame again.
    EXPECT_FLOAT_EQ(world.GetTime().DeltaTime(), 1.0f / 60.0f);
}

TEST(ComponentLifecycle, StartsOnceInTheFrameAfterCreation) {
    std::vector<std::string> journal;  // outlives the world: its OnDestroy calls write here
    World world(TestSettings());
    Object& spawner = world.CreateObject("spawner");
    struct Spawner : Component {
        std::vector<std::string>* journal;
        explicit Spawner(std::vector<std::string>* j) : journal(j) {}
        void OnFrame() override {
            if (GetWorld().GetTime().FrameCount() == 2) {
                GetWorld().CreateObject("child").AddComponent<Recorder>(journal, "late");
                journal->push_back("spawned");
            }
        }
    };
    spawner.AddComponent<Spawner>(&journal);
    world.Step(Frame);  // frame 1: spawner starts
    world.Step(Frame);  // frame 2: spawns; the new component must not start or update yet
    const auto spawnedAt = std::find(journal.begin(), journal.end(), "spawned");
    ASSERT_NE(spawnedAt, journal.end());
    // Creating the component logs its Create and Enable before "spawned" is written, so the search
    // starts from that marker and covers the rest of frame 2.
    EXPECT_EQ(std::find(spawnedAt, journal.end(), "late:Start"), journal.end());
    EXPECT_EQ(std::find(spawnedAt, journal.end(), "late:Frame"), journal.end());
    journal.clear();
    world.Step(Frame);  // frame 3
    EXPECT_EQ(journal.front(), "late:Start");
    world.StepFrames(3, Frame);
    EXPECT_EQ(Count(journal, "late:Start").size(), 1u);
    // The journal was cleared before frame 3, so that frame and the three after it make four
    // updates.
    EXPECT_EQ(Count(journal, "late:Frame").size(), 4u);
}

TEST(ComponentLifecycle, DisabledComponentsSkipUpdatesAndStartWhenEnabled) {
    std::vector<std::string> journal;  // outlives the world: its OnDestroy calls write here
    World world(TestSettings());
    auto& r = world.CreateObject("a").AddComponent<Recorder>(&journal, "a");
    // Disabled before the first Step, so the start is still pending and must wait until the
    // component is enabled again.
    r.SetEnabled(false);
    world.StepFrames(2, Frame);
    EXPECT_TRUE(Count(journal, "a:Start").empty());
    EXPECT_TRUE(Count(journal, "a:Frame").empty());
    r.SetEnabled(true);
    world.Step(Frame);
    EXPECT_EQ(Count(journal, "a:Start").size(), 1u);
    EXPECT_EQ(Count(journal, "a:Enable").size(), 2u);  // on creation, and again after the disable
    EXPECT_EQ(Count(journal, "a:Disable").size(), 1u);
}

TEST(ComponentLifecycle, InactiveObjectDefersCreationAndParentActivityCounts) {
    std::vector<std::string> journal;  // outlives the world: its OnDestroy calls write here
    World world(TestSettings());
    Object& parent = world.CreateObject("parent");
    Object& child = world.CreateObject("child", &parent.GetTransform());
    // The parent is switched off before the component is added, so even its creation is put off
    // until the hierarchy becomes active.
    parent.SetActive(false);
    child.AddComponent<Recorder>(&journal, "c");
    EXPECT_TRUE(journal.empty());
    // The child's own flag stays on; only the combined state, which takes in its parents, is off.
    EXPECT_TRUE(child.ActiveSelf());
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_EQ(world.Find("child"), nullptr);
    // Lookup by path finds an inactive object, whereas Find by name skips it.
    EXPECT_EQ(world.FindByPath("parent/child"), &child);
    parent.SetActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"c:Create", "c:Enable"}));
    parent.SetActive(false);
    EXPECT_EQ(journal.back(), "c:Disable");
}

TEST(Destruction, IsDeferredToTheEndOfTheFrameAndHandlesReadNone) {
    std::vector<std::string> journal;  // outlives the world: its OnDestroy calls write here
    World world(TestSettings());
    Object& obj = world.CreateObject("victim");
    Object& child = world.CreateObject("child", &obj.GetTransform());
    auto& rec = child.AddComponent<Recorder>(&journal, "c");
    // Handles to the object, to its child and to the child's component, to show that destroying
    // the parent empties all three.
    ObjectRef objRef = obj;
    ObjectRef childRef = child;
    Ref<Recorder> recRef = rec;
    world.Step(Frame);

    world.Destroy(obj);
    EXPECT_TRUE(objRef);  // still there until the frame ends
    // The object is marked at once, while its handle stays usable until the next Step carries out
    // the destruction.
    EXPECT_TRUE(obj.IsDestroyed());
    world.Step(Frame);
    EXPECT_FALSE(objRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(recRef);
    EXPECT_EQ(journal.back(), "c:Destroy");
    EXPECT_EQ(world.Find("victim"), nullptr);

    // A new object reusing the slot must not revive old handles.
    Object& reused = world.CreateObject("new");
    EXPECT_FALSE(objRef);
    EXPECT_EQ(ObjectRef(reused).Get(), &reused);
}

TEST(Destruction, DelayCountsGameTime) {
    World world(TestSettings());
    ObjectRef ref = world.CreateObject("timed");
    // The delay is in game seconds, and the object goes in the very Step that reaches it, the
    // 25th.
    world.Destroy(*ref, 0.5f);
    world.StepFrames(24, Frame);  // 0.48 s
    EXPECT_TRUE(ref);
    world.Step(Frame);  // 0.50 s
    EXPECT_FALSE(ref);
}

TEST(Destruction, ComponentAloneLeavesTheObject) {
    std::vector<std::string> journal;  // outlives the world: its OnDestroy calls write here
    World world(TestSettings());
    Object& obj = world.CreateObject("host");
    auto& rec = obj.AddComponent<Recorder>(&journal, "r");
    world.Destroy(rec);
    // A component marked for destruction is still found on its object until the Step has run.
    EXPECT_EQ(obj.GetComponent<Recorder>(), &rec);
    world.Step(Frame);
    EXPECT_EQ(obj.GetComponent<Recorder>(), nullptr);
    EXPECT_TRUE(ObjectRef(obj));
    EXPECT_EQ(journal.back(), "r:Destroy");
}

TEST(Scenes, SingleLoadKeepsPersistentObjectsOnly) {
    World world(TestSettings());
    auto capture = world.GetLog().Capture();
    int loadedEvents = 0;
    std::string loadedName;
    world.Scenes().SceneLoaded().Subscribe([&](int, const std::string& name) {
        ++loadedEvents;
        loadedName = name;
    });
    world.Scenes().Register(0, "Menu", [](World& w) { w.CreateObject("menu-thing"); });
    world.Scenes().Register(1, "Island", [](World& w) { w.CreateObject("island-thing"); });
    // An index that was never registered is refused right away, and no load is queued.
    EXPECT_FALSE(world.Scenes().LoadScene(7));
    ASSERT_TRUE(world.Scenes().LoadScene(0));
    // LoadScene only makes the request; the scene is built during the Step, so its objects can be
    // looked up only after that.
    world.Step(Frame);
    EXPECT_EQ(world.Scenes().ActiveSceneIndex(), 0);
    ObjectRef menuThing = world.Find("menu-thing");
    ASSERT_TRUE(menuThing);

    Object& keeper = world.CreateObject("keeper");
    Object& keeperChild = world.CreateObject("keeper-child", &keeper.GetTransform());
    keeperChild.MarkPersistent();  // marks the whole hierarchy through its root
    // Made outside any scene builder, yet removed by the load like the menu's own object: what
    // counts is the persistent mark, not who created it.
    ObjectRef loose = world.CreateObject("loose");

    ASSERT_TRUE(world.Scenes().LoadScene("Island"));
    world.Step(Frame);
    EXPECT_FALSE(menuThing);
    EXPECT_FALSE(loose);
    EXPECT_EQ(world.Find("keeper"), &keeper);
    EXPECT_EQ(world.Find("keeper-child"), &keeperChild);
    EXPECT_NE(world.Find("island-thing"), nullptr);
    EXPECT_EQ(world.Scenes().ActiveSceneName(), "Island");
    EXPECT_EQ(world.Scenes().ActiveSceneIndex(), 1);
    // One event for each completed load; the refused index 7 raised none.
    EXPECT_EQ(loadedEvents, 2);
    EXPECT_EQ(loadedName, "Island");
    EXPECT_TRUE(capture->Contains(LogLevel::Info, "Scene loaded: Island"));
}

TEST(Lookups, ByNameTagAndType) {
    World world(TestSettings());
    struct Marker : Component {};
    Object& a = world.CreateObject("a");
    a.SetTag("Player");
    Object& b = world.CreateObject("b");
    b.SetTag("Player");
    b.AddComponent<Marker>();
    Object& hidden = world.CreateObject("c");
    hidden.AddComponent<Marker>();
    hidden.SetActive(false);
    EXPECT_EQ(world.FindWithTag("Player"), &a);
    // The tag lookup returns both tagged objects, while the type lookup leaves out the inactive
    // object's Marker unless it is passed true.
    EXPECT_EQ(world.FindAllWithTag("Player").size(), 2u);
    EXPECT_EQ(world.FindObjectsOfType<Marker>().size(), 1u);
    EXPECT_EQ(world.FindObjectsOfType<Marker>(true).size(), 2u);
    EXPECT_EQ(world.FindObjectOfType<Marker>(), b.GetComponent<Marker>());
}

// Passes itself as the template argument, so Instance returns a Manager pointer and needs no cast.
struct Manager : SingletonComponent<Manager> {};

TEST(Singleton, NewestInstanceRegistersAndClearsOnDestroy) {
    World world(TestSettings());
    World other(TestSettings("other"));
    EXPECT_EQ(Manager::Instance(world), nullptr);
    auto& first = world.CreateObject("m1").AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(world), &first);
    auto& second = world.CreateObject("m2").AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(world), &second);
    EXPECT_EQ(Manager::Instance(other), nullptr);  // per world, not per process
    world.Destroy(second.GetObject());
    world.Step(Frame);
    // Destroying the newest instance leaves none registered. The older one is still alive but does
    // not take its place back.
    EXPECT_EQ(Manager::Instance(world), nullptr);
}

TEST(Templates, InstantiatePlacesTheBuiltRoot) {
    World world(TestSettings());
    // The builder only creates the root; Instantiate then gives it the requested position and
    // rotation.
    world.Templates().Register("Crate", [](World& w) -> Object& { return w.CreateObject("Crate"); });
    Object* crate = world.Instantiate("Crate", {1, 2, 3}, math::Euler(0, 90, 0));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetTransform().Position(), Vec3(1, 2, 3));
    EXPECT_NEAR(crate->GetTransform().EulerAngles().y, 90.0f, 1e-3f);
    EXPECT_EQ(world.Instantiate("Missing"), nullptr);
}

// The competing builders name their objects differently, so the name of the instantiated object
// tells which builder ran. Registering "Barrel" afterwards shows that a refusal does not block
// other names.
TEST(Templates, ASecondRegistrationUnderATakenNameIsRefusedAndLogged) {
    World world(TestSettings());
    const auto log = world.GetLog().Capture();
    ASSERT_TRUE(
        world.Templates().Register("Crate", [](World& w) -> Object& { return w.CreateObject("Crate"); }));
    EXPECT_TRUE(world.Templates().Refused().empty());
    EXPECT_FALSE(
        world.Templates().Register("Crate", [](World& w) -> Object& { return w.CreateObject("Barrel"); }));
    EXPECT_FALSE(
        world.Templates().Register("Crate", [](World& w) -> Object& { return w.CreateObject("Box"); }));
    ASSERT_TRUE(
        world.Templates().Register("Barrel", [](World& w) -> Object& { return w.CreateObject("Barrel"); }));

    // The first builder stays; every refusal is on the list and in the world's log as an error.
    Object* crate = world.Instantiate("Crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->Name(), "Crate");
    // There is one entry per refusal, not per name, so two refused attempts list "Crate" twice.
    // Names gives each registered name once, in alphabetical order although "Crate" was registered
    // first.
    EXPECT_EQ(world.Templates().Refused(), (std::vector<std::string>{"Crate", "Crate"}));
    EXPECT_EQ(world.Templates().Names(), (std::vector<std::string>{"Barrel", "Crate"}));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Template Crate is registered already"));
}

}  // namespace
}  // namespace engine::test
