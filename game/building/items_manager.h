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
class World;
namespace ui {
class Button;
}
}  // namespace engine

namespace net {
class NetworkClient;
class NetworkView;
}  // namespace net

namespace game {

/// Why a preview is red; None while it may be placed.
enum class PlacementBlock : std::int32_t { None = 0, Spawn, NoSupport, Overlap, TooFar };

/// The player's words for a block, in his language.
std::string BlockText(engine::World& world, PlacementBlock block);

/// Why the master did not place what a player asked for; sent back to him with RefusePlacingRPC.
enum class PlacementRefusal : std::int32_t {
    NotAllowed = 1,
    Dead,
    UnknownItem,
    TooSoon,
    TooFar,
    Spawn,
    PlayerCap,
    RoomCap,
    PrivateMode,
};
constexpr std::int32_t LastPlacementRefusal = static_cast<std::int32_t>(PlacementRefusal::PrivateMode);

/// The player's words for a refusal, in his language.
std::string RefusalText(engine::World& world, PlacementRefusal refusal);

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
    /// Why the preview is red; None while it is green or absent.
    virtual PlacementBlock Block() const {
        return Preview() == nullptr || PlacementAllowed() ? PlacementBlock::None : PlacementBlock::Overlap;
    }
    /// Turns the free-standing preview about its piece's axis by that many degrees (keys, buttons).
    virtual void Rotate(float /*degrees*/) {}
    /// The extra turn of the free-standing preview, degrees in 0..360.
    virtual float Rotation() const { return 0.0f; }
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
    /// One press of a rotate key turns the preview this far, degrees.
    static constexpr float RotateStep = 45.0f;
    /// A left click that moves farther than this between press and release is a look drag, pixels.
    static constexpr float ClickSlop = 6.0f;

    engine::ObjectRef playerUI;
    engine::ObjectRef interactUI;
    engine::ObjectRef placementUI;
    engine::ObjectRef inventoryUI;
    engine::ObjectRef removeUI;
    engine::ObjectRef removeCrosshair;
    engine::ObjectRef removeCrosshairHL;
    engine::Ref<engine::ui::Button> placeButton;
    engine::ObjectRef spinner;
    /// Says why the preview is red (its first text); shown only then.
    engine::ObjectRef previewHint;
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
    /// Puts the camera over the shoulder (true) or back behind the head.
    std::function<void(bool)> setShoulderAim;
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
    /// The master's answer to a request it did not serve: the button comes back and the player is told why.
    void RefusePlacingRPC(int reason, const net::MessageInfo& info);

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
    /// Why the master refuses a creation request (logged) and what the requester is told; empty when it
    /// serves it.
    std::string CheckRequest(std::int32_t sender, const ItemData* item, engine::Vec3 position,
                             engine::Quat rotation, PlacementRefusal& refusal);
    void Refuse(std::int32_t sender, PlacementRefusal refusal);
    int CountObjects(std::int32_t creator) const;
    /// Sends a request, or holds it until the master's pacing lets it through.
    void Request(const ItemData& item, engine::Vec3 position, engine::Quat rotation);
    void SendDeferredRequest();
    /// R/T, Enter and a left click on the world while something is previewed.
    void ReadPlacementKeys();
    /// Over the shoulder while placing or removing, so the own character never hides the aim.
    void UpdateShoulderAim();
    void UpdatePreviewHint();
    /// Out of the reach the master allows (its range check, with room for the character's steps).
    bool OutOfReach(engine::Vec3 position) const;

    struct PendingRequest {
        const ItemData* item = nullptr;
        engine::Vec3 position{0.0f};
        engine::Quat rotation = engine::math::Identity;
    };

    engine::ObjectRef m_itemToRemove;
    std::unordered_map<std::int32_t, double> m_lastRequest;
    /// When the master's pacing lets this client's next request through (its clock, seconds).
    double m_nextRequestAt = 0.0;
    std::optional<PendingRequest> m_deferred;
    bool m_shoulder = false;
    bool m_clickArmed = false;
    engine::Vec2 m_clickFrom{0.0f};
};

/// Declares the building RPCs' senders, targets and rates; before any room is made.
void RegisterBuildingRpcPolicies(net::NetworkClient& client);

/// The line under the crosshair that says why the preview is red.
void BuildPlacementHint(engine::Object& canvas, ItemsManager& manager);

}  // namespace game
