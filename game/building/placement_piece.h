// placement_piece.h -- the component on the root of anything that can be previewed and placed: its kind,
// footprint, corrections, counted renderers and colliders, preview look and sockets.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "game/building/item_database.h"
#include "game/building/socket_index.h"

namespace game {

class PieceSocket;

enum class PieceState : std::int32_t { Preview = 0, Placed = 1 };

class PlacementPiece : public engine::Component {
public:
    PlacementPiece() = default;
    explicit PlacementPiece(PieceData data) : m_Data(std::move(data)) {}

    /// Renderers that keep their materials in both states; set before the piece initialises.
    std::vector<const engine::MeshRenderer*> m_IgnoredRenderers;
    /// Colliders that do not count as the piece's own; set before the piece initialises.
    std::vector<const engine::Collider*> m_IgnoredColliders;
    /// Material of every renderer while previewed; a translucent white one when unset.
    std::shared_ptr<engine::Material> m_PreviewMat;

    const PieceData& Data() const { return m_Data; }
    PieceState State() const { return m_State; }
    const std::string& Name() const { return m_Data.m_PieceName; }
    engine::Vec3 CorrectPosition() const { return m_Data.m_CorrectPosition; }
    engine::Quat CorrectRotation() const { return m_Data.m_CorrectRotation; }
    engine::Vec3 RotationAxis() const { return m_Data.m_RotationAxis; }
    BuildingSpace NeededSpace() const { return m_Data.m_NeededSpace; }
    const std::vector<BuildingSpace>& SpacesToOccupy() const { return m_Data.m_SpacesToOccupy; }
    float OutOfGroundHeight() const { return m_Data.m_OutOfGroundHeight; }
    bool AllowUnderTerrainMovement() const { return m_Data.m_AllowUnderTerrainMovement; }
    bool RequiresSockets() const { return m_Data.m_RequiresSockets; }

    /// Runs once; later calls do nothing. Collects renderers, colliders and sockets from the hierarchy.
    void Initialize();
    /// Valid until the hierarchy changes.
    const std::vector<engine::MeshRenderer*>& Renderers();
    const std::vector<PieceSocket*>& PieceSockets();

    void SetState(PieceState state);
    void SetMaterials(const std::shared_ptr<engine::Material>& material);
    void RestoreMaterials();

    /// The world footprint: the bounds box turned and scaled with the piece.
    OrientedBox Bounds() const;
    /// The terrain check box found a terrain collider (never when the check is off).
    bool IsBlockedByTerrain() const;
    bool HasCollider(const engine::Collider& collider) const;

    /// Key of the piece in the world's socket index while its sockets are offered; 0 when not.
    std::uint64_t IndexKey() const { return m_indexKey; }

protected:
    void OnStart() override;
    void OnDestroy() override;

private:
    void Offer();
    void Withdraw();

    PieceData m_Data;
    PieceState m_State = PieceState::Preview;
    bool m_Initialized = false;
    bool m_switchedToPreview = false;
    std::uint64_t m_indexKey = 0;
    std::vector<engine::MeshRenderer*> m_Renderers;
    std::unordered_map<const engine::MeshRenderer*, std::shared_ptr<engine::Material>> m_InitialMaterials;
    std::vector<engine::Ref<engine::Collider>> m_Colliders;
    std::vector<PieceSocket*> m_PieceSockets;
};

/// Per world: the sockets of pieces that offer them, and which piece each key names.
struct PlacedPieces {
    SocketIndex index;
    std::unordered_map<std::uint64_t, engine::Ref<PlacementPiece>> pieces;
    std::uint64_t nextKey = 1;
};

PlacedPieces& GetPlacedPieces(engine::World& world);

}  // namespace game
