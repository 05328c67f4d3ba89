// nick_label.cpp -- name tag drawing, its fade and occlusion, and the voice state look-up.
#include "game/room/nick_label.h"

#include <algorithm>
#include <cmath>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/ui/ui_system.h"
#include "game/room/game_engine.h"
#include "game/startup/localization.h"
#include "net/client/network_client.h"

namespace game {

// Draws a name tag at an object's position through the GUI, and for players a health bar, a chat
// bubble and a voice marker. Enabling a player's label starts a routine that waits for the voice
// state; OnFrame then turns that state into the marker's opacity and runs the bubble's timer down.
// OnGui reads these values after dropping labels that are too far, outside the view angle or
// hidden behind colliders. Until the voice state is found, the player simply counts as silent.
void NickLabel::OnCreate() {
    engine::World& world = GetWorld();
    // The fill takes its colour from the tint alone; the frame behind it stays dark.
    healthSkin.background = {1.0f, 1.0f, 1.0f, 1.0f};
    healthSkin.border = {0.0f, 0.0f, 0.0f, 0.0f};
    guiCamera = engine::Ref<engine::Camera>(engine::Camera::Main(world));
    nickSkin.fontSize = static_cast<float>(world.ClassState<engine::Screen>().height / 35);
    gameEngine = engine::Ref<GameEngine>(FindGameEngine(world));
}

void NickLabel::OnEnable() {
    if (isPlayer) {
        m_lookup = StartRoutine(FindVoiceState());
    }
}

void NickLabel::OnDisable() {
    if (m_lookup != 0) {
        StopRoutine(m_lookup);
        m_lookup = 0;
    }
}

engine::Routine NickLabel::FindVoiceState() {
    while (!gameEngine) {
        gameEngine = engine::Ref<GameEngine>(FindGameEngine(GetWorld()));
        if (gameEngine) {
            break;
        }
        co_await engine::NextFrame();
    }
    while (!voicePlayer || !voicePlayer->IsTracking()) {
        co_await engine::NextFrame();
    }
    // The engine and voice references are read again on every pass because a frame goes by between
    // passes; if either is gone, the routine ends. A missing manager or an unknown player only
    // means another try next frame.
    while (!_state) {
        const GameEngine* engine = gameEngine.Get();
        const kit::voice::PlayerVoice* voice = voicePlayer.Get();
        if (engine == nullptr || voice == nullptr) {
            co_return;
        }
        if (const kit::voice::VoiceManager* manager = engine->voiceManager.Get()) {
            _state = manager->FindPlayer(voice->PlayerId());
        }
        co_await engine::NextFrame();
    }
}

void NickLabel::SetChatBubble(const std::string& message) {
    bubbleMessage = message;
    bubbleTimer = 5.0f;
}

bool NickLabel::IsSpeaking() const {
    return _state && !_state.IsLocal() && _state.IsSpeaking();
}

bool NickLabel::OwnerAway() const {
    if (ownerActor == 0) {
        return false;
    }
    const net::RoomPlayer* owner = net::GetNetwork(GetWorld()).FindPlayer(ownerActor);
    return owner != nullptr && owner->isAway;
}

void NickLabel::OnFrame() {
    if (!isPlayer) {
        return;
    }
    const engine::Time& time = GetWorld().GetTime();
    if (IsSpeaking()) {
        // Rises at once, falls by at most 1 per second, and stays at 0.5 or above while speech
        // lasts. An amplitude of 0.03 gives 0.6, so after a peak of 1 the marker takes 0.4 seconds
        // to settle there.
        _intensity = std::max(std::clamp(_state.Amplitude() * 20.0f, 0.5f, 1.0f),
                              _intensity - time.UnscaledDeltaTime());
    } else {
        _intensity = 0.0f;
    }
    if (bubbleTimer > 0.0f) {
        bubbleTimer -= time.DeltaTime();
    }
}

void NickLabel::OnGui() {
    engine::World& world = GetWorld();
    const engine::Camera* camera = guiCamera.Get();
    const GameEngine* engine = gameEngine.Get();
    if (camera == nullptr || engine == nullptr || !engine->GUIenabled) {
        // Looked up again whenever drawing is skipped here, so a label whose camera is gone picks
        // up the current main camera for the next call.
        guiCamera = engine::Ref<engine::Camera>(engine::Camera::Main(world));
        return;
    }
    if (isPlayer && healthAmount <= 0.0f) {
        return;  // a dead player's body names nobody
    }
    const engine::Vec3 anchor = GetTransform().Position() + correctionPos;
    const engine::Vec3 eye = camera->GetTransform().Position();
    const engine::Vec3 toAnchor = anchor - eye;
    const float d = glm::length(toAnchor);
    if (d > hideDistance) {
        return;
    }
    if (d > 0.0f) {
        const float cosine = glm::dot(camera->GetTransform().Forward(), toAnchor / d);
        // Rounding can push the cosine just past 1, where acos yields NaN; the clamp prevents
        // that.
        const float angle = glm::degrees(std::acos(std::clamp(cosine, -1.0f, 1.0f)));
        if (angle > maxViewAngle) {
            return;
        }
    }
    if (collisionMasks != 0) {
        engine::QueryFilter filter;
        filter.layerMask = collisionMasks;
        filter.triggers = engine::QueryTriggerInteraction::Ignore;
        if (engine::GetPhysics(world).Linecast(eye, anchor, filter)) {
            return;
        }
    }
    engine::ui::Gui& gui = engine::ui::GetGui(world);
    const bool away = OwnerAway();
    // This can't divide by zero: if both distances are equal, a d beyond fadeDistance has already
    // returned above. With a fade from 20 to 30, d = 25 gives 0.5, and 0.25 once halved for an
    // away owner.
    float alpha = d > fadeDistance ? 1.0f - (d - fadeDistance) / (hideDistance - fadeDistance) : 1.0f;
    if (away) {
        alpha *= 0.5f;
    }
    gui.SetColor({1.0f, 1.0f, 1.0f, alpha});
    const std::string text = away ? labelText + " " + Translated(world, "room.away", "(away)") : labelText;
    const engine::Vec3 screen = camera->WorldToScreenPoint(anchor);
    const float x = screen.x;
    // Screen y counts up from the bottom, GUI y down from the top: at a height of 1080, 800
    // becomes 280.
    const float y = static_cast<float>(camera->PixelHeight()) - screen.y;

    const engine::Vec2 size = gui.CalcSize(nickSkin, text);
    const float h = size.y;
    const float w = std::max(size.x, 4.0f * h);
    gui.Box({x - w / 2.0f, y - h - 5.0f, w, h}, text, nickSkin);
    if (isPlayer) {
        // The bar sits above the name: with y = 300 and h = 20 it spans 265 to 275 and the name
        // 275 to 295.
        gui.Box({x - w / 2.0f, y - 2.0f * h + 5.0f, w, h / 2.0f}, "", nickSkin);
        if (healthAmount > 0.0f) {
            const float amount = std::clamp(healthAmount, 0.0f, 1.0f);
            gui.SetColor({engine::math::Lerp(healthLow.r, healthFull.r, amount),
                          engine::math::Lerp(healthLow.g, healthFull.g, amount),
                          engine::math::Lerp(healthLow.b, healthFull.b, amount),
                          engine::math::Lerp(healthLow.a, healthFull.a, amount)});
            // Inset by 2 on each side, so half health in an 80-wide bar fills 38 of 76.
            gui.Box({x - w / 2.0f + 2.0f, y - 2.0f * h + 7.0f, (w - 4.0f) * amount, h / 2.0f - 4.0f}, "",
                    healthSkin);
        }
        const engine::ui::Rect square{x - 48.0f, y - 224.0f, 96.0f, 96.0f};
        if (bubbleTimer > 0.0f) {
            gui.SetColor({1.0f, 1.0f, 1.0f, 1.0f});
            engine::ui::GuiStyle bubble = nickSkin;
            bubble.wordWrap = true;
            gui.Label(square, bubbleMessage, bubble);
        }
        if (!voiceSprite.empty() && IsSpeaking()) {
            gui.SetColor({1.0f, 1.0f, 1.0f, _intensity});
            const engine::ui::TextureId texture = engine::ui::GetUi(world).FindSprite(voiceSprite);
            if (texture != 0) {
                gui.DrawTexture(square, texture);
            } else {
                gui.Box(square, "((o))", nickSkin);
            }
        }
    }
    // The colour is GUI state that outlives this call; without the reset, whatever is drawn next
    // could take on this label's tint.
    gui.SetColor({1.0f, 1.0f, 1.0f, 1.0f});
}

}  // namespace game
