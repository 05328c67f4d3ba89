// player_window.h -- the master's window on one player: his rights, his skin on a turntable, the counts of
// the props and vehicles created for him and their removal, the owner hand-over and the kick; and the
// panel with the local account's name and id.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/ui/selectable.h"
#include "engine/ui/widgets.h"
#include "game/core/network_helper.h"

namespace game {

class ItemDatabase;
class PlayersList;
class PlayersRules;

/// The networked objects tagged tag whose creation data say they were created for that actor: three
/// integers (category, item, actor) at least, the third equal to actor. Anything else is not his.
std::vector<net::NetworkView*> ObjectsCreatedFor(const net::NetworkClient& client, std::string_view tag,
                                                 std::int32_t actor);

class PlayerWindow : public NetworkHelper {
public:
    engine::Ref<PlayersList> playersList;
    engine::Ref<PlayersRules> playersRules;
    engine::Ref<engine::ui::Text> titleText;
    engine::Ref<engine::ui::Image> inventoryIcon;
    engine::Ref<engine::ui::Image> chatIcon;
    engine::Ref<engine::ui::Image> destroyIcon;
    engine::Ref<engine::ui::Toggle> inventoryToggle;
    engine::Ref<engine::ui::Toggle> chatToggle;
    engine::Ref<engine::ui::Toggle> destroyToggle;
    engine::Color activeColor{0.34f, 0.85f, 0.34f, 1.0f};
    engine::Color unactiveColor{1.0f, 0.25f, 0.25f, 1.0f};
    engine::Ref<engine::ui::Text> propsCountText;
    engine::Ref<engine::ui::Text> vehiclesCountText;
    /// Where the player's skin stands.
    engine::ObjectRef skinStand;
    std::shared_ptr<const ItemDatabase> m_ItemDatabase;
    /// Shown instead of the building rights in private mode.
    engine::ObjectRef privModeProtect;
    /// Hidden in private mode.
    std::vector<engine::ObjectRef> rulesToHide;
    /// Actor number of the player shown; 0 none.
    std::int32_t player = 0;
    engine::ObjectRef skin;
    /// Private mode of offline play, where there is no room property.
    bool privMode = false;
    /// The toggles hold the player's values: their changes are real ones.
    bool init = false;

    void SetInventoryAccess();
    void SetChatAccess();
    void SetDestroyAccess();
    void RemoveProps();
    void RemoveVehicles();
    void MakeOwner();
    void Kick();
    /// A negative count leaves its text as it is.
    void UpdateObjectsCounter(int props, int vehicles);
    /// Private building mode as the window applies it.
    bool PrivateMode() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnAfterFrame() override;

private:
    const net::RoomPlayer* Shown() const;
    void ShowSkin(const net::RoomPlayer& p);
    void ClearSkin();
    void CountObjects();
    /// Destroys the room's objects of tag created for the player; returns (found, destroyed).
    std::pair<int, int> Remove(std::string_view tag);
    void Colour(const engine::Ref<engine::ui::Image>& icon, bool on) const;
};

/// The local account's nickname and id.
class PlayerPanel : public engine::Component {
public:
    engine::Ref<engine::ui::Image> avatarHolder;
    engine::Ref<engine::ui::Text> nicknameHolder;
    engine::Ref<engine::ui::Text> identificatorHolder;

protected:
    void OnEnable() override;
};

}  // namespace game
