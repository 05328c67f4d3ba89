// Trigger and collision events: enter once, exit once, also when a collider is disabled or destroyed.
#include "tests/engine/physics/physics_fixture.h"

namespace engine::test {
namespace {

// Logs outlive the world: objects still raise exits while the world tears down.
struct EventLogs {
    std::vector<std::string> zoneLog, ballLog, groundLog;
};

// The order of the bases matters: C++ destroys them in reverse, so the world in PhysicsFixture
// goes first while the vectors in EventLogs still exist for the last exit events.
class EventTest : public EventLogs, public PhysicsFixture {
protected:
    // A static trigger, as Box gets no mass. It spans y from 4 to 6 and reaches 2 units from the
    // centre in x and z.
    Object& Zone() {
        Object& zone = Box("Zone", Vec3{0, 5, 0}, Vec3{4, 2, 4});
        zone.GetComponent<Collider>()->SetIsTrigger(true);
        zone.AddComponent<EventLog>(&zoneLog);
        return zone;
    }
    Object& Ball(Vec3 pos) {
        Object& ball = Sphere("Ball", pos, 0.25f, 1.0f);
        ball.AddComponent<EventLog>(&ballLog);
        return ball;
    }
};

TEST_F(EventTest, BodyFallingThroughTriggerEntersOnceAndExitsOnce) {
    Zone();
    Object& ball = Ball(Vec3{0, 8, 0});
    for (int i = 0; i < 120; ++i) {
        Steps(1);
    }
    EXPECT_LT(ball.GetTransform().Position().y, 0.0f);  // triggers never stop bodies
    // Comparing the whole list checks the order and rules out repeated events, which a count of
    // single entries would not.
    EXPECT_EQ(zoneLog, (std::vector<std::string>{"Enter:Ball", "Exit:Ball"}));
    EXPECT_EQ(ballLog, (std::vector<std::string>{"Enter:Zone", "Exit:Zone"}));
}

TEST_F(EventTest, SleepingBodyInsideTriggerStaysInside) {
    Zone();
    // The shelf's top is at y = 4.6, so the ball of radius 0.25 rests at about 4.85, well inside
    // the zone.
    Box("Shelf", Vec3{0, 4.5f, 0}, Vec3{3, 0.2f, 3});
    Object& ball = Ball(Vec3{0, 5.5f, 0});
    auto* rb = ball.GetComponent<Rigidbody>();
    for (int i = 0; i < 400 && !rb->IsSleeping(); ++i) {
        Steps(1);
    }
    EXPECT_TRUE(rb->IsSleeping());
    // Steps on while the body sleeps, to show that falling asleep is not taken for leaving the
    // trigger.
    Steps(20);
    EXPECT_EQ(Count(zoneLog, "Enter:Ball"), 1);
    EXPECT_EQ(Count(zoneLog, "Exit:Ball"), 0);
}

TEST_F(EventTest, DisablingOrDestroyingInsideRaisesOneExit) {
    struct Case {
        const char* name;
        int action;  // 0: disable the ball's collider, 1: destroy the ball, 2: deactivate the zone
    };
    const Case cases[] = {{"disable collider", 0}, {"destroy object", 1}, {"deactivate trigger object", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs belong to the fixture and outlast each case, so entries from the previous one
        // must go.
        zoneLog.clear();
        ballLog.clear();
        Object& zone = Zone();
        Object& ball = Ball(Vec3{0, 5, 0});
        const ObjectRef ballRef(ball);
        // Without gravity the ball stays at the zone's centre, so an exit can come only from the
        // action under test.
        ball.GetComponent<Rigidbody>()->SetUseGravity(false);
        Steps(3);
        ASSERT_EQ(zoneLog, (std::vector<std::string>{"Enter:Ball"}));
        if (c.action == 0) {
            ball.GetComponent<Collider>()->SetEnabled(false);
        } else if (c.action == 1) {
            world.Destroy(ball);
        } else {
            zone.SetActive(false);
        }
        Steps(5);
        // Each side normally logs its own exit, giving 2. A destroyed ball leaves one exit in
        // total; the sum does not say which log holds it.
        EXPECT_EQ(Count(zoneLog, "Exit:Ball") + Count(ballLog, "Exit:Zone"), c.action == 1 ? 1 : 2);
        EXPECT_EQ(Count(zoneLog, "Enter:Ball") + Count(ballLog, "Enter:Zone"), 2);
        if (c.action == 0) {
            ball.GetComponent<Collider>()->SetEnabled(true);
            Steps(2);
            // The log was not cleared, so this is the first enter plus one more after the collider
            // came back.
            EXPECT_EQ(Count(zoneLog, "Enter:Ball"), 2);
        }
        world.DestroyImmediate(zone);
        // In the destroy case the ball is already gone and the reference tests false, so it is not
        // destroyed twice.
        if (ballRef) {
            world.DestroyImmediate(*ballRef);
        }
    }
}

TEST_F(EventTest, CollisionEnterCarriesContactsAndExitFollowsSeparation) {
    Object& ground = Ground();
    ground.AddComponent<EventLog>(&groundLog);
    Object& ball = Ball(Vec3{0, 3, 0});
    auto* log = ball.GetComponent<EventLog>();
    Steps(100);
    ASSERT_EQ(ballLog, (std::vector<std::string>{"CEnter:Ground"}));
    EXPECT_EQ(groundLog, (std::vector<std::string>{"CEnter:Ball"}));
    // Stops the test here if there are no contacts, because the next lines read element 0.
    ASSERT_FALSE(log->last.contacts.empty());
    EXPECT_NEAR(log->last.contacts[0].normal.y, 1.0f, 1e-3f);  // from the ground towards the ball
    EXPECT_NEAR(log->last.contacts[0].point.y, 0.0f, 0.05f);
    EXPECT_GT(log->last.relativeVelocity.y, 5.0f);  // the ground "rises" at the falling ball
    // Ground is built without mass and so has no Rigidbody to report.
    EXPECT_EQ(log->last.rigidbody, nullptr);
    EXPECT_EQ(log->last.collider, ground.GetComponent<Collider>());

    ball.GetTransform().SetPosition(Vec3{0, 10, 0});
    Steps(2);
    EXPECT_EQ(Count(ballLog, "CExit:Ground"), 1);
    EXPECT_EQ(Count(groundLog, "CExit:Ball"), 1);
}

// The wall sits at the zone's centre and overlaps it fully, but neither object has a Rigidbody, so
// no event is expected.
TEST_F(EventTest, StaticTriggerIgnoresStaticColliders) {
    Zone();
    Box("Wall", Vec3{0, 5, 0}, Vec3{1});
    Steps(5);
    EXPECT_TRUE(zoneLog.empty());
}

}  // namespace
}  // namespace engine::test
