// game_engine.cpp -- the room's game controller.
#include "game/room/game_engine.h"

#include "engine/core/world.h"
#include "engine/platform/permissions.h"
#include "engine/render/camera.h"
#include "game/character/scene_camera.h"
#include "game/core/captions.h"
#include "game/core/safe_name.h"
#include "game/core/ui_kit.h"
#include "game/room/character_template.h"
#include "game/room/log_text_manager.h"
#include "game/room/player_components.h"
#include "game/room/player_manager.h"
#include "game/room/players_rules.h"
#include "game/room/room_text.h"
#include "game/room/spawn_point.h"
#include "game/startup/ban_text.h"
#include "game/startup/client.h"
#include "game/startup/localization.h"
#include "game/startup/protected_store.h"
#include "game/startup/speed_hack_watch.h"
#include "net/client/network_view.h"
#include "net/protocol/room_model.h"

namespace game {

namespace {

// Runs the local player's side of a room: spawning and respawning the character, chat and server
// lines, connection notices and the way back to the menu. OnCreate checks the connection and
// registers the RPC, then OnStart spawns the character unless OnCreate already left for the menu.
// SpawnPlayer fills the player and health references that Respawn, PlayerAlive and OnCharacterDied
// rely on. Scene objects are held through references that may be empty, so each use looks them up
// and copes with null.
void SetShown(const engine::ObjectRef& object, bool shown) {
    if (engine::Object* o = object.Get()) {
        o->SetActive(shown);
    }
}

/// Another player's nickname as it may appear inside a line: its markup and invisible characters gone.
std::string Nick(const net::RoomPlayer& player) {
    return SafeName(player.nickname, MaxNickCharacters);
}

/// What the player reads when the connection to the room ended.
std::string DisconnectCauseText(engine::World& world, net::DisconnectReason cause) {
    switch (cause) {
        case net::DisconnectReason::ServerShutdown:
            return Translated(world, "room.lost.shutdown", "The server was shut down. Back to the menu...");
        // Losing the connection and failing to make one read the same to the player, so they share
        // a text.
        case net::DisconnectReason::Timeout:
        case net::DisconnectReason::ConnectFailed:
            return Translated(world, "room.lost.connection",
                              "The connection to the server was lost. Back to the menu...");
        case net::DisconnectReason::Replaced:
            return Translated(world, "room.lost.replaced",
                              "This account joined from another device. Back to the menu...");
        case net::DisconnectReason::Banned:
            return Translated(world, "room.lost.banned", "This account was banned. Back to the menu...");
        case net::DisconnectReason::Kicked:
            return Translated(world, "room.lost.kicked",
                              "An operator sent this account away. Back to the menu...");
        default:
            // Causes without a text of their own show their name, so a player's report still tells
            // them apart.
            return Translated(world, "room.lost.other", "Disconnected. Back to the menu...") + " (" +
                   net::ToString(cause) + ")";
    }
}

// What the server said of a ban or kick goes under the cause: the player learns why and until when.
std::string DisconnectText(engine::World& world, const net::client::DisconnectedEvent& ended) {
    std::string text = DisconnectCauseText(world, ended.cause);
    // Only bans and kicks carry the notice into the text. For other causes, or an empty notice,
    // the cause line stands alone.
    if (ended.notice.empty() ||
        (ended.cause != net::DisconnectReason::Banned && ended.cause != net::DisconnectReason::Kicked)) {
        return text;
    }
    // The reason is the operator's text: shown as plain text, never as markup.
    text += "\n" + Translated(world, "room.lost.reason", "Reason:") + " " + SafeName(ended.notice, 200);
    // Only a ban has an end time, and 0 stands for one that does not end.
    if (ended.cause == net::DisconnectReason::Banned) {
        text += "\n" + Translated(world, "room.lost.expires", "Expires:") + " " +
                (ended.banEndsAtUnix == 0 ? Translated(world, "room.lost.never", "never")
                                          : FormatBanEndTime(accounts::FormatUtc(ended.banEndsAtUnix)));
    }
    return text;
}

}  // namespace

// Shows or hides the connection overlay. An empty text leaves the label as it was, which is why
// hiding can pass an empty string.
void GameEngine::ShowConnection(bool shown, const std::string& text) {
    engine::Object* overlay = connectionOverlay.Get();
    if (overlay == nullptr) {
        return;
    }
    if (engine::Transform* label = overlay->GetTransform().Find("Box/Text")) {
        if (auto* t = label->GetObject().GetComponent<engine::ui::Text>(); t != nullptr && !text.empty()) {
            t->SetText(text);
        }
    }
    overlay->SetActive(shown);
}

// The drop may still be temporary: the overlay goes up, the character and room state stay, and
// OnConnectionResumed takes it down again.
void GameEngine::OnConnectionLost(net::DisconnectReason) {
    ShowConnection(true, Translated(GetWorld(), "room.reconnecting", "Reconnecting..."));
}

void GameEngine::OnConnectionResumed() {
    ShowConnection(false, {});
}

void GameEngine::OnDisconnected(net::DisconnectReason cause) {
    GetWorld().GetLog().Warning("GameEngine: disconnected in the room ({})", net::ToString(cause));
    // The notice is the network's record of this drop only when it is about the same cause.
    net::client::DisconnectedEvent ended = net::GetNetwork(GetWorld()).LastDisconnect();
    // A record with a different cause belongs to another drop. Starting from a fresh event keeps,
    // say, an old ban's reason out of a timeout message.
    if (ended.cause != cause) {
        ended = net::client::DisconnectedEvent(cause);
    }
    ShowConnection(true, DisconnectText(GetWorld(), ended));
    // The routine waits before loading the menu, so the player has time to read the notice.
    StartRoutine(BackToMenu());
}

void GameEngine::OnRoomPlaceLost() {
    ShowConnection(true, Translated(GetWorld(), "room.lost.place",
                                    "Back online, but the room was gone (the server may have restarted). "
                                    "Back to the menu..."));
}

void GameEngine::OnServerDraining(std::uint32_t secondsLeft) {
    if (m_drainCounting) {
        return;  // one countdown; the server's stop time does not move
    }
    m_drainCounting = true;
    StartRoutine(DrainCountdown(secondsLeft));
}

// Writes one countdown line to this client's log, with singular or plural wording chosen by the
// number.
void GameEngine::DrainLine(std::uint32_t secondsLeft) {
    ServerLine("<color=orange>" +
               CountText(GetWorld(), "room.drain", secondsLeft, "The server stops in {0} second",
                         "The server stops in {0} seconds") +
               "</color>");
}

engine::Routine GameEngine::DrainCountdown(std::uint32_t seconds) {
    // The first line, then every 30 s, then each of the last ten seconds' marks a player can act on.
    for (std::uint32_t left = seconds; left > 0; --left) {
        if (left == seconds || left % 30 == 0 || left == 10 || left <= 5) {
            DrainLine(left);
        }
        co_await engine::WaitSeconds(1.0);
    }
}

engine::Routine GameEngine::BackToMenu() {
    co_await engine::WaitSeconds(DisconnectNoticeSeconds);
    // Set before the load, as in OnCreate, so the controller is already marked as leaving when the
    // scene change begins.
    m_leftForMenu = true;
    GetWorld().Scenes().LoadScene(0);
}

// Takes the first name that is not empty: the network's, then the saved preference, then the
// account's. Whichever wins is cleaned and shortened like other players' names.
std::string GameEngine::LocalNick() const {
    std::string name = Network().Nickname();
    if (name.empty()) {
        // Single-player rooms start without the lobby, which is where the service learns the nickname.
        name = GetWorld().GetPrefs().GetString("nickname");
    }
    if (name.empty()) {
        // A first start that never opened the lobby: the account's display name.
        if (const Client* client = Client::Instance(GetWorld()); client != nullptr && client->HasNickname()) {
            name = *client->Nickname;
        }
    }
    return SafeName(name, MaxNickCharacters);
}

// Returns null when no object has the tag or the tagged object lacks the component, so callers
// must check.
GameEngine* FindGameEngine(engine::World& world) {
    engine::Object* object = world.FindWithTag("GameEngine");
    return object != nullptr ? object->GetComponent<GameEngine>() : nullptr;
}

void GameEngine::OnCreate() {
    engine::World& world = GetWorld();
    if (!isConnected()) {
        world.GetLog().Warning("GameEngine: not connected, back to the menu");
        // OnStart reads this flag. Without it, a character would be spawned for a room this client
        // is not in.
        m_leftForMenu = true;
        world.Scenes().LoadScene(0);
        return;
    }
    if (net::NetworkView* view = View()) {
        // The controller is part of the scene and not created through Instantiate, so it sets its
        // own view id, by which KickMeRPC calls find it.
        view->SetViewId(ViewId);
        view->RegisterRpc("KickMeRPC", *this, &GameEngine::KickMeRPC);
    }
    ApplySettings();
    GUIenabled = true;
    // Offline there is nobody to list or to chat with.
    if (Network().OfflineMode()) {
        SetShown(playerListButton, false);
        SetShown(chatButton, false);
    }
    // The callback holds a reference that can be checked, not a bare pointer, so a call arriving
    // after the controller is gone does nothing.
    const engine::Ref<GameEngine> self(*this);
    m_speedHack = engine::Ref<SpeedHackWatch>(GetObject().AddComponent<SpeedHackWatch>([self] {
        if (GameEngine* engine = self.Get()) {
            engine->OnSpeedHackDetected();
        }
    }));
    // The permission is read here once, so granting it later does not by itself bring the button
    // up.
    SetShown(voiceButton, engine::HasPermission(engine::Permission::Microphone));
}

void GameEngine::ApplySettings() {
    engine::World& world = GetWorld();
    const engine::Prefs& prefs = world.GetPrefs();
    // A missing key would give a far plane of 0, which breaks the projection: read it as the default.
    int drawDistance = prefs.GetInt("draw_distance", DefaultDrawDistance);
    if (drawDistance <= 0) {
        drawDistance = DefaultDrawDistance;
    }
    // The setting counts hundreds of metres: 5 gives a far plane of 500.
    const float viewDistance = static_cast<float>(drawDistance) * 100.0f;
    if (engine::Camera* camera = engine::Camera::Main(world)) {
        camera->SetFarClipPlane(viewDistance);
    }
    SetShown(FPS, prefs.GetInt("show_fps", 0) == 1);
}

void GameEngine::OnStart() {
    if (m_leftForMenu) {
        return;
    }
    engine::Vec3 position{0.0f};
    engine::Quat rotation = engine::math::Identity;
    GetSpawnPoint(GetWorld(), position, rotation);
    SpawnPlayer(position, rotation, false);
    if (engine::ui::InputField* field = chatInput.Get()) {
        ui_kit::Bind(*field, &engine::ui::InputField::OnEndEdit, *this,
                     [](GameEngine& engine, const std::string&) { engine.OnChatEndEdit(); });
    }
}

// Picks a random live spawn point and a random place around it. Both outputs are set on every
// path, falling back to the origin with no rotation when the scene has no points.
void GameEngine::GetSpawnPoint(engine::World& world, engine::Vec3& position, engine::Quat& rotation) {
    const SpawnRegistry& registry = GetSpawnRegistry(world);
    std::vector<const SpawnPoint*> points;
    for (const auto& ref : registry.spawnPoint) {
        // Entries whose spawn point no longer exists are left out, so the draw below is only among
        // live ones.
        if (const SpawnPoint* p = ref.Get()) {
            points.push_back(p);
        }
    }
    if (points.empty()) {
        world.GetLog().Warning("Doesn't have spawn point in scene");
        position = engine::Vec3{0.0f};
        rotation = engine::math::Identity;
        return;
    }
    const SpawnPoint& point =
        *points[static_cast<std::size_t>(world.Rng().Range(0, static_cast<int>(points.size())))];
    engine::Vec3 offset = world.Rng().InsideUnitSphere() * point.SpawnSpace;
    // Flattening the offset keeps the character at the spawn point's height, within SpawnSpace of
    // it horizontally.
    offset.y = 0.0f;
    position = point.GetTransform().Position() + offset;
    rotation = point.GetTransform().Rotation();
}

// Creates the networked character and connects it to camera, health and voice. With isExit true
// the camera keeps its current direction instead of turning to the character's.
void GameEngine::SpawnPlayer(engine::Vec3 coords, engine::Quat rotation, bool isExit) {
    engine::World& world = GetWorld();
    anticheat::ProtectedPrefs& store = GetProtectedPrefs(world);
    if (!store.HasKey("sel-skin")) {
        store.SetInt("sel-skin", 0);
    }
    const std::int32_t skin = store.GetInt("sel-skin", 0);
    // The skin number travels with the instantiation, so other clients receive it together with
    // the character.
    engine::Object* character = Network().Instantiate("Character", coords, rotation, 0, {net::ToValue(skin)});
    PlayerManager* manager = character != nullptr ? character->GetComponent<PlayerManager>() : nullptr;
    if (manager == nullptr) {
        world.GetLog().Warning("SpawnPlayer: the character could not be created");
        // Clearing both references keeps a failed spawn from leaving the previous character in
        // use.
        player = {};
        healthManager = {};
        return;
    }
    player = engine::Ref<PlayerManager>(*manager);
    PlayerComponents* components = character->GetComponent<PlayerComponents>();
    if (components == nullptr) {
        return;
    }
    SceneCamera* camera = sceneCamera.Get();
    if (CustomCharacterController* controller = components->characterController.Get(); controller && camera) {
        controller->playerCamera = engine::ObjectRef(camera->GetObject());
    }
    healthManager = components->healthManager;
    if (HealthManager* h = healthManager.Get()) {
        // The controller's own health value is applied to the new character, so a caller wanting
        // full health must set it first, as Respawn does.
        h->UpdateHealth(health);
    }
    if (camera != nullptr) {
        camera->SetTarget(character, components->cameraPivot.Get());
        camera->m_UpdateType = UpdateType::AfterFrame;
        camera->SetCameraMode(true, 3.0f);
        if (!isExit) {
            camera->SetRotation(character->GetTransform().Rotation());
        }
    }
    SetShown(respawnHint, false);
    // The character's voice player id is its owner's user id: this client's.
    if (const kit::voice::VoiceManager* voice = voiceManager.Get()) {
        _state = voice->FindPlayer(Network().UserId());
    }
    // Removes only the PlayerComponents component, not the character. It must come last, because
    // the controller, health manager and camera pivot are read from it above.
    world.Destroy(*components);
}

// Replaces the local character with a new one at full health. The exits run first because a seated
// player may have no character to replace until they have left the vehicle.
void GameEngine::Respawn() {
    ExitVehicle(true);
    PassengerExitVehicle(true);
    PlayerManager* manager = player.Get();
    if (manager == nullptr) {
        // Seated in a vehicle that refused the exit (or never spawned): there is nothing to replace, and a
        // second character must not appear beside the seated one.
        GetWorld().GetLog().Info("Respawn: no character to replace");
        return;
    }
    NetworkDestroy(manager->GetObject());
    player = {};
    healthManager = {};
    engine::Vec3 position{0.0f};
    engine::Quat rotation = engine::math::Identity;
    GetSpawnPoint(GetWorld(), position, rotation);
    // Must precede SpawnPlayer, which copies this value to the new character.
    health = 100.0f;
    SpawnPlayer(position, rotation, false);
    if (LogTextManager* log = logManager.Get()) {
        log->DisplayMessage("<color=cyan>" + LocalNick() + "</color> is respawned", RoomLines::ServerTag, "",
                            "", false, true);
    }
    SetShown(enterButtons, false);
    // Cleared only at the end, since the exit calls at the top do nothing without a selected
    // vehicle.
    selectedVehicle = {};
}

void GameEngine::ExitVehicle(bool forced) {
    // Does nothing without both a vehicle and a handler, so Respawn can call this and the
    // passenger version without knowing which seat is taken.
    if (selectedVehicle && exitVehicleHandler) {
        exitVehicleHandler(forced);
    }
}

void GameEngine::PassengerExitVehicle(bool forced) {
    if (selectedVehicle && passengerExitHandler) {
        passengerExitHandler(forced);
    }
}

void GameEngine::LeaveRoom() {
    Network().LeaveRoom(true);
}

void GameEngine::Exit() {
    GetWorld().Quit();
}

// The client reports itself to the master and then leaves by its own action. The RPC goes first
// because it can only be sent while still in the room.
void GameEngine::Kick(const std::string& reason) {
    if (net::NetworkView* view = View()) {
        view->RPC("KickMeRPC", net::RpcTargets::MasterClient, reason);
    }
    Client::kicked(GetWorld()) = 2;
    LeaveRoom();
}

// Runs on the master when a client reports its own kick, and only announces it: nobody is removed
// here. The line is shown only if this client is the master, the reason is the known one and the
// sender is still in the room.
void GameEngine::KickMeRPC(const std::string& reason, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    if (!Network().IsMasterClient()) {
        log.Warning("KickMeRPC from actor {} dropped: this client is not the master", info.senderActor);
        return;
    }
    // The reason becomes part of a line with markup, so only the exact known text is let through.
    if (reason != RoomLines::SpeedHackReason) {
        // Cutting to 64 characters and escaping keeps an odd or very long reason from spoiling the
        // log.
        log.Warning("KickMeRPC from actor {} dropped: unknown reason \"{}\"", info.senderActor,
                    net::EscapeForLog(reason.substr(0, 64)));
        return;
    }
    if (info.sender == nullptr) {
        log.Warning("KickMeRPC from actor {} dropped: not in the room", info.senderActor);
        return;
    }
    if (LogTextManager* lines = logManager.Get()) {
        lines->DisplayMessage(
            "<color=#FF4040>" + Nick(*info.sender) + "</color> was kicked for using " + reason,
            RoomLines::AnticheatTag, "", "", false, true);
    }
}

std::string GameEngine::ClearPlayerMessage(const std::string& message) {
    return StripMarkup(message);
}

void GameEngine::OnInputEvent() {
    if (engine::ui::InputField* field = chatInput.Get()) {
        field->ActivateInputField();
    }
}

void GameEngine::OnChatEndEdit() {
    engine::ui::InputField* field = chatInput.Get();
    if (field == nullptr) {
        return;
    }
    // Only finishing with Done sends the message. Any other way of ending the edit discards what
    // was typed.
    if (field->LastEndReason() == engine::ui::EndEditReason::Done) {
        SendMessageToAll();
    } else {
        field->SetTextWithoutNotify("");
    }
}

void GameEngine::SendMessageToAll() {
    engine::ui::InputField* field = chatInput.Get();
    LogTextManager* log = logManager.Get();
    if (field == nullptr || log == nullptr) {
        return;
    }
    // Stripping comes before the empty check, so a message made only of markup counts as empty and
    // is not sent.
    const std::string text = ClearPlayerMessage(field->GetText());
    if (text.empty()) {
        return;  // the chat line keeps what was typed
    }
    const PlayersRules* rights = playersRules.Get();
    // Chat is allowed when there is no rules component. A muted player sees only the notice, and
    // the typed text is still cleared below.
    if (rights == nullptr || rights->ChatAccess) {
        log->DisplayMessage("<color=#57D957>" + LocalNick() + ":</color> " + text, "", "", "", false, false);
    } else {
        log->DisplayMessage(RoomLines::Muted, RoomLines::ServerTag, "<color=#FF4040>", "</color>", true,
                            true);
    }
    field->SetTextWithoutNotify("");
}

PlayerManager* GameEngine::Player() const {
    return player.Get();
}

bool GameEngine::PlayerAlive() const {
    const HealthManager* h = healthManager.Get();
    // With no health manager, as before the first spawn or after a failed one, the player counts
    // as alive.
    return h == nullptr || h->IsAlive();
}

std::string GameEngine::NickOf(std::int32_t actor) const {
    // The local player goes through LocalNick for its fallbacks. Other actors are looked up in the
    // room, and one no longer there appears as "?".
    if (actor == Network().LocalActorNumber()) {
        return LocalNick();
    }
    const net::RoomPlayer* p = Network().FindPlayer(actor);
    return p != nullptr ? Nick(*p) : std::string("?");
}

void GameEngine::OnCharacterDied(PlayerManager& victim, std::int32_t killer) {
    const net::NetworkView* view = victim.View();
    // Killer 0 means no one is credited, so no kill line is written.
    if (killer != 0 && view != nullptr) {
        ServerLine(RoomLines::Killed(NickOf(killer), NickOf(view->OwnerActorNr())));
    }
    // The hint needs the victim to be this client's current character. Another player's death, or
    // that of a character already replaced, does not bring it up.
    if (victim.IsMine() && player.Get() == &victim) {
        SetShown(respawnHint, true);
    }
}

bool GameEngine::IsSpeaking() const {
    const kit::voice::VoiceManager* voice = voiceManager.Get();
    // Needs a spawned character as well as an open outgoing voice channel.
    return player && voice != nullptr && voice->OpenOutgoingChannels() > 0;
}

void GameEngine::OnFrame() {
    const bool speaking = IsSpeaking();
    // Switches the indicator only when its state differs, so SetActive is not called every frame.
    if (engine::Object* indicator = voiceIndicator.Get();
        indicator != nullptr && indicator->ActiveSelf() != speaking) {
        indicator->SetActive(speaking);
    }
}

void GameEngine::OnDestroy() {
    // The reference is empty when OnCreate left early for the menu, and then there is nothing to
    // dispose of.
    if (SpeedHackWatch* watch = m_speedHack.Get()) {
        watch->Dispose();
    }
}

// Shared route for the room's own lines. Without a log manager the line is dropped.
void GameEngine::ServerLine(const std::string& line) {
    if (LogTextManager* log = logManager.Get()) {
        log->DisplayMessage(line, RoomLines::ServerTag, "", "", true, true);
    }
}

void GameEngine::OnPlayerEnteredRoom(const net::RoomPlayer& other) {
    // Nick strips markup, so a nickname cannot close the colour tag or add tags of its own.
    ServerLine("<color=cyan>" + Nick(other) + "</color> is connected");
}

void GameEngine::OnPlayerLeftRoom(const net::RoomPlayer& other) {
    ServerLine("<color=#C0C0C0>" + Nick(other) + "</color> disconnected");
}

void GameEngine::OnMasterClientSwitched(const net::RoomPlayer& newMaster) {
    ServerLine("<color=yellow>" + Nick(newMaster) + "</color> is a new Owner");
}

}  // namespace game
