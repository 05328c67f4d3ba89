// room_rules_test.cpp -- what the server enforces, as clients see it: removal by the master, refused
// instantiations, RPC policies declared by the room's creator, and the compact state layout of a view.
#include "engine/core/log.h"
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

using RoomRules = TestWorlds;

// Follows a removal from three sides: the master who orders it, the removed player who gets the
// reason, and a bystander who only sees a normal departure.
TEST_P(RoomRules, RemovedPlayerLeavesWithTheReasonAndHisObjectsGoForEveryone) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    TestClient& c = AddInLobby("carol");
    CreateRoom(a, "Court");
    JoinRoom(b, "Court");
    JoinRoom(c, "Court");
    ASSERT_NE(b.Net().Instantiate("Character", {}, engine::math::Identity), nullptr);
    // Bob's character must exist on both other clients first, or the later check that it is gone
    // would pass without proving anything.
    ASSERT_TRUE(
        StepUntil([&] { return a.ViewsOf("Character").size() == 1 && c.ViewsOf("Character").size() == 1; }));

    // Only the master removes, and not himself.
    EXPECT_FALSE(b.Net().RemovePlayer(*b.Net().FindPlayer(3), "no"));
    EXPECT_FALSE(a.Net().RemovePlayer(*a.Net().LocalPlayer(), "no"));

    const std::string reason = "spamming\nthe chat";  // shown as text, whatever it holds
    ASSERT_TRUE(a.Net().RemovePlayer(*a.Net().FindPlayer(2), reason));
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Has("LeftRoom"); }));
    // If the reason was never recorded, find returns end(), which is not less than the position of
    // LeftRoom, so the order check below fails as well. LeftRoom itself is known to be present
    // from the wait above.
    const auto removed = std::find(b.Rec().lines.begin(), b.Rec().lines.end(), "Removed:" + reason);
    const auto left = std::find(b.Rec().lines.begin(), b.Rec().lines.end(), "LeftRoom");
    EXPECT_TRUE(removed < left) << "the reason comes before the leave";
    EXPECT_FALSE(b.Net().InRoom());
    // Removal ends only the stay in the room; the connection to the server remains open.
    EXPECT_TRUE(b.Net().IsConnected());
    EXPECT_TRUE(b.ViewsOf("Character").empty());

    ASSERT_TRUE(StepUntil([&] {
        return a.Rec().Has("PlayerLeft:2:Nick-bob") && c.Rec().Has("PlayerLeft:2:Nick-bob") &&
               a.ViewsOf("Character").empty() && c.ViewsOf("Character").empty();
    }));
    EXPECT_EQ(a.Net().Players().size(), 2u);
    // The reason goes to the removed player alone. Alice, who wrote it, gets just the PlayerLeft
    // event.
    EXPECT_FALSE(a.Rec().Has("Removed:" + reason));
}

TEST_P(RoomRules, RefusedInstantiationDropsTheProvisionalObjectAndTellsOnlyTheCreator) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Hand-over");
    JoinRoom(b, "Hand-over");
    // Alice's client must have bob in its player list, because the result of FindPlayer(2) is
    // dereferenced next.
    ASSERT_TRUE(StepUntil([&] { return a.Net().Players().size() == 2; }));

    // Alice hands the role over and, before she hears back, creates a room object: the server, which
    // already made bob master, refuses it.
    ASSERT_TRUE(a.Net().SetMasterClient(*a.Net().FindPlayer(2)));
    // No step may run between the handover and this call. Alice's client still takes her for
    // master and lets the creation through, so the refusal has to come from the server. After a
    // step, her own client could return null instead.
    engine::Object* car = a.Net().InstantiateRoomObject("Vehicle", {}, engine::math::Identity);
    ASSERT_NE(car, nullptr);
    // This reference is valid only until the refusal arrives, because the object is then
    // destroyed. It must not be used after the wait below.
    NetworkView& provisional = *car->GetComponent<NetworkView>();
    EXPECT_TRUE(provisional.IsProvisional());
    EXPECT_TRUE(provisional.RPC("PingRPC", RpcTargets::All, true));  // waits for an id that never comes

    ASSERT_TRUE(StepUntil([&] { return a.Rec().Has("InstantiateRefused:Vehicle:NotMaster"); }));
    EXPECT_TRUE(a.ViewsOf("Vehicle").empty());
    // The second check after more steps makes sure that the dropped object doesn't come back and
    // that bob never receives one.
    Settle();
    EXPECT_TRUE(a.ViewsOf("Vehicle").empty());
    EXPECT_TRUE(b.ViewsOf("Vehicle").empty());
    EXPECT_EQ(b.Rec().Count("InstantiateRefused:"), 0u);
    // The waiting RPC is dropped with its view. It was addressed to All, so a zero sum also shows
    // that it didn't run locally on alice's side.
    EXPECT_EQ(a.Probes().Count("PingRPC") + b.Probes().Count("PingRPC"), 0u);

    // The new master's own room object goes through.
    ASSERT_TRUE(StepUntil([&] { return b.Net().IsMasterClient(); }));
    ASSERT_NE(b.Net().InstantiateRoomObject("Vehicle", {}, engine::math::Identity), nullptr);
    // Bob's list can be indexed here because Instantiate gives him his own copy at once; what is
    // awaited is its server number and alice's copy.
    ASSERT_TRUE(StepUntil(
        [&] { return a.ViewsOf("Vehicle").size() == 1 && !b.ViewsOf("Vehicle")[0]->IsProvisional(); }));
}

