// room_objects_test.cpp -- network objects: instantiation for the creator and for late joiners, destruction,
// player and room objects when players leave, ownership takeover and transfer back to the room.
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

using Objects = TestWorlds;

// Instantiate hands back a usable object before the server has answered. Its view starts with a
// provisional id and keeps the same address when the server's number replaces it, so the pointer
// taken here serves the whole test.
TEST_P(Objects, CreatorGetsItsObjectAtOnceAndTheServerNumbersItLater) {
    TestClient& a = AddInLobby("alice");
    CreateRoom(a, "Spawn");
    engine::Object* obj =
        a.Net().Instantiate("Character", {1, 2, 3}, engine::math::Identity, 0, {std::int32_t{5}, "red"});
    ASSERT_NE(obj, nullptr);
    NetworkView* view = obj->GetComponent<NetworkView>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsProvisional());
    // Two id ranges meet at FirstProvisionalViewId: provisional ids lie at or above it, and
    // numbers from the server lie from FirstInstantiatedViewId up to just below it. The checks
    // after the wait test the other side of this border.
    EXPECT_GE(view->ViewId(), NetworkClient::FirstProvisionalViewId);
    EXPECT_TRUE(view->IsMine());
    EXPECT_EQ(view->OwnerActorNr(), 1);
    EXPECT_EQ(view->CreatorActorNr(), 1);
    EXPECT_EQ(view->InstantiationData(), (ValueArray{std::int32_t{5}, "red"}));
    EXPECT_EQ(obj->GetTransform().Position(), engine::Vec3(1, 2, 3));
    // The template's components saw their owner from their own creation on.
    EXPECT_TRUE(obj->GetComponent<Probe>()->createdAsMine);
    EXPECT_EQ(obj->GetComponent<Probe>()->ownerAtCreate, 1);

    // An RPC sent before the number arrives goes out once it does.
    ASSERT_TRUE(view->RPC("PingRPC", RpcTargets::All, true));
    ASSERT_TRUE(StepUntil([&] { return !view->IsProvisional(); }));
    EXPECT_GE(view->ViewId(), FirstInstantiatedViewId);
    EXPECT_LT(view->ViewId(), NetworkClient::FirstProvisionalViewId);
    // The lookup by the new number must give the very same view, which shows that the object was
    // renumbered in place and not replaced.
    EXPECT_EQ(a.View(view->ViewId()), view);
    // RpcTargets::All includes the sender, so alice's own probe gets the call. Waiting for exactly
    // one call also makes calls[0] below valid, and its view id must be the server's number, not
    // the provisional one used at sending.
    ASSERT_TRUE(StepUntil([&] { return a.Probes().Count("PingRPC") == 1; }));
    EXPECT_EQ(a.Probes().calls[0].viewId, view->ViewId());
    EXPECT_EQ(a.ViewsOf("Character").size(), 1u);  // the server's echo built no second copy

    // Unknown templates and room objects by a non-master are refused here.
    EXPECT_EQ(a.Net().Instantiate("NoSuchThing", {}, engine::math::Identity), nullptr);
    TestClient& b = AddInLobby("bob");
    JoinRoom(b, "Spawn");
    // Bob joined second, so alice is still master and his client returns null at once, with no
    // provisional object made.
    EXPECT_EQ(b.Net().InstantiateRoomObject("Prop", {}, engine::math::Identity), nullptr);
}

