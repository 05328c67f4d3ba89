// game_engine.h -- the room's game controller: connection check, display settings, spawning and
// respawning the local character, room event lines, the chat line, the anti-cheat kick, leave and quit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "game/core/network_helper.h"
#include "kits/voice/voice_manager.h"

namespace game {

class HealthManager;
class LogTextManager;
class PlayerManager;
class PlayersRules;
class SceneCamera;
class SpeedHackWatch;

/// Texts of the room's own lines.
struct RoomLines {
    static constexpr const char* ServerTag = "[Server]: ";
    static constexpr const char* AnticheatTag = "[Anticheat]: ";
    static constexpr const char* SpeedHackReason = "speedhack";
    static constexpr const char* Muted = "You have been muted by server owner";
    static std::string Killed(const std::string& killer, const std::string& victim) {
        return "<color=#FF4040>" + killer + "</color> killed <color=cyan>" + victim + "</color>";
    }
};

class GameEngine : public NetworkHelper {
public:
    /// The view id the controller's scene view has on every client.
    static constexpr std::uint32_t ViewId = 1;
    /// Default of the "draw_distance" preference when it is missing.
    static constexpr int DefaultDrawDistance = 18;

    // Scene references.
    engine::Ref<SceneCamera> sceneCamera;
    engine::ObjectRef playerUI;
    engine::ObjectRef carUI;
    engine::ObjectRef motoUI;
    engine::ObjectRef airplaneUI;
    engine::ObjectRef helicopterUI;
    engine::ObjectRef passengerUI;
    engine::ObjectRef interactUI;
    engine::ObjectRef playerListButton;
    engine::ObjectRef chatButton;
    engine::Ref<engine::ui::InputField> chatInput;
    /// The vehicle enter buttons' object; hidden after a respawn.
    engine::ObjectRef enterButtons;
    engine::Ref<PlayersRules> playersRules;
    engine::Ref<LogTextManager> logManager;
    engine::Ref<kit::voice::VoiceManager> voiceManager;
    engine::ObjectRef voiceIndicator;
    engine::ObjectRef voiceButton;
    engine::ObjectRef FPS;
    /// Shown while the connection is away ("Reconnecting..."), or with the cause once it has ended.
    engine::ObjectRef connectionOverlay;
    /// Shown to the player while his character lies dead: how to play on.
    engine::ObjectRef respawnHint;
    /// How long the cause of an ended connection shows before the menu loads.
    static constexpr double DisconnectNoticeSeconds = 3.0;

    // State.
    /// The vehicle the player stands at or sits in; none until vehicles exist.
    engine::ObjectRef selectedVehicle;
    /// While false, name tags are not drawn.
    bool GUIenabled = true;
    /// The local character; none while the player sits in a vehicle.
    engine::Ref<PlayerManager> player;
    /// Health component of the current local character.
    engine::Ref<HealthManager> healthManager;
    /// Health given to the next spawned character.
    float health = 100.0f;
    /// The local player's voice state, looked up at each spawn.
    kit::voice::VoicePlayer _state;

    PlayerManager* Player() const;
    /// The local character's health is above 0 (true while there is none).
    bool PlayerAlive() const;

    /// Network-instantiates the local "Character" with the chosen skin and wires it up.
    void SpawnPlayer(engine::Vec3 coords, engine::Quat rotation, bool isExit);
    /// A random point within the radius of a random spawn point, at its height, and its rotation.
    static void GetSpawnPoint(engine::World& world, engine::Vec3& position, engine::Quat& rotation);
    void Respawn();
    void LeaveRoom();
    void Exit();
    /// Reports this client to the master client and leaves.
    void Kick(const std::string& reason);
    void KickMeRPC(const std::string& reason, const net::MessageInfo& info);
    void OnSpeedHackDetected() { Kick(RoomLines::SpeedHackReason); }
    /// Sends the chat line.
    void SendMessageToAll();
    /// The message with every markup tag removed.
    static std::string ClearPlayerMessage(const std::string& message);
    /// Gives the chat line the keyboard focus (the on-screen keyboard where there is one).
    void OnInputEvent();
    void GUI(bool enabled) { GUIenabled = enabled; }
    void ApplySettings();
    /// A local character exists and the voice kit transmits.
    bool IsSpeaking() const;
    /// A character's copy died here: the log names who killed whom (each client writes its own line from
    /// what it saw; killer 0, a death it did not see happen, writes none), and the dead player is told how to
    /// play on.
    void OnCharacterDied(PlayerManager& victim, std::int32_t killer);

    /// Vehicle exit handlers: each spawns the character at the vehicle's exit point when the player sits
    /// in a vehicle in that role. forced (respawn): the exit never leaves the player inside. The vehicles'
    /// seat handlers install themselves here.
    void ExitVehicle(bool forced = false);
    void PassengerExitVehicle(bool forced = false);
    std::function<void(bool forced)> exitVehicleHandler;
    std::function<void(bool forced)> passengerExitHandler;

    void OnPlayerEnteredRoom(const net::RoomPlayer& player) override;
    void OnPlayerLeftRoom(const net::RoomPlayer& player) override;
    void OnMasterClientSwitched(const net::RoomPlayer& newMaster) override;
    void OnConnectionLost(net::DisconnectReason cause) override;
    void OnConnectionResumed() override;
    /// Reconnected without the place: the reason shows until the connector loads the menu.
    void OnRoomPlaceLost() override;
    /// The server is draining: a line says how long the room has, and counts down to the stop.
    void OnServerDraining(std::uint32_t secondsLeft) override;
    /// The connection ended for good: the cause shows, then the menu loads (the lobby connects again).
    void OnDisconnected(net::DisconnectReason cause) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;
    void OnDestroy() override;

private:
    void ServerLine(const std::string& line);
    /// The local nickname as lines show it, without markup; before the lobby has set one, the stored one or
    /// else the account's display name.
    std::string LocalNick() const;
    /// The nickname of a player in the room as lines show it ("?" for one who is gone).
    std::string NickOf(std::int32_t actor) const;
    void OnChatEndEdit();
    void ShowConnection(bool shown, const std::string& text);
    engine::Routine BackToMenu();
    engine::Routine DrainCountdown(std::uint32_t seconds);
    void DrainLine(std::uint32_t secondsLeft);

    engine::Ref<SpeedHackWatch> m_speedHack;
    bool m_leftForMenu = false;
    bool m_drainCounting = false;
};

/// The scene's game controller (the object tagged "GameEngine"), or null.
GameEngine* FindGameEngine(engine::World& world);

}  // namespace game