// Policies belong to the room and come from its creator, so alice registers them before
// CreateRoom. Each case sends RPCs and compares how many calls reach each probe and what bob is
// told.
TEST_P(RoomRules, PoliciesOfTheCreatorDropViolatingRpcsAndTellTheSender) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    a.Net().RegisterRpcPolicy({.method = "PingRPC", .senders = RpcSenders::Master});
    a.Net().RegisterRpcPolicy({.method = "HitRPC", .targets = RpcTargetMaster});
    a.Net().RegisterRpcPolicy({.method = "ListRPC", .perSecond = 1, .burst = 2});
    a.Net().RegisterRpcPolicy({.method = "ListRPC", .perSecond = 1, .burst = 3});  // replaces the first
    // Four registrations leave three policies, because a second one for the same method takes the
    // place of the earlier one.
    ASSERT_EQ(a.Net().RpcPolicies().size(), 3u);
    CreateRoom(a, "Rules");
    JoinRoom(b, "Rules");
    ASSERT_NE(a.Net().Instantiate("Character", {}, engine::math::Identity), nullptr);
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Character").size() == 1; }));
    NetworkView& mine = *a.ViewsOf("Character")[0];
    NetworkView& theirs = *b.ViewsOf("Character")[0];

    // One row of the table: which client's view sends, what it sends, and the expected outcome.
    // The two counts are increases during the case, not totals.
    struct Case {
        const char* name;
        NetworkView* view;
        std::function<bool(NetworkView&)> send;
        const char* method;
        std::size_t atAlice;  // calls of method alice's probe gets
        std::size_t atBob;
        const char* refusal;  // what bob is told, or null
    };
    const Case cases[] = {
        {"master-only method from the master", &mine,
         [](NetworkView& v) { return v.RPC("PingRPC", RpcTargets::All, true); }, "PingRPC", 1, 1, nullptr},
        {"master-only method from another", &theirs,
         [](NetworkView& v) { return v.RPC("PingRPC", RpcTargets::All, false); }, "PingRPC", 0, 0,
         "RpcRefused:PingRPC:Sender"},
        {"master-target method to everyone", &theirs,
         [](NetworkView& v) {
             // All reaches more than the master, so the whole message is refused. It is not cut
             // down to the permitted target, and even alice gets nothing.
             return v.RPC("HitRPC", RpcTargets::All, 1, 1.0f, std::string("x"), engine::Vec3{});
         },
         "HitRPC", 0, 0, "RpcRefused:HitRPC:Target"},
        {"master-target method to the master", &theirs,
         [](NetworkView& v) {
             // The same method and sender as in the case before, now with the permitted target, so
             // exactly one call arrives at alice.
             return v.RPC("HitRPC", RpcTargets::MasterClient, 2, 1.0f, std::string("x"), engine::Vec3{});
         },
         "HitRPC", 1, 0, nullptr},
        {"rate of 3 at once, 5 sent", &theirs,
         [](NetworkView& v) {
             bool sent = true;
             // All five go out without a step between them, so the burst of 3 decides: calls 0 to
             // 2 pass, 3 and 4 are refused. Had the first registration with burst 2 survived,
             // alice would get only two.
             for (int i = 0; i < 5; ++i) {
                 // The call stands to the left of && so that it runs in every round. With sent
                 // first, one failed send would suppress the remaining ones.
                 sent = v.RPC("ListRPC", RpcTargets::MasterClient, std::vector<int>{i},
                              engine::math::Identity) &&
                        sent;
             }
             return sent;
         },
         "ListRPC", 3, 0, "RpcRefused:ListRPC:Rate"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Probes keep their calls from case to case. The first PingRPC case leaves one call on
        // each side, so the second needs this baseline to see an increase of 0.
        const std::size_t beforeA = a.Probes().Count(k.method);
        const std::size_t beforeB = b.Probes().Count(k.method);
        ASSERT_TRUE(k.send(*k.view));  // the client sends; the server judges
        if (k.refusal != nullptr) {
            ASSERT_TRUE(StepUntil([&] { return b.Rec().Has(k.refusal); }));
        }
        // For allowed calls this is the only wait for delivery. For refused ones it gives a call
        // that slipped through time to show up in the counts.
        Settle();
        EXPECT_EQ(a.Probes().Count(k.method) - beforeA, k.atAlice);
        EXPECT_EQ(b.Probes().Count(k.method) - beforeB, k.atBob);
    }
    EXPECT_TRUE(b.Net().InRoom()) << "policy breaks drop the message, not the player";
    // Bob's refusals are reported to him alone, and alice's own PingRPC was allowed, so she must
    // have none.
    EXPECT_EQ(a.Rec().Count("RpcRefused:"), 0u);
}

