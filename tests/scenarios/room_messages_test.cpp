// room_messages_test.cpp -- RPC targets reaching typed handlers with the server-stamped sender, mismatched
// calls dropped, and the state stream relayed from the controller with wrong-typed messages rejected.
#include "engine/core/log.h"
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

// Starts each test with alice, bob and carol in one room as actors 1, 2 and 3, alice being master,
// and with one Character that alice controls and all three worlds hold. The pointers do not own
// the clients.
class ThreeInRoom : public TestWorlds {
protected:
    void SetUp() override {
        TestWorlds::SetUp();
        a = &AddInLobby("alice");
        b = &AddInLobby("bob");
        c = &AddInLobby("carol");
        CreateRoom(*a, "Rpc");
        JoinRoom(*b, "Rpc");
        JoinRoom(*c, "Rpc");
        ASSERT_TRUE(
            StepUntil([&] { return a->Net().Players().size() == 3 && b->Net().Players().size() == 3; }));
        // Each world's copy of alice's character.
        ASSERT_NE(a->Net().Instantiate("Character", {0, 1, 0}, engine::math::Identity), nullptr);
        // Waits for the replicas to appear and also for alice's own copy to stop being
        // provisional, so no test sends through a view still in that state.
        ASSERT_TRUE(StepUntil([&] {
            return a->ViewsOf("Character").size() == 1 && !a->ViewsOf("Character")[0]->IsProvisional() &&
                   b->ViewsOf("Character").size() == 1 && c->ViewsOf("Character").size() == 1;
        }));
    }
    // Takes the first Character without a check. This holds because SetUp waits until each world
    // has exactly one, so a test that adds or destroys Characters can't rely on it.
    NetworkView& Hero(TestClient& t) { return *t.ViewsOf("Character")[0]; }

    TestClient* a = nullptr;
    TestClient* b = nullptr;
    TestClient* c = nullptr;
};

TEST_P(ThreeInRoom, RpcTargetsReachTheirReceiversWithTheStampedSender) {
    // Two numberings meet here: from and receivers are indexes starting at 0, while toPlayer is an
    // actor number starting at 1. Carol is therefore index 2 as a receiver but actor 3 as a
    // target.
    struct Case {
        const char* name;
        int from;  // index into the clients
        std::optional<RpcTargets> target;
        int toPlayer;  // actor, when target is empty
        std::vector<int> receivers;
    };
    const Case cases[] = {
        {"all from alice", 0, RpcTargets::All, 0, {0, 1, 2}},
        {"others from alice", 0, RpcTargets::Others, 0, {1, 2}},
        {"master from bob", 1, RpcTargets::MasterClient, 0, {0}},
        {"master from the master", 0, RpcTargets::MasterClient, 0, {0}},
        {"carol from bob", 1, std::nullopt, 3, {2}},
        {"all buffered from carol", 2, RpcTargets::AllBuffered, 0, {0, 1, 2}},
    };
    TestClient* clients[] = {a, b, c};
    // Raised before each case, so the six cases send 11 to 16. A call left over from an earlier
    // case would then fail the argument comparison.
    int damage = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++damage;
        std::size_t before[3];
        for (int i = 0; i < 3; ++i) {
            // Probe calls pile up over the cases, so a delivery is judged by the rise from this
            // count, not by the total.
            before[i] = clients[i]->Probes().Count("HitRPC");
        }
        NetworkView& view = Hero(*clients[k.from]);
        const engine::Vec3 at{1.5f, 2.0f, -3.0f};
        // The broadcast form passes a string literal and the direct form a std::string. Both must
        // reach the handler as the same text.
        bool sent = k.target ? view.RPC("HitRPC", *k.target, damage, 0.5f, "rifle", at)
                             : view.RPC("HitRPC", *clients[k.from]->Net().FindPlayer(k.toPlayer), damage,
                                        0.5f, std::string("rifle"), at);
        ASSERT_TRUE(sent);
        ASSERT_TRUE(StepUntil([&] {
            for (int r : k.receivers) {
                if (clients[r]->Probes().Count("HitRPC") == before[r]) {
                    return false;
                }
            }
            return true;
        }));
        // The wait above ends as soon as the intended receivers have the call. Settling lets a
        // duplicate or a delivery to the wrong client show up in the exact counts below.
        Settle();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(clients[i]->name);
            const bool expected = std::find(k.receivers.begin(), k.receivers.end(), i) != k.receivers.end();
            ASSERT_EQ(clients[i]->Probes().Count("HitRPC"), before[i] + (expected ? 1 : 0));
            if (expected) {
                const ProbeCall& call = clients[i]->Probes().calls.back();
                EXPECT_EQ(call.sender, k.from + 1);  // actors 1, 2, 3 joined in order
                EXPECT_TRUE(call.senderKnown);
                EXPECT_EQ(call.viewId, Hero(*clients[i]).ViewId());
                // The first case, for example, must arrive as "11 0.5 rifle 1.5,2,-3", which
                // checks the order and value of all four parameters.
                EXPECT_EQ(call.args, fmt::format("{} 0.5 rifle 1.5,2,-3", damage));
            }
        }
    }

    // Arrays and quaternions convert too.
    ASSERT_TRUE(Hero(*b).RPC("ListRPC", RpcTargets::Others, std::vector<int>{4, 5}, engine::math::Identity));
    ASSERT_TRUE(
        StepUntil([&] { return a->Probes().Count("ListRPC") == 1 && c->Probes().Count("ListRPC") == 1; }));
    EXPECT_EQ(a->Probes().calls.back().args, "4 5 q1,0,0,0");
}

