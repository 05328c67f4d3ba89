// game_engine_test.cpp -- the game controller, room log, respawn label and name tags on a real map scene
// in an offline room (the room server runs in the world's process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/ui/gui.h"
#include "game/character/health_manager.h"
#include "game/character/ragdoll.h"
#include "game/character/weapon_manager.h"
#include "game/room/character_template.h"
#include "game/room/nick_label.h"
#include "game/room/player_manager.h"
#include "game/room/players_rules.h"
#include "game/room/respawn_timer.h"
#include "game/room/spawn_point.h"
#include "tests/game/room/room_world.h"

namespace game::test {
namespace {

// Drives the room's controller, log, chat and name tags by direct calls and reads the outcome from
// log lines, widgets, network views and drawn GUI commands. Tests build their own worlds, so
// settings, characters and log lines do not leak between them. Most call something like Respawn or
// TypeChat, step a few frames so that the offline room can deliver its messages, and then look.
// Stored settings have to be written before the map scene loads. This count skips destroyed
// characters that still have a view, so it shows a missing or doubled spawn.
std::size_t Characters(engine::World& world) {
    std::size_t n = 0;
    for (net::NetworkView* v : net::GetNetwork(world).Views()) {
        n += v->ResourceName() == "Character" && !v->GetObject().IsDestroyed() ? 1 : 0;
    }
    return n;
}

/// Ends an edit of the chat line the way the keyboard's done key does.
void TypeChat(GameEngine& engine, const std::string& text) {
    engine.chatButton->SetActive(true);  // single-player rooms hide the chat
    engine::ui::InputField& field = *engine.chatInput.Get();
    // The edit has to be open before EndEdit can end it.
    field.ActivateInputField();
    field.SetText(text);
    // Done is the reason that sends the line; a field that merely loses the focus is cleared
    // instead.
    field.EndEdit(engine::ui::EndEditReason::Done);
}

TEST(RoomLog, KeepsSevenLinesHoweverManyArriveInOneFrameAndDropsThemAfterThreeSeconds) {
    auto world = MakeRoomWorld("log");
    LogTextManager& log = LogOf(*world);
    // One line too many and five too many. The second round also relies on the first having left
    // the log empty.
    for (const int count : {8, 12}) {
        SCOPED_TRACE(count);
        for (int i = 1; i <= count; ++i) {
            // No step comes between the messages, so the limit has to hold within a single frame.
            log.DisplayMessage("line " + std::to_string(i), "", "", "", true, true);
        }
        world->Step(Frame);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 7u);
        // The oldest lines go first: of 12 lines, 6 to 12 remain.
        EXPECT_EQ(lines.front(), "line " + std::to_string(count - 6));
        EXPECT_EQ(lines.back(), "line " + std::to_string(count));
        // About 174 frames on top of the one above make roughly 2.92 seconds, just short of the
        // three a line lives. The 12 or so frames that follow carry it past them.
        world->StepFrames(static_cast<int>(2.9f / Frame), Frame);
        EXPECT_EQ(log.Lines().size(), 7u);
        world->StepFrames(static_cast<int>(0.2f / Frame), Frame);
        EXPECT_TRUE(log.Lines().empty());
    }
}

/// WCAG's relative luminance of a colour.
double Luminance(engine::Color c) {
    // The channels are gamma-encoded, so each is made linear before it is weighted; values up to
    // 0.04045 lie on the curve's straight part. The weights add up to 1, so white gives 1 and
    // black 0.
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

TEST(RoomLog, EveryLineLiesOnABackdropThatKeepsItReadableOnTheBrightestSky) {
    auto world = MakeRoomWorld("backdrop");
    LogTextManager& log = LogOf(*world);
    for (const char* line : {"[Server]: alice joined", "alice: hello", "bob: hi"}) {
        log.DisplayMessage(line, "", "", "", true, true);
    }
    world->Step(Frame);
    engine::Object& stack = *world->FindByPath("RoomCanvas/Log");
    int lines = 0;
    for (engine::Transform* child : stack.GetTransform().Children()) {
        const engine::Object& line = child->GetObject();
        const auto* text = line.GetComponent<engine::ui::Text>();
        ASSERT_NE(text, nullptr);
        SCOPED_TRACE(text->GetText());
        ++lines;
        // Both rects are taken in canvas coordinates, so a line and its ancestors can be compared
        // directly.
        const engine::ui::Rect at = engine::ui::CanvasRectOf(line);
        // What lies under the line's rect, from the canvas down to the line itself, laid over a white sky.
        std::vector<const engine::Object*> under;
        // Walks up from the line but inserts at the front, so the list runs from the outermost
        // object to the line. The blending below needs that order, because a parent is painted
        // beneath its children.
        for (const engine::Transform* t = &line.GetTransform(); t != nullptr; t = t->Parent()) {
            under.insert(under.begin(), &t->GetObject());
        }
        engine::Color behind{1.0f, 1.0f, 1.0f, 1.0f};
        for (const engine::Object* o : under) {
            const auto* image = o->GetComponent<engine::ui::Image>();
            // An object without an image, or with one that is switched off, paints nothing and
            // must not count as backdrop.
            if (image == nullptr || !image->Enabled() || !o->ActiveInHierarchy()) {
                continue;
            }
            const engine::ui::Rect r = engine::ui::CanvasRectOf(*o);
            const engine::ui::Rect both = r.Intersect(at);
            // The overlap may fall short of the line's own area by one square unit, which leaves
            // room for rounding.
            if (both.width * both.height < at.width * at.height - 1.0f) {
                continue;  // covers only part of the line
            }
            const engine::Color c = image->GetColor();
            // Ordinary alpha blending, one layer over the result so far: black at an alpha of 0.6
            // over white leaves 0.4 in each channel.
            behind = {behind.r + (c.r - behind.r) * c.a, behind.g + (c.g - behind.g) * c.a,
                      behind.b + (c.b - behind.b) * c.a, 1.0f};
        }
        // The 0.05 belongs to the WCAG contrast ratio, which runs from 1 for equal colours to 21
        // for black on white.
        const double a = Luminance(text->GetColor()) + 0.05;
        const double b = Luminance(behind) + 0.05;
        // The brighter value is divided by the darker, so light and dark text are judged alike.
        // 4.5 is the WCAG minimum (level AA) for text of normal size.
        EXPECT_GE(std::max(a, b) / std::min(a, b), 4.5)
            << "the line's text on " << behind.r << "," << behind.g << "," << behind.b;
    }
    // Without this count the test would pass on a log that has no lines at all.
    EXPECT_EQ(lines, 3);
}

TEST(RoomLog, CutsLongPlayerLinesButNeverSystemLines) {
    auto world = MakeRoomWorld("cuts");
    LogTextManager& log = LogOf(*world);
    // 80 characters are 16 more than the 64 at which a player's line is cut.
    const std::string eighty(80, 'b');
    // The last argument decides: false cuts the message, true leaves it whole. Only the message
    // itself is cut, so the prefix stays and the closing colour tag still follows the dots.
    log.DisplayMessage(eighty, "[Server]: ", "<color=#FF4040>", "</color>", true, false);
    log.DisplayMessage(eighty, "[Server]: ", "", "", true, true);
    // Exactly 64 characters still fit and must get no dots.
    log.DisplayMessage(std::string(64, 'c'), "", "", "", true, false);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[Server]: <color=#FF4040>" + std::string(64, 'b') + "...</color>");
    EXPECT_EQ(lines[1], "[Server]: " + eighty);
    EXPECT_EQ(lines[2], std::string(64, 'c'));
}

TEST(GameEngine, AppliesTheDisplaySettingsWithDefaultsForMissingKeys) {
    struct Case {
        const char* name;
        int drawDistance;  // -1: key missing
        int showFps;       // -1: key missing
        float farPlane;
        bool fpsShown;
    };
    const Case cases[] = {
        {"both missing", -1, -1, 1800.0f, false},
        {"near and fps on", 5, 1, 500.0f, true},
        {"zero reads as the default", 0, 0, 1800.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a world and profile of its own, so that a key stored by one case is not
        // found by the next.
        auto world = MakeMapWorld(c.name);
        // A value of -1 leaves the key unwritten, which is not the same as storing 0. Both have to
        // end at the default of 1800, while a stored 5 gives 500.
        if (c.drawDistance >= 0) {
            world->GetPrefs().SetInt("draw_distance", c.drawDistance);
        }
        if (c.showFps >= 0) {
            world->GetPrefs().SetInt("show_fps", c.showFps);
        }
        net::NetworkClient& net = net::GetNetwork(*world);
        net.SetOfflineMode(true);
        net.CreateRoom("settings");
        world->StepFrames(3, Frame);
        // The settings are stored by now, since they are applied as the map scene comes up.
        world->Scenes().LoadScene(1);
        world->StepFrames(2, Frame);
        EXPECT_FLOAT_EQ(engine::Camera::Main(*world)->FarClipPlane(), c.farPlane);
        EXPECT_EQ(world->FindByPath("RoomCanvas/FPS")->ActiveSelf(), c.fpsShown);
    }
}

TEST(GameEngine, AMapSceneWithoutAConnectionGoesBackToTheMenu) {
    auto world = MakeMapWorld("alone");
    // No room was created or joined, so the controller has nothing to play in and must return to
    // scene 0 without leaving a character behind.
    world->Scenes().LoadScene(2);
    world->StepFrames(3, Frame);
    EXPECT_EQ(world->Scenes().ActiveSceneIndex(), 0);
    EXPECT_EQ(Characters(*world), 0u);
}

TEST(GameEngine, TheConnectionOverlaySpeaksThePlayersLanguage) {
    struct Case {
        engine::SystemLanguage language;
        const char* reconnecting;
        const char* shutDown;
    };
    const Case cases[] = {
        {engine::SystemLanguage::English, "Reconnecting...", "The server was shut down. Back to the menu..."},
        {engine::SystemLanguage::Ukrainian, "Переподключение...", "Сервер был выключен. Возврат в меню..."},
    };
    for (const Case& c : cases) {
        auto world = MakeRoomWorld("overlay", 1, c.language);
        GameEngine& engine = EngineOf(*world);
        // Gives the overlay's text, or an empty string while it is missing or hidden, so comparing
        // with \"\" checks that it is gone.
        const auto shown = [&] {
            engine::Object* overlay = engine.connectionOverlay.Get();
            return overlay != nullptr && overlay->ActiveSelf() ? overlay->GetTransform()
                                                                     .Find("Box/Text")
                                                                     ->GetObject()
                                                                     .GetComponent<engine::ui::Text>()
                                                                     ->GetText()
                                                               : std::string();
        };
        // The handlers are called directly and no frame is stepped, so the overlay has to change
        // within each call.
        engine.OnConnectionLost(net::DisconnectReason::Timeout);
        EXPECT_EQ(shown(), c.reconnecting);
        engine.OnConnectionResumed();
        EXPECT_EQ(shown(), "");
        engine.OnDisconnected(net::DisconnectReason::ServerShutdown);
        EXPECT_EQ(shown(), c.shutDown);
    }
}

TEST(GameEngine, SpawnsAndRespawnsNearASpawnPointAtItsHeightWithFullHealth) {
    auto world = MakeRoomWorld("solo");
    GameEngine& engine = EngineOf(*world);
    const SpawnRegistry& registry = GetSpawnRegistry(*world);
    ASSERT_FALSE(registry.spawnPoint.empty());
    // Near means within the spawn point's radius on the ground plane and at the same height. The
    // height is compared separately, so a spot inside the circle but above or below it fails; the
    // small margins absorb rounding.
    auto nearSpawn = [&](engine::Vec3 at) {
        return std::any_of(registry.spawnPoint.begin(), registry.spawnPoint.end(), [&](const auto& p) {
            const engine::Vec3 s = p->GetTransform().Position();
            return glm::length(engine::Vec2{at.x - s.x, at.z - s.z}) <= p->SpawnSpace + 1e-3f &&
                   std::abs(at.y - s.y) < 1e-3f;
        });
    };
    // Several rounds, because each respawn may pick another point or another spot around it.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        PlayerManager* before = engine.Player();
        ASSERT_NE(before, nullptr);
        before->healthManager->UpdateHealth(0.0f);  // dead
        engine.Respawn();
        PlayerManager* after = engine.Player();
        ASSERT_NE(after, nullptr);
        // A respawn makes a new character instead of reviving the dead one, so pointers into the
        // old one must not be kept.
        EXPECT_NE(after, before);
        // The controller's own record of the spawn spot: the character may have started to fall since.
        EXPECT_TRUE(nearSpawn(after->GetTransform().Position()));
        EXPECT_FLOAT_EQ(after->healthManager->m_Health, 100.0f);
        world->StepFrames(3, Frame);
        // After a few frames the old character has to be gone from the views as well, leaving
        // exactly one.
        EXPECT_EQ(Characters(*world), 1u);
        const auto lines = LogOf(*world).Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[Server]: <color=cyan>solo</color> is respawned");
    }
}

TEST(GameEngine, DeathHidesTheControlsAndEmptiesTheBarUntilTheRespawn) {
    auto world = MakeRoomWorld("fighter");
    GameEngine& engine = EngineOf(*world);
    world->StepFrames(3, Frame);
    const WeaponManager* weapons = world->FindObjectOfType<WeaponManager>(true);
    ASSERT_NE(weapons, nullptr);
    engine::ui::Image* bar = weapons->m_HealthBar.Get();
    ASSERT_NE(bar, nullptr);
    HealthManager* health = engine.Player()->healthManager.Get();
    // The character's health writes straight into the HUD's own bar, so a change shows without a
    // frame in between: 40 of 100 fills 0.4.
    EXPECT_EQ(health->healthBar.Get(), bar);
    health->UpdateHealth(40.0f);
    EXPECT_FLOAT_EQ(bar->FillAmount(), 0.4f);
    // The controls must be visible first, or finding them hidden after the death would prove
    // nothing.
    ASSERT_TRUE(weapons->interactUI->ActiveSelf());

    // Zero health is death, and its effects on the bar, the controls and the ragdoll are all due
    // before the call returns.
    health->UpdateHealth(0.0f);
    EXPECT_FLOAT_EQ(bar->FillAmount(), 0.0f);
    EXPECT_FALSE(weapons->interactUI->ActiveSelf());
    EXPECT_FALSE(weapons->aimUI->ActiveSelf());
    EXPECT_TRUE(health->m_Ragdoll->IsEnabled());
    EXPECT_FALSE(engine.PlayerAlive());

    engine.Respawn();
    world->StepFrames(3, Frame);
    EXPECT_TRUE(engine.PlayerAlive());
    EXPECT_FLOAT_EQ(bar->FillAmount(), 1.0f);
    EXPECT_TRUE(weapons->interactUI->ActiveSelf());
    // The new character has its own health manager, which must be tied to the same bar again;
    // otherwise the bar would stop following the player's health.
    EXPECT_EQ(engine.Player()->healthManager->healthBar.Get(), bar);
}

TEST(GameEngine, LinesNameTheStoredNicknameBeforeTheLobbyHasSetOneWithoutItsMarkup) {
    auto world = MakeMapWorld("stored");
    // With the network nickname empty, the name has to come from the stored preference.
    net::GetNetwork(*world).SetNickname("");
    // The tags must be stripped from the stored name, so the log line shows plain Ranger inside
    // its own colour tag.
    world->GetPrefs().SetString("nickname", "<i>Ranger</i>");
    net::NetworkClient& net = net::GetNetwork(*world);
    net.SetOfflineMode(true);
    net.CreateRoom("solo");
    world->StepFrames(3, Frame);
    world->Scenes().LoadScene(3);
    world->StepFrames(3, Frame);
    EngineOf(*world).Respawn();
    world->StepFrames(3, Frame);
    ASSERT_FALSE(LogOf(*world).Lines().empty());
    EXPECT_EQ(LogOf(*world).Lines().back(), "[Server]: <color=cyan>Ranger</color> is respawned");
}

TEST(GameEngine, RespawnWithoutACharacterChangesNothing) {
    auto world = MakeRoomWorld("seated");
    GameEngine& engine = EngineOf(*world);
    ASSERT_NE(engine.Player(), nullptr);
    // As while seated in a vehicle that refused the exit: the character is gone.
    net::GetNetwork(*world).Destroy(engine.Player()->GetObject());
    world->StepFrames(3, Frame);
    ASSERT_EQ(engine.Player(), nullptr);
    // Lines from joining the room may still be in the log, so it is compared with this copy and
    // not with an empty one.
    const auto before = LogOf(*world).Lines();
    engine.Respawn();
    world->StepFrames(3, Frame);
    EXPECT_EQ(Characters(*world), 0u);
    EXPECT_EQ(LogOf(*world).Lines(), before);
}

TEST(RespawnTimer, CountsTwoThenOneThenHidesAndHidesAtOnceWhileDead) {
    auto world = MakeRoomWorld("timer");
    GameEngine& engine = EngineOf(*world);
    engine::Object& label = *world->FindByPath("RoomCanvas/RespawnLabel");
    auto text = [&] { return label.GetComponent<engine::ui::Text>()->GetText(); };
    // Showing the label starts its countdown, and the first text is there before a frame has run.
    label.SetActive(true);
    EXPECT_EQ(text(), "00:02");
    // Slightly more than a second, so that rounding of the frame times cannot leave the count just
    // short of the change. The next 60 frames bring the total to about 2.05 seconds, past the end.
    world->StepFrames(static_cast<int>(1.05f / Frame), Frame);
    EXPECT_EQ(text(), "00:01");
    EXPECT_TRUE(label.ActiveSelf());
    world->StepFrames(static_cast<int>(1.0f / Frame), Frame);
    EXPECT_FALSE(label.ActiveSelf());

    engine.Player()->healthManager->UpdateHealth(0.0f);
    label.SetActive(true);
    // Activating the label while the player is dead is undone within the call itself, with no step
    // in between.
    EXPECT_FALSE(label.ActiveSelf());
}

TEST(Chat, SendsTheStrippedLineAfterTheNamePrefixAndKeepsALineOfOnlyMarkup) {
    auto world = MakeRoomWorld("<b>talker</b>");
    GameEngine& engine = EngineOf(*world);
    // Nothing is left of this line once its tags are stripped, so it is not sent, and the field
    // keeps what was typed.
    TypeChat(engine, "<b></b>");
    world->StepFrames(3, Frame);
    EXPECT_TRUE(LogOf(*world).Lines().empty());
    EXPECT_EQ(engine.chatInput->GetText(), "<b></b>");

    TypeChat(engine, "<color=red>hello</color>");
    world->StepFrames(3, Frame);
    EXPECT_EQ(engine.chatInput->GetText(), "");
    ASSERT_EQ(LogOf(*world).Lines().size(), 1u);
    // Tags are stripped from both the nickname and the message; the colour around the name is the
    // chat's own.
    EXPECT_EQ(LogOf(*world).Lines()[0], "<color=#57D957>talker:</color> hello");
}

TEST(Chat, AMutedPlayerSeesTheNoticeAndSendsNothing) {
    auto world = MakeRoomWorld("muted");
    GameEngine& engine = EngineOf(*world);
    // Set directly on the rules object, in place of a mute by the room's owner.
    engine.playersRules->ChatAccess = false;
    TypeChat(engine, "anyone?");
    world->StepFrames(3, Frame);
    ASSERT_EQ(LogOf(*world).Lines().size(), 1u);
    EXPECT_EQ(LogOf(*world).Lines()[0],
              "[Server]: <color=#FF4040>You have been muted by server owner</color>");
    // The muted line is dropped from the field, unlike a line of only markup, which stays there.
    EXPECT_EQ(engine.chatInput->GetText(), "");
}

TEST(Chat, AnEditEndedOtherwiseThanDoneClearsTheLineAndSendsNothing) {
    auto world = MakeRoomWorld("cancel");
    GameEngine& engine = EngineOf(*world);
    engine.chatButton->SetActive(true);
    engine::ui::InputField& field = *engine.chatInput.Get();
    field.ActivateInputField();
    field.TypeText("not sent");
    // Losing the focus ends the edit without sending, so a half-typed line does not reach the
    // room.
    field.EndEdit(engine::ui::EndEditReason::Deselect);
    world->StepFrames(3, Frame);
    EXPECT_TRUE(LogOf(*world).Lines().empty());
    EXPECT_EQ(field.GetText(), "");
}

TEST(KickMeRPC, TheMasterAnnouncesOnlyTheKnownReason) {
    auto world = MakeRoomWorld("master");
    GameEngine& engine = EngineOf(*world);
    net::NetworkClient& net = net::GetNetwork(*world);
    net::MessageInfo info;
    // The message is made to look sent by the local player, who is the master of this offline
    // room.
    info.senderActor = net.LocalActorNumber();
    info.sender = net.LocalPlayer();
    // A reason outside the known ones gives no line at all, so text chosen by a sender, markup
    // included, does not get into the log.
    engine.KickMeRPC("flying <b>bold</b>", info);
    world->StepFrames(3, Frame);
    EXPECT_TRUE(LogOf(*world).Lines().empty());
    engine.KickMeRPC("speedhack", info);
    world->StepFrames(3, Frame);
    ASSERT_EQ(LogOf(*world).Lines().size(), 1u);
    EXPECT_EQ(LogOf(*world).Lines()[0],
              "[Anticheat]: <color=#FF4040>master</color> was kicked for using speedhack");
}

// Places one tag straight ahead of the main camera and looks for what it draws. The tag starts as
// a living player's at half health, so a test only changes the one condition it is about.
class NameTag : public ::testing::Test {
protected:
    void SetUp() override {
        world = MakeRoomWorld("tags");
        engine::Camera* camera = engine::Camera::Main(*world);
        ASSERT_NE(camera, nullptr);
        // The camera's place and direction are read once; distances stay right only while the
        // camera does not move during a test.
        eye = camera->GetTransform().Position();
        forward = camera->GetTransform().Forward();
        engine::Object& o = world->CreateObject("Tagged");
        tag = &o.AddComponent<NickLabel>();
        tag->labelText = "far away";
        tag->collisionMasks = NameTagMask;
        tag->healthAmount = 0.5f;
    }
    /// The name box drawn this frame with the tag at distance d in front of the camera, or null.
    const engine::ui::GuiCommand* DrawAt(float d) {
        // The tag draws at its position plus correctionPos, so subtracting that offset puts the
        // drawn point itself at distance d.
        tag->GetTransform().SetPosition(eye + forward * d - tag->correctionPos);
        world->Step(Frame);
        for (const auto& c : engine::ui::GetGui(*world).Commands()) {
            if (c.kind == engine::ui::GuiCommand::Kind::Box && c.text == tag->labelText) {
                // The pointer leads into the GUI's own command list, so it has to be read before
                // the next frame is drawn.
                return &c;
            }
        }
        return nullptr;
    }
    std::unique_ptr<engine::World> world;
    engine::Vec3 eye{0.0f};
    engine::Vec3 forward{0.0f};
    NickLabel* tag = nullptr;
};

TEST_F(NameTag, FadesPastThirtyMetresAndHidesPastThirtyFive) {
    const auto* nearBox = DrawAt(10.0f);
    ASSERT_NE(nearBox, nullptr);
    EXPECT_FLOAT_EQ(nearBox->tint.a, 1.0f);
    // The tint fades evenly from 1 at 30 metres to 0 at 35, so halfway, at 32.5, it is 0.5.
    const auto* half = DrawAt(32.5f);
    ASSERT_NE(half, nullptr);
    EXPECT_NEAR(half->tint.a, 0.5f, 1e-3f);
    EXPECT_EQ(DrawAt(35.1f), nullptr);
}

TEST_F(NameTag, ShowsHalfHealthAsAHalfBarInTheMiddleColour) {
    ASSERT_NE(DrawAt(10.0f), nullptr);
    const auto& commands = engine::ui::GetGui(*world).Commands();
    ASSERT_GE(commands.size(), 3u);
    // The indices rest on the order of drawing: the bar's frame is command 1 and its fill command
    // 2. Anything drawn ahead of the tag would shift them.
    const auto& frame = commands[1];
    const auto& fill = commands[2];
    // The frame keeps 2 pixels on each side, hence the 4: a frame 104 wide leaves 100 inside, and
    // half health fills 50.
    EXPECT_NEAR(fill.rect.width, (frame.rect.width - 4.0f) * 0.5f, 1e-3f);
    EXPECT_NEAR(fill.tint.r, 0.5f, 1e-3f);
    EXPECT_NEAR(fill.tint.g, 0.5f, 1e-3f);
}

TEST_F(NameTag, IsHiddenWhileItsPlayerLiesDeadButNotOverASeat) {
    tag->healthAmount = 0.0f;
    EXPECT_EQ(DrawAt(10.0f), nullptr);
    // With the health still at zero, only this flag brings the tag back.
    tag->isPlayer = false;  // a vehicle seat's tag has no health
    EXPECT_NE(DrawAt(10.0f), nullptr);
}

TEST_F(NameTag, IsHiddenBehindAWallAndWhenTheInterfaceIsOff) {
    engine::Object& wall = world->CreateObject("Wall");
    // Halfway to the tag, which DrawAt puts at 10.
    wall.GetTransform().SetPosition(eye + forward * 5.0f);
    wall.AddComponent<engine::BoxCollider>().SetSize({20.0f, 20.0f, 0.5f});
    // Turns the broad 20 by 20 face towards the camera, whichever way it looks, so the line of
    // sight cannot pass beside the wall.
    wall.GetTransform().LookAt(eye);
    // Lets the physics take in the new collider before the tag's line of sight is tested.
    world->Step(Frame);
    EXPECT_EQ(DrawAt(10.0f), nullptr);
    // A character's body part in the way is no wall.
    wall.SetLayer(HitboxLayer);
    EXPECT_NE(DrawAt(10.0f), nullptr);
    world->Destroy(wall);
    world->Step(Frame);
    EXPECT_NE(DrawAt(10.0f), nullptr);
    // Nothing stands in the way any more, so only the switched-off interface can hide the tag now.
    EngineOf(*world).GUI(false);
    EXPECT_EQ(DrawAt(10.0f), nullptr);
}

}  // namespace
}  // namespace game::test