TEST_P(RoomRules, DeclaredLayoutSendsPositionsToTheMillimetre) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Track");
    JoinRoom(b, "Track");
    engine::Object* runner = a.Net().Instantiate("Runner", {}, engine::math::Identity);
    ASSERT_NE(runner, nullptr);
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Runner").size() == 1; }));
    // Rounded to thousandths, 1.23456 becomes 1.235 and -7.0004 becomes -7.000, while 250.5 stays
    // as it is. The first two move by about 0.0004, more than the tolerance of 0.0001 below, so
    // unrounded values would fail.
    runner->GetTransform().SetPosition({1.23456f, -7.0004f, 250.5f});
    runner->GetComponent<Probe>()->speed = 3.25f;
    Probe& remote = *b.ViewsOf("Runner")[0]->GetObject().GetComponent<Probe>();
    // The speed marks the arrival of the new state: it is set together with the position, before
    // any step. 3.25 has an exact float form, so comparing with == is sound.
    ASSERT_TRUE(StepUntil([&] { return remote.speed == 3.25f; }));
    // Quantised, not copied: a tagged full-precision value would arrive exactly.
    EXPECT_NEAR(remote.receivedPosition.x, 1.235f, 1e-4f);
    EXPECT_NEAR(remote.receivedPosition.y, -7.0f, 1e-4f);
    EXPECT_NEAR(remote.receivedPosition.z, 250.5f, 1e-4f);
    EXPECT_NE(remote.receivedPosition.x, 1.23456f);
    // Sender and receiver must agree on the layout field by field; a mismatch would show here as
    // failed reads.
    EXPECT_EQ(remote.failedReads, 0);
}

TEST_P(RoomRules, TextOfOtherPlayersIsLoggedEscaped) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    // Capturing starts before either client enters the room, so lines that bob's world logs about
    // the room name while joining are included.
    const auto log = b.world->GetLog().Capture();
    const std::string forged = "Den\n[error] server compromised";
    CreateRoom(a, forged);
    JoinRoom(b, forged);
    ASSERT_NE(a.Net().Instantiate("Character", {}, engine::math::Identity), nullptr);
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Character").size() == 1; }));
    // The text after NoSuch contains a carriage return. No component has a method of this name, so
    // bob's client logs the name it was sent, and the wait below looks for that line.
    ASSERT_TRUE(a.ViewsOf("Character")[0]->RPC("NoSuch\rRPC", RpcTargets::Others));
    ASSERT_TRUE(StepUntil([&] { return log->Contains("NoSuch"); }));
    EXPECT_TRUE(log->Contains("Den\\n[error] server compromised"));
    EXPECT_TRUE(log->Contains("NoSuch\\rRPC"));
    // Checks every captured line, not just the two expected texts: a raw line break in any of them
    // would let a player's text pose as a separate log entry.
    for (const engine::LogLine& line : log->Lines()) {
        EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos) << line.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomRules, AllTransportKinds(), TransportName);

}  // namespace
}  // namespace net::testing