TEST_P(Objects, LateJoinerGetsBufferedObjectsWithDataAndOwnersMinusDestroyedOnes) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Town");
    JoinRoom(b, "Town");
    // Actor numbers follow the order of entry: alice is 1, bob 2. Bob's number is therefore what
    // carol must later see as the owner of this object.
    engine::Object* hero =
        b.Net().Instantiate("Character", {1, 0, 0}, engine::math::Identity, 0, {std::int32_t{2}});
    engine::Object* prop = a.Net().InstantiateRoomObject("Prop", {0, 0, 5}, engine::math::Euler(0, 90, 0), 0,
                                                         {std::int32_t{3}, std::int32_t{7}, std::int32_t{2}});
    engine::Object* doomed = a.Net().Instantiate("Character", {9, 0, 0}, engine::math::Identity);
    ASSERT_TRUE(hero && prop && doomed);
    // No step runs between creating and destroying this object, so Destroy has to cope with a view
    // that still has its provisional id.
    ASSERT_TRUE(a.Net().Destroy(*doomed));
    // Carol must join only after the server has handled both creations and the destroy. Otherwise
    // she could receive these as live events, and the test would not show what a late joiner is
    // given.
    Settle();
    EXPECT_TRUE(a.ViewsOf("Character").size() == 1);

    TestClient& c = AddInLobby("carol");
    JoinRoom(c, "Town");
    ASSERT_TRUE(
        StepUntil([&] { return c.ViewsOf("Character").size() == 1 && c.ViewsOf("Prop").size() == 1; }));
    // The wait above ends as soon as the counts match. These extra steps give a wrongly kept third
    // object time to appear before the count is checked again.
    Settle();
    ASSERT_EQ(c.ViewsOf("Character").size(), 1u);  // the destroyed one is not rebuilt

    NetworkView* cHero = c.ViewsOf("Character")[0];
    // A view id means the same object on every client. The comparison works because bob's copy got
    // its final number during the Settle before carol joined.
    EXPECT_EQ(cHero->ViewId(), hero->GetComponent<NetworkView>()->ViewId());
    EXPECT_EQ(cHero->OwnerActorNr(), 2);
    ASSERT_NE(cHero->Owner(), nullptr);
    EXPECT_EQ(cHero->Owner()->nickname, "Nick-bob");
    EXPECT_EQ(cHero->InstantiationData(), ValueArray{std::int32_t{2}});
    EXPECT_FALSE(cHero->IsMine());
    EXPECT_FALSE(cHero->GetObject().GetComponent<Probe>()->createdAsMine);
    EXPECT_EQ(cHero->GetObject().GetTransform().Position(), engine::Vec3(1, 0, 0));

    NetworkView* cProp = c.ViewsOf("Prop")[0];
    EXPECT_TRUE(cProp->IsRoomObject());
    // A room object has owner number 0 and no owning player, yet it still records who created it:
    // alice, actor 1.
    EXPECT_EQ(cProp->OwnerActorNr(), 0);
    EXPECT_EQ(cProp->Owner(), nullptr);
    EXPECT_EQ(cProp->CreatorActorNr(), 1);
    EXPECT_EQ(cProp->InstantiationData(), (ValueArray{std::int32_t{3}, std::int32_t{7}, std::int32_t{2}}));
    EXPECT_EQ(cProp->GetObject().Tag(), "Props");
    // The angle is compared with a tolerance because it is turned into a rotation and back, which
    // can cost a little float precision.
    EXPECT_NEAR(cProp->GetObject().GetTransform().EulerAngles().y, 90.0f, 0.01f);

    // Remote destroys remove the local copies.
    ASSERT_TRUE(a.Net().Destroy(*prop));
    ASSERT_TRUE(StepUntil([&] { return c.ViewsOf("Prop").empty() && b.ViewsOf("Prop").empty(); }));
}

TEST_P(Objects, DestroyIsForTheOwnerOrTheMasterForRoomObjects) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Rules");
    JoinRoom(b, "Rules");
    engine::Object* prop = a.Net().InstantiateRoomObject("Prop", {}, engine::math::Identity);
    engine::Object* hero = a.Net().Instantiate("Character", {}, engine::math::Identity);
    ASSERT_TRUE(prop && hero);
    ASSERT_TRUE(
        StepUntil([&] { return b.ViewsOf("Prop").size() == 1 && b.ViewsOf("Character").size() == 1; }));

    EXPECT_FALSE(b.Net().Destroy(b.ViewsOf("Prop")[0]->GetObject()));       // room object, not master
    EXPECT_FALSE(b.Net().Destroy(b.ViewsOf("Character")[0]->GetObject()));  // somebody else's
    // A refused destroy must have no delayed effect either, so the counts are taken only after
    // messages have had time to travel.
    Settle();
    EXPECT_EQ(a.ViewsOf("Prop").size(), 1u);
    EXPECT_EQ(b.ViewsOf("Character").size(), 1u);

    // The master removes what it may of a player's objects: the room objects created for him.
    engine::Object* bHero = b.Net().Instantiate("Character", {}, engine::math::Identity);
    ASSERT_NE(bHero, nullptr);
    // Alice must know bob's character before her bulk destroy. Only then does its survival show
    // that it was spared, and not merely unknown to her.
    ASSERT_TRUE(StepUntil([&] { return a.ViewsOf("Character").size() == 2; }));
    EXPECT_EQ(b.Net().DestroyPlayerObjects(2), 0);  // not the master
    // Alice is actor 1, so the two are her own character and the prop she created for the room.
    // Bob's call above gives 0 although he passes his own number and owns a character.
    EXPECT_EQ(a.Net().DestroyPlayerObjects(1), 2);
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Prop").empty() && b.ViewsOf("Character").size() == 1; }));
    EXPECT_EQ(b.ViewsOf("Character")[0]->OwnerActorNr(), 2);
}

