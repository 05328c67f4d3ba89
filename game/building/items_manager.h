// items_manager.h -- the room's building controller: the preview of the chosen item, placement through the
// master (or directly when master or in private building mode), the place timer and spinner, remove mode.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "game/building/item_database.h"
#include "net/client/network_callbacks.h"
#include "net/client/rpc.h"

namespace engine {
class Camera;
class Object;
namespace ui {
class Button;
}
}  // namespace engine

namespace net {
class NetworkClient;
class NetworkView;
}  // namespace net

namespace game {

/// What the preview engine offers the items manager. The snapping engine implements it; AimPreview is the
/// plain form that follows the camera's aim.
class PlacementPreviewEngine {
public:
    virtual ~PlacementPreviewEngine() = default;
    virtual void Initialize(engine::Camera* camera) = 0;
    virtual void SpawnPreview(const ItemData& item) = 0;
    virtual void ClearPreview() = 0;
    /// The preview object, or null when nothing is previewed.
    virtual engine::Object* Preview() const = 0;
    virtual void LookForSnaps() = 0;
    virtual void ManagePreview() = 0;
    virtual bool PlacementAllowed() const = 0;
    /// Metres; also the length of the remove ray.
    virtual float BuildRange() const = 0;
};

/// A preview that sits where the camera's centre ray meets something solid within the build range.
class AimPreview : public PlacementPreviewEngine {
public:
    explicit AimPreview(engine::World& world) : m_world(world) {}
    void Initialize(engine::Camera* camera) override;
    void SpawnPreview(const ItemData& item) override;
    void ClearPreview() override;
    engine::Object* Preview() const override;
    void LookForSnaps() override {}
    void ManagePreview() override;
    bool PlacementAllowed() const override { return Preview() != nullptr && m_allowed; }
    float BuildRange() const override { return m_buildRange; }

    float m_buildRange = 12.0f;

private:
    engine::World& m_world;
    engine::Ref<engine::Camera> m_camera;
    engine::ObjectRef m_preview;
    engine::Vec3 m_correctPosition{0.0f};
    bool m_allowed = false;
};

/// One player's building rights as the items manager needs them.
struct BuildRights {
    bool inventory = true;
    bool destroy = true;
};

class ItemsManager : public net::NetworkCallbacks {
public:
    /// The scene view id of the items manager in every map scene.
    static constexpr std::uint32_t ViewId = 2;
    /// A requester may stand this far beyond the build range from what he asks for, metres.
    static constexpr float RangeMargin = 4.0f;
    /// Least time between two creation requests of one sender that the master serves, seconds.
    static constexpr double RequestInterval = 0.25;
    static constexpr float SpinnerDelay = 1.0f;
    static constexpr float PlaceTimeout = 15.0f;

    engine::ObjectRef playerUI;
    engine::ObjectRef interactUI;
    engine::ObjectRef placementUI;
    engine::ObjectRef inventoryUI;
    engine::ObjectRef removeUI;
    engine::ObjectRef removeCrosshair;
    engine::ObjectRef removeCrosshairHL;
    engine::Ref<engine::ui::Button> placeButton;
    engine::ObjectRef spinner;
    engine::Ref<engine::Camera> m_Camera;
    std::unique_ptr<PlacementPreviewEngine> m_PlacementHelpers;
    std::uint32_t m_RemoveMask = 0;
    std::shared_ptr<const ItemDatabase> m_ItemDatabase;

    // What the room provides (wired by the scene): messages, rights, life, ownership markers, green zones.
    std::function<void(const std::string&)> showMessage;
    /// The game controller's GUI switch; a selection turns the room's own controls back on.
    std::function<void(bool)> setGui;
    std::function<BuildRights()> ownRights;
    /// The master's rights record of another player; none when he has no record (all rights).
    std::function<std::optional<BuildRights>(std::int32_t actor)> rightsOf;
    std::function<bool(std::int32_t actor)> isAlive;
    std::function<bool(std::string_view marker)> hasMarker;
    /// Whether a footprint touches a green zone.
    std::function<bool(const OrientedBox& footprint)> touchesGreenZone;
    /// Where the actor's character stands; none when he has none.
    std::function<std::optional<engine::Vec3>(std::int32_t actor)> characterPosition;

    const ItemData* selectedItem = nullptr;
    bool removeMode = false;
    bool privMode = false;
    float placeTimer = 0.0f;
    /// Caps on placed objects the master keeps below the server's view limit.
    int maxObjectsPerPlayer = 150;
    int maxObjectsPerRoom = 600;

    PlacementPreviewEngine* PlacementHelpers() const { return m_PlacementHelpers.get(); }
    const ItemDatabase* Database() const { return m_ItemDatabase.get(); }
    /// The object the remove ray aims at: the root named by the RemoveBox it hit.
    engine::Object* ItemToRemove() const;

    void PreviewItem(const ItemData* itemData);
    void UpdatePreview();
    void UpdatePreviewPos();
    void ClearPreview();
    void CreateItem();
    bool Try_Place();
    void SetRemoveMode(bool b);
    void RemoveItem();
    void PlacementUI(bool b);
    void InventoryUI(bool b);
    bool CanPlace() const;
    bool HasPurchased(const ItemData& item) const;
    void ShowSpinner();

    // RPCs.
    void CreateItemRPC(const std::string& resource, int categoryID, int itemID, engine::Vec3 position,
                       engine::Quat rotation, const net::MessageInfo& info);
    void RemoveItemRPC(int viewID, const net::MessageInfo& info);
    void ActivatePlacingRPC(const net::MessageInfo& info);

    void OnMasterClientSwitched(const net::RoomPlayer& newMaster) override;
    void OnRoomPropertiesUpdate(const net::TextTable& changed) override;

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnFrame() override;
    /// The camera has moved by now: the preview follows it.
    void OnAfterFrame() override;

private:
    bool Owned(const ItemData& item) const;
    BuildRights OwnRights() const;
    void Message(const std::string& text) const;
    void ReadPrivMode();
    void AimRemoveRay();
    /// Why the master refuses a creation request; empty when it serves it.
    std::string CheckRequest(std::int32_t sender, const ItemData* item, engine::Vec3 position,
                             engine::Quat rotation);
    int CountObjects(std::int32_t creator) const;

    engine::ObjectRef m_itemToRemove;
    std::unordered_map<std::int32_t, double> m_lastRequest;
};

/// Declares the building RPCs' senders, targets and rates; before any room is made.
void RegisterBuildingRpcPolicies(net::NetworkClient& client);

}  // namespace game
