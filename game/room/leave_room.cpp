// leave_room.cpp -- the leave question and its keys.
#include "game/room/leave_room.h"

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/ui_system.h"
#include "game/core/ui_kit.h"
#include "game/room/game_engine.h"
#include "game/startup/localization.h"

namespace game {

using namespace ui_kit;
namespace eui = engine::ui;

// Asks before the room is left and turns the answer into a call to the game engine. The Leave
// button and Escape both end in Ask, which shows the window; Yes, No, Enter and a second Escape
// end in Answer, which hides it and, on yes, leaves. Whether the window is active is the single
// record of an open question. BuildLeaveControls creates the widgets and connects them to one
// LeaveConfirm.
void LeaveConfirm::Ask() {
    if (engine::Object* d = dialog.Get()) {
        d->SetActive(true);
    }
}

bool LeaveConfirm::Asking() const {
    const engine::Object* d = dialog.Get();
    return d != nullptr && d->ActiveSelf();
}

void LeaveConfirm::Answer(bool yes) {
    if (engine::Object* d = dialog.Get()) {
        // Hidden before the room is left, and hidden even when the game engine is gone, so no
        // answer leaves the question standing.
        d->SetActive(false);
    }
    if (!yes) {
        return;
    }
    if (GameEngine* engine = gameEngine.Get()) {
        GetWorld().GetLog().Info("Leaving the room at the player's request");
        engine->LeaveRoom();
    }
}

void LeaveConfirm::OnFrame() {
    engine::World& world = GetWorld();
    const engine::Input& input = engine::GetInput(world);
    const bool fieldHadKeys = m_fieldHadKeys;
    // Focus is sampled each frame but acted on one frame late: if a field had it in frame 10 and
    // Escape drops it in frame 11, the value kept from frame 10 still makes frame 11 return here
    // instead of opening the question.
    m_fieldHadKeys = eui::GetUi(world).Focused() != nullptr;
    if (fieldHadKeys) {
        return;
    }
    if (Asking()) {
        if (input.GetKeyDown(engine::Key::Return)) {
            Answer(true);
        } else if (input.GetKeyDown(engine::Key::Escape)) {
            Answer(false);
        }
        // Returning here keeps the Escape that just closed the question from reaching the check
        // below and opening it again.
        return;
    }
    if (input.GetKeyDown(engine::Key::Escape)) {
        Ask();
    }
}

LeaveConfirm& BuildLeaveControls(engine::World& world, engine::Object& canvas, GameEngine& engine) {
    Object& root = world.CreateObject("LeaveDialog");
    // Above the room's windows and the on-screen controls, under the connection overlay.
    root.AddComponent<eui::Canvas>().SetSortOrder(900);
    // The window dims and takes every press while it asks; the root stays active to hear Escape.
    Object& window = Overlay(root, "Window", Palette::Dim);
    Object& box = Panel(window, "Box", Centre, {0.0f, 0.0f}, {560.0f, 230.0f}, Palette::Window);
    Label(box, "Title", {"room.leave_title", "LEAVE THE ROOM?"}, Top, {0.0f, -28.0f}, {520.0f, 44.0f}, 28.0f,
          eui::TextAnchor::MiddleCenter);
    Label(box, "Message", {"room.leave_question", "Do you want to leave this room?"}, Centre, {0.0f, 10.0f},
          {520.0f, 40.0f}, 20.0f, eui::TextAnchor::MiddleCenter);
    eui::Button& yes =
        Button(box, "Yes", {"room.leave_yes", "Leave"}, Bottom, {-130.0f, 28.0f}, {220.0f, 52.0f});
    eui::Button& no = Button(box, "No", {"room.leave_no", "Stay"}, Bottom, {130.0f, 28.0f}, {220.0f, 52.0f});

    auto& confirm = root.AddComponent<LeaveConfirm>();
    confirm.gameEngine = engine::Ref<GameEngine>(engine);
    confirm.dialog = engine::ObjectRef(window);
    window.SetActive(false);
    OnClick(yes, confirm, [](LeaveConfirm& c) { c.Answer(true); });
    OnClick(no, confirm, [](LeaveConfirm& c) { c.Answer(false); });

    // In the right-hand column under the room's buttons; the wallet sits left of Respawn.
    eui::Button& leave = Button(canvas, "LeaveButton", {"room.leave", "Leave"}, TopRight, {-16.0f, -272.0f},
                                {150.0f, 46.0f}, {}, 18.0f);
    OnClick(leave, confirm, [](LeaveConfirm& c) { c.Ask(); });
    if (UsesTranslation(world.Language())) {
        auto& localizer = root.AddComponent<SceneLocalizer>();
        // The labels are gathered from root, so this has to come after they are created.
        for (auto& [key, text] : TranslatedLabels(root)) {
            localizer.localizationEntries.push_back({key, text});
        }
    }
    return confirm;
}

}  // namespace game