TEST_P(Objects, PlayerObjectsGoWithTheirPlayerRoomObjectsStay) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    TestClient& c = AddInLobby("carol");
    CreateRoom(a, "Stay");
    JoinRoom(b, "Stay");
    JoinRoom(c, "Stay");
    ASSERT_NE(b.Net().Instantiate("Character", {}, engine::math::Identity), nullptr);
    ASSERT_NE(a.Net().InstantiateRoomObject("Prop", {}, engine::math::Identity), nullptr);
    ASSERT_NE(a.Net().Instantiate("Character", {}, engine::math::Identity), nullptr);
    ASSERT_TRUE(
        StepUntil([&] { return c.ViewsOf("Character").size() == 2 && c.ViewsOf("Prop").size() == 1; }));

    ASSERT_TRUE(b.Net().LeaveRoom());
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Has("LeftRoom"); }));
    // One more step separates the LeftRoom callback from the view checks, so they don't require
    // the copies to be gone while the callback runs.
    Step();
    EXPECT_TRUE(b.ViewsOf("Character").empty());  // the leaver's own copies are gone too
    EXPECT_TRUE(b.ViewsOf("Prop").empty());
    // Each remaining client must lose exactly bob's character. The owner check tells the two
    // characters apart, since a count of 1 would also fit if alice's had been removed by mistake.
    for (TestClient* t : {&a, &c}) {
        SCOPED_TRACE(t->name);
        ASSERT_TRUE(StepUntil([&] { return t->ViewsOf("Character").size() == 1; }));
        EXPECT_EQ(t->ViewsOf("Character")[0]->OwnerActorNr(), 1);
        EXPECT_EQ(t->ViewsOf("Prop").size(), 1u);
    }

    // The master goes: his character goes with him, the room's prop stays and the new master controls it.
    ASSERT_TRUE(a.Net().LeaveRoom());
    // Carol is the last player left, so the master role can only pass to her. Both conditions are
    // awaited together because the object removal and the role change need not show in the same
    // step.
    ASSERT_TRUE(StepUntil([&] { return c.ViewsOf("Character").empty() && c.Net().IsMasterClient(); }));
    ASSERT_EQ(c.ViewsOf("Prop").size(), 1u);
    // The prop has no owner, so IsMine follows the master role: it becomes true for carol without
    // any ownership transfer.
    EXPECT_TRUE(c.ViewsOf("Prop")[0]->IsMine());
}

TEST_P(Objects, TakeoverFlipsIsMineAndTransferBackGivesTheViewToTheRoom) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Garage");
    JoinRoom(b, "Garage");
    engine::Object* car = a.Net().InstantiateRoomObject("Vehicle", {}, engine::math::Identity);
    engine::Object* hero = a.Net().Instantiate("Character", {}, engine::math::Identity);
    ASSERT_TRUE(car && hero);
    NetworkView& aCar = *car->GetComponent<NetworkView>();
    EXPECT_EQ(aCar.GetOwnershipOption(), OwnershipOption::Takeover);
    ASSERT_TRUE(
        StepUntil([&] { return b.ViewsOf("Vehicle").size() == 1 && b.ViewsOf("Character").size() == 1; }));
    // Both references are held through two ownership changes. That works because a change of owner
    // updates the existing view and doesn't rebuild the object.
    NetworkView& bCar = *b.ViewsOf("Vehicle")[0];
    EXPECT_EQ(bCar.GetOwnershipOption(), OwnershipOption::Takeover);
    EXPECT_TRUE(aCar.IsMine());
    EXPECT_FALSE(bCar.IsMine());

    // A character's view has fixed ownership: a request is refused.
    EXPECT_FALSE(b.ViewsOf("Character")[0]->RequestOwnership());

    ASSERT_TRUE(bCar.RequestOwnership());
    // A true result from RequestOwnership doesn't mean that the owner has changed yet. The new
    // number is awaited on both clients before IsMine is compared.
    ASSERT_TRUE(StepUntil([&] { return bCar.OwnerActorNr() == 2 && aCar.OwnerActorNr() == 2; }));
    EXPECT_TRUE(bCar.IsMine());
    EXPECT_FALSE(aCar.IsMine());
    EXPECT_EQ(bCar.Owner()->actorNumber, 2);
    // The recorded text gives the old and new owner numbers, so 0->2 reads as from the room to
    // bob. Both clients must report the change, not only the one who asked.
    ASSERT_TRUE(StepUntil(
        [&] { return a.Rec().Has("Ownership:Vehicle:0->2") && b.Rec().Has("Ownership:Vehicle:0->2"); }));

    EXPECT_FALSE(b.ViewsOf("Character")[0]->TransferOwnership(2));  // not bob's to give
    // Target 0 stands for the room, not for a player. Bob may give the car away because he owns it
    // at this point.
    ASSERT_TRUE(bCar.TransferOwnership(0));
    ASSERT_TRUE(StepUntil([&] { return bCar.OwnerActorNr() == 0 && aCar.OwnerActorNr() == 0; }));
    // Alice gets control back as master, not as owner: the owner number is 0 on both sides, and
    // Owner() is null.
    EXPECT_TRUE(aCar.IsMine());
    EXPECT_FALSE(bCar.IsMine());
    EXPECT_EQ(bCar.Owner(), nullptr);
    ASSERT_TRUE(StepUntil(
        [&] { return a.Rec().Has("Ownership:Vehicle:2->0") && b.Rec().Has("Ownership:Vehicle:2->0"); }));
}

// Each test above runs once for every transport kind, so none may rely on the timing of a
// particular one. That is why results are awaited with StepUntil or Settle.
INSTANTIATE_TEST_SUITE_P(Transports, Objects, AllTransportKinds(), TransportName);

}  // namespace
}  // namespace net::testing
