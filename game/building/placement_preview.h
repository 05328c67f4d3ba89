// placement_preview.h -- the preview engine: a local copy of the chosen item that follows the view, snaps to
// the socket nearest the line of sight, checks its spot and is tinted green or red with a pulsing alpha.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/handle.h"
#include "engine/physics/physics_types.h"
#include "engine/render/camera.h"
#include "game/building/items_manager.h"
#include "game/building/placement_piece.h"
#include "game/building/socket.h"

namespace game {

/// Moves an alpha between a minimum and a maximum, one leg per started pulse.
class AlphaPulse {
public:
    AlphaPulse() = default;
    AlphaPulse(engine::Color color, float minimum, float maximum)
        : m_PulseMin(minimum), m_PulseMax(maximum), m_ToPulse(color) {}

    /// Starts a leg of that many seconds at game time now unless one is running.
    void StartPulse(float duration, double now);
    /// The alpha at game time now. Every call blends from the value already reached, so the approach is
    /// faster than linear; the leg ends exactly on its target, and a zero duration jumps there.
    float UpdatePulse(double now);

    bool IsLerping() const { return m_IsLerping; }
    bool PulsingAtMax() const { return m_PulsingAtMax; }
    float Alpha() const { return m_ToPulse.a; }

private:
    bool m_IsLerping = false;
    bool m_PulsingAtMax = false;
    float m_PulseMin = 0.4f;
    float m_PulseMax = 0.9f;
    float m_LerpDuration = 0.0f;
    double m_StartTime = 0.0;
    bool m_started = false;  // a leg's start time may itself be 0
    engine::Color m_ToPulse;
};

/// Green zones as world axis-aligned boxes (min, max); the room supplies them.
using GreenZoneSource = std::function<std::vector<std::pair<engine::Vec3, engine::Vec3>>()>;

class PlacementPreview {
public:
    explicit PlacementPreview(engine::World& world) : m_world(world) {}
    PlacementPreview(const PlacementPreview&) = delete;
    PlacementPreview& operator=(const PlacementPreview&) = delete;
    ~PlacementPreview();

    // Settings.
    std::uint32_t m_BuildingPieceMask = 0;
    std::uint32_t m_FreePlacementMask = 0;
    /// Layers whose solid colliders make the spot taken. Wider than what the aim may rest on: the view passes
    /// over a character, but a piece dropped onto one would bury him.
    std::uint32_t m_OverlapMask = engine::DefaultRaycastLayers;
    /// Reach of placement (and of the remove ray), metres.
    std::int32_t m_BuildRange = 0;
    bool m_UsePulseEffect = true;
    bool m_PulseWhenSnapped = true;
    float m_PulseEffectDuration = 2.0f;
    float m_PulseMin = 0.4f;
    float m_PulseMax = 0.9f;
    float m_RotationOffset = 0.0f;
    /// Search the world's socket index instead of querying colliders and visiting their sockets; both take
    /// the same socket.
    bool m_UseSocketIndex = true;
    GreenZoneSource m_GreenZones;
    /// Another way to tell green zones: true when the footprint touches one.
    std::function<bool(const OrientedBox& footprint)> m_TouchesGreenZone;
    /// True when a preview at that position lies beyond what the player may build (the master's range).
    std::function<bool(engine::Vec3 position)> m_OutOfReach;

    void Initialize(engine::Camera* camera);
    /// Creates the local copy of that template, parked far away until the first positioning.
    /// Without such a template, a bare copy is made from fallback when given (no look, its footprint only).
    void SpawnPreview(std::string_view templateName, const PieceData* fallback = nullptr);
    void ClearPreview();
    bool PreviewExists() const { return static_cast<bool>(m_CurrentPreview); }

    /// Positions the preview for this frame: snapped, on the surface under the view, or in front of it.
    void LookForSnaps();
    /// Checks the spot and tints the preview for this frame.
    void ManagePreview();

    void HandleSnapPreview(const std::vector<engine::Collider*>& colliders);
    bool RaycastAndPlace();
    void HandleFreePreview();
    void ManageCollision();
    void UpdatePreviewColor();
    void ApplyPulse();

    PlacementPiece* CurrentPreviewPiece() const { return m_CurrentPreviewPiece.Get(); }
    engine::Object* CurrentPreview() const { return m_CurrentPreview.Get(); }
    bool HasSocket() const { return m_HasSocket; }
    void SetHasSocket(bool v) { m_HasSocket = v; }
    bool PlacementAllowed() const { return m_PlacementAllowed; }
    /// Why the preview is red this frame; None while it is green.
    PlacementBlock Block() const { return m_Block; }
    engine::Color PreviewColor() const { return m_PreviewColor; }
    void SetPreviewColor(engine::Color c) { m_PreviewColor = c; }
    float RotationOffset() const { return m_RotationOffset; }
    /// The player's own turn of the free-standing preview about the vertical, degrees (R/T); a snapped
    /// preview takes its socket's rotation instead.
    float Turn() const { return m_Turn; }
    void SetTurn(float degrees) { m_Turn = degrees; }
    void SetRotationOffset(float degrees) { m_RotationOffset = degrees; }
    std::int32_t BuildRange() const { return m_BuildRange; }
    PieceSocket* LastValidSocket() const { return m_LastValidSocket.Get(); }

private:
    engine::Quat FreeRotation() const;
    void SnapTo(PieceSocket& socket);
    PieceSocket* BestSocketFromIndex() const;
    engine::Ray ViewRay() const;

    engine::World& m_world;
    engine::Ref<PlacementPiece> m_CurrentPreviewPiece;
    engine::ObjectRef m_CurrentPreview;
    engine::Ref<PieceSocket> m_LastValidSocket;
    bool m_HasSocket = false;
    bool m_PlacementAllowed = true;
    PlacementBlock m_Block = PlacementBlock::None;
    engine::Color m_PreviewColor{0.0f, 0.0f, 0.0f, 0.0f};
    AlphaPulse m_Pulse;
    engine::Ref<engine::Camera> m_Camera;
    /// The kind of the template the preview was copied from; snapped offsets are looked up by it.
    std::string m_CurrentTemplateName;
    engine::Quat m_templateRotation = engine::math::Identity;
    float m_Turn = 0.0f;
};

/// The snapping preview as the items manager drives it.
class SnappingPreview : public PlacementPreviewEngine {
public:
    explicit SnappingPreview(engine::World& world);

    void Initialize(engine::Camera* camera) override { m_engine.Initialize(camera); }
    /// Copies the item's template and seeds the tint from the copy's first material.
    void SpawnPreview(const ItemData& item) override;
    void ClearPreview() override { m_engine.ClearPreview(); }
    engine::Object* Preview() const override { return m_engine.CurrentPreview(); }
    void LookForSnaps() override { m_engine.LookForSnaps(); }
    void ManagePreview() override { m_engine.ManagePreview(); }
    bool PlacementAllowed() const override { return Preview() != nullptr && m_engine.PlacementAllowed(); }
    PlacementBlock Block() const override {
        return Preview() != nullptr ? m_engine.Block() : PlacementBlock::None;
    }
    void Rotate(float degrees) override;
    float Rotation() const override { return m_engine.Turn(); }
    float BuildRange() const override { return static_cast<float>(m_engine.BuildRange()); }

    PlacementPreview& Engine() { return m_engine; }

private:
    PlacementPreview m_engine;
};

}  // namespace game
