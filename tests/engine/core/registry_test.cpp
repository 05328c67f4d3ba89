// Registries of live components follow enabling, activity of the hierarchy and destruction, in creation
// order; the slot pool behind handles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "engine/core/component_registry.h"
#include "engine/core/slot_pool.h"
#include "tests/engine/core/test_world.h"

namespace engine::test {
namespace {

// Compares the registry of live Visited components with what should be in it, first after single
// changes to a small tree and then after long random sequences. Membership needs the component
// enabled, its object and all parents active, and nothing destroyed. Most changes show at once,
// while a plain Destroy takes effect at the end of the frame, so tests look both before and after
// a world step. The last test covers the slot pool alone, where a key is an index plus a
// generation.
constexpr float Frame = 1.0f / 60.0f;

// Deriving from Registered with its own type is what puts a component into
// ComponentRegistry<Visited>; Other below is a plain Component and stays out.
class Visited : public Registered<Visited> {};
class Other : public Component {};

// Plain pointers that do not notice destruction, so after a change that may destroy something the
// test goes through a Ref instead.
struct Tree {
    Object* root;
    Object* mid;
    Object* leaf;
    Visited* visited;
};

Tree MakeTree(World& world) {
    Object& root = world.CreateObject("Root");
    Object& mid = world.CreateObject("Mid", &root.GetTransform());
    Object& leaf = world.CreateObject("Leaf", &mid.GetTransform());
    leaf.AddComponent<Other>();
    Visited& visited = leaf.AddComponent<Visited>();
    return Tree{&root, &mid, &leaf, &visited};
}

TEST(ComponentRegistryTest, MembershipFollowsEnablingActivityAndDestruction) {
    struct Case {
        const char* name;
        std::function<void(World&, Tree&)> change;
        // The two flags differ only where Destroy is used without a delay, because the component
        // stays registered until the frame ends.
        bool inDuringFrame;  // right after the change
        bool inAfterStep;    // after the end of the frame
    };
    const Case cases[] = {
        {"created on an active object", [](World&, Tree&) {}, true, true},
        {"component disabled", [](World&, Tree& t) { t.visited->SetEnabled(false); }, false, false},
        {"component disabled and enabled again",
         [](World&, Tree& t) {
             t.visited->SetEnabled(false);
             t.visited->SetEnabled(true);
         },
         true, true},
        {"own object deactivated", [](World&, Tree& t) { t.leaf->SetActive(false); }, false, false},
        {"root deactivated", [](World&, Tree& t) { t.root->SetActive(false); }, false, false},
        {"root deactivated then the component disabled and the root reactivated",
         [](World&, Tree& t) {
             t.root->SetActive(false);
             t.visited->SetEnabled(false);
             // Reactivating the root must not bring back a component that was disabled in the
             // meantime.
             t.root->SetActive(true);
         },
         false, false},
        {"mid deactivated and reactivated",
         [](World&, Tree& t) {
             t.mid->SetActive(false);
             t.mid->SetActive(true);
         },
         true, true},
        {"moved under an inactive object",
         [](World& w, Tree& t) {
             Object& shelf = w.CreateObject("Shelf");
             shelf.SetActive(false);
             // The leaf itself stays switched on; its new parent alone takes the component out of
             // the registry.
             t.leaf->GetTransform().SetParent(&shelf.GetTransform());
         },
         false, false},
        {"moved out from under an inactive root",
         [](World&, Tree& t) {
             t.root->SetActive(false);
             // Without a parent only the leaf's own switch counts, and that was never turned off,
             // so the component joins again.
             t.leaf->GetTransform().SetParent(nullptr);
         },
         true, true},
        {"component destroyed", [](World& w, Tree& t) { w.Destroy(*t.visited); }, true, false},
        {"own object destroyed", [](World& w, Tree& t) { w.Destroy(*t.leaf); }, true, false},
        {"root destroyed", [](World& w, Tree& t) { w.Destroy(*t.root); }, true, false},
        {"root destroyed later", [](World& w, Tree& t) { w.Destroy(*t.root, 10.0f); }, true, true},
        {"root destroyed at once", [](World& w, Tree& t) { w.DestroyImmediate(*t.root); }, false, false},
        {"another component on the object disabled",
         [](World&, Tree& t) { t.leaf->GetComponent<Other>()->SetEnabled(false); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world(TestSettings());
        Tree tree = MakeTree(world);
        auto& registry = ComponentRegistry<Visited>::Of(world);
        ASSERT_TRUE(registry.Contains(*tree.visited));
        // Taken before the change, as the pointer in the tree may no longer be valid after it.
        const Ref<Visited> ref(tree.visited);
        c.change(world, tree);
        // The world holds one Visited, so the size is either 1 or 0.
        EXPECT_EQ(registry.Size(), c.inDuringFrame ? 1u : 0u);
        // One frame of 1/60 s carries out pending destruction but comes nowhere near the 10 s
        // delay of the "root destroyed later" case.
        world.Step(Frame);
        EXPECT_EQ(registry.Size(), c.inAfterStep ? 1u : 0u);
        if (c.inAfterStep) {
            ASSERT_TRUE(ref);
            EXPECT_TRUE(registry.Contains(*ref));
        }
    }
}

TEST(ComponentRegistryTest, CreatedOnAnInactiveObjectJoinsWhenItActivates) {
    World world(TestSettings());
    Object& shelf = world.CreateObject("Shelf");
    shelf.SetActive(false);
    Visited& v = shelf.AddComponent<Visited>();
    auto& registry = ComponentRegistry<Visited>::Of(world);
    EXPECT_FALSE(registry.Contains(v));
    // The component was added while its object was inactive, so activation has to register it for
    // the first time rather than put it back.
    shelf.SetActive(true);
    EXPECT_TRUE(registry.Contains(v));
}

// The registry must list exactly what a scan of every object would find, in the same order, whatever
// happened in between.
TEST(ComponentRegistryTest, MatchesAScanOfAllObjectsThroughRandomChanges) {
    World world(TestSettings());
    auto& registry = ComponentRegistry<Visited>::Of(world);
    // A fixed seed repeats the same sequence on every run with a given standard library, so a
    // failing step number can be reproduced.
    std::mt19937 rng(99);
    std::vector<ObjectRef> objects;
    const auto pick = [&]() -> Object* {
        // Drops objects that are gone or waiting for destruction, so no operation is applied to
        // them. Children destroyed along with a parent are caught here too.
        std::erase_if(objects, [](const ObjectRef& r) { return !r || r->IsDestroyed(); });
        if (objects.empty()) {
            return nullptr;
        }
        return objects[std::uniform_int_distribution<std::size_t>(0, objects.size() - 1)(rng)].Get();
    };
    for (int step = 0; step < 400; ++step) {
        // Either pick may be null while no objects are left, and both may be the same object; the
        // cases below check for this.
        Object* a = pick();
        Object* b = pick();
        // Creation takes two of the eight numbers, so the scene tends to grow.
        switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
            case 0:
            case 1:
                objects.emplace_back(world.CreateObject("O", a ? &a->GetTransform() : nullptr));
                objects.back()->AddComponent<Visited>();
                break;
            case 2:
                if (a) {
                    a->AddComponent<Visited>();  // a later component of an earlier object
                }
                break;
            case 3:
                if (a) {
                    a->SetActive(!a->ActiveSelf());
                }
                break;
            case 4:
                if (a) {
                    // There can be several on one object, since case 2 adds more to objects that
                    // already have one.
                    for (Visited* v : a->GetComponents<Visited>()) {
                        v->SetEnabled(!v->Enabled());
                    }
                }
                break;
            case 5:
                if (a && b) {
                    // An object cannot be its own parent, so picking the same one twice moves it
                    // to the top level instead.
                    a->GetTransform().SetParent(a == b ? nullptr : &b->GetTransform());
                }
                break;
            case 6:
                // Destruction runs only on every third step number, about 1 in 24 operations
                // against 1 in 4 for creation, or the scene would stay too small to test much.
                if (a && step % 3 == 0) {
                    world.Destroy(*a);
                }
                break;
            case 7:
                // The only place where time advances, so destroyed objects can stay pending
                // through several operations.
                world.Step(Frame);
                break;
        }
        std::vector<Visited*> scanned;
        for (Visited* v : world.FindObjectsOfType<Visited>(true)) {
            if (v->IsActiveAndEnabled()) {
                scanned.push_back(v);
            }
        }
        // Vector equality compares order as well as content. Stopping at the first difference
        // keeps the reported step the one that caused it.
        ASSERT_EQ(registry.Items(), scanned) << "after operation " << step;
    }
}

TEST(SlotPoolTest, StaleKeysReadAsNoneAfterReleaseAndReuse) {
    SlotPool<int, std::unique_ptr<int>> pool;
    const auto a = pool.Insert(std::make_unique<int>(1));
    const auto b = pool.Insert(std::make_unique<int>(2));
    ASSERT_NE(pool.Get(a.index, a.generation), nullptr);
    EXPECT_EQ(*pool.Get(b.index, b.generation), 2);
    // The right index with a wrong generation must not reach the value, and an index past the end
    // gives null instead of reading outside the pool.
    EXPECT_EQ(pool.Get(a.index, 0), nullptr);
    EXPECT_EQ(pool.Get(99, 1), nullptr);

    // Release hands the stored value back to the caller, so it outlives its slot.
    const std::unique_ptr<int> released = pool.Release(a.index);
    EXPECT_EQ(*released, 1);
    EXPECT_EQ(pool.Get(a.index, a.generation), nullptr);
    const auto c = pool.Insert(std::make_unique<int>(3));
    EXPECT_EQ(c.index, a.index);  // the slot is reused under a new generation
    EXPECT_NE(c.generation, a.generation);
    // The old key still points at a slot in use, now holding 3; only the changed generation keeps
    // it from reading the new value.
    EXPECT_EQ(pool.Get(a.index, a.generation), nullptr);
    EXPECT_EQ(*pool.Get(c.index, c.generation), 3);
    // Three inserts less one release leave the values 2 and 3.
    EXPECT_EQ(pool.Size(), 2u);
}

}  // namespace
}  // namespace engine::test