TEST_P(ThreeInRoom, MismatchedRpcsAreDroppedWithAWarning) {
    // Capturing starts on bob before anything is sent, because the mismatches are found where the
    // call is received. On alice's side RPC still returns true for them.
    auto capture = b->world->GetLog().Capture();
    NetworkView& view = Hero(*a);
    ASSERT_TRUE(
        view.RPC("HitRPC", RpcTargets::Others, 1.0f, 0.5f, "rifle", engine::Vec3{}));  // float for int
    ASSERT_TRUE(view.RPC("HitRPC", RpcTargets::Others, 1, 0.5f));                      // too few
    ASSERT_TRUE(view.RPC("PingRPC", RpcTargets::Others, 1));                           // int for bool
    ASSERT_TRUE(view.RPC("NoSuchRPC", RpcTargets::Others));
    ASSERT_TRUE(view.RPC("PingRPC", RpcTargets::Others, true));  // a good one after them still arrives
    // The valid call was sent last, so its arrival marks the point where the bad ones before it
    // have been handled, and the zero count for HitRPC can be trusted.
    ASSERT_TRUE(StepUntil([&] { return b->Probes().Count("PingRPC") == 1; }));
    EXPECT_EQ(b->Probes().Count("HitRPC"), 0u);
    EXPECT_EQ(b->Probes().calls.size(), 1u);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "parameter 0: expected Int, got Float"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "expected 4 parameters, got 2"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "parameter 0: expected Bool, got Int"));
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "NoSuchRPC"));
}

TEST_P(ThreeInRoom, StateStreamGoesFromTheControllerAndWrongTypesAreRejected) {
    NetworkView& mine = Hero(*a);
    EXPECT_EQ(a->Net().SerializationRate(), NetworkClient::DefaultSerializationRate);
    EXPECT_EQ(a->Net().SendRate(), NetworkClient::DefaultSendRate);
    Probe& writer = *mine.GetObject().GetComponent<Probe>();
    // Speed and position are changed after the Character was created at 0,1,0, so the values the
    // replicas read must have come through the state stream.
    writer.speed = 4.5f;
    mine.GetObject().GetTransform().SetPosition({7, 8, 9});
    for (TestClient* t : {b, c}) {
        SCOPED_TRACE(t->name);
        Probe& reader = *Hero(*t).GetObject().GetComponent<Probe>();
        ASSERT_TRUE(StepUntil([&] { return reader.receivedPosition == engine::Vec3(7, 8, 9); }));
        EXPECT_FLOAT_EQ(reader.speed, 4.5f);
        EXPECT_GT(Hero(*t).GetObject().GetComponent<Tail>()->reads, 0);
        // Tail reads after Probe from the same message, so a correct 42 shows that Probe consumed
        // exactly its own part.
        EXPECT_EQ(Hero(*t).GetObject().GetComponent<Tail>()->value, 42);
    }
    EXPECT_EQ(writer.reads, 0);  // the controller never reads its own state

    // A replica's own writes go nowhere: only the controller's stream is relayed.
    Probe& bReader = *Hero(*b).GetObject().GetComponent<Probe>();
    Hero(*c).GetObject().GetComponent<Probe>()->speed = 99.0f;
    // Gives carol's local 99 time to spread if it were going to. Bob must still hold the 4.5 that
    // came from alice.
    Settle();
    EXPECT_FLOAT_EQ(bReader.speed, 4.5f);

    // A string where a float belongs: the message is rejected and the next observer is not called.
    auto capture = b->world->GetLog().Capture();
    Tail& bTail = *Hero(*b).GetObject().GetComponent<Tail>();
    writer.writeWrongType = true;
    ASSERT_TRUE(StepUntil([&] { return bReader.failedReads > 0; }));
    // The counters are taken after one failure and compared after another, so at least one whole
    // rejected message lies between them. Tail's count standing still shows that reading stopped
    // at Probe.
    const int tailReads = bTail.reads;
    const int failed = bReader.failedReads;
    ASSERT_TRUE(StepUntil([&] { return bReader.failedReads > failed; }));
    EXPECT_EQ(bTail.reads, tailReads);
    // The rejected value is not stored: speed keeps the last good one.
    EXPECT_FLOAT_EQ(bReader.speed, 4.5f);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, "expected Float, got Text"));
}

INSTANTIATE_TEST_SUITE_P(Transports, ThreeInRoom, AllTransportKinds(), TransportName);

}  // namespace
}  // namespace net::testing
