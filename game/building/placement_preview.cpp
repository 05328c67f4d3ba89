// placement_preview.cpp -- positioning (snap, surface, free), the spot check and the tint of the preview.
#include "game/building/placement_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace game {

using engine::Quat;
using engine::Vec3;

namespace {

// Triggers are ignored in each query built on this filter, so a trigger volume neither catches the
// aim nor makes a spot taken.
engine::QueryFilter Solid(std::uint32_t mask) {
    return engine::QueryFilter{mask, engine::QueryTriggerInteraction::Ignore, nullptr, nullptr};
}

const Vec3 Parked(10000.0f, 10000.0f, 10000.0f);

}  // namespace

// ApplyPulse calls this every frame, so a call during a running leg must change nothing. The
// direction flips only when the alpha sits exactly on an end; from in between the old direction
// stays. A fresh pulse at 0.6 between 0.4 and 0.9 first falls to 0.4, then climbs to 0.9.
void AlphaPulse::StartPulse(float duration, double now) {
    if (m_started || m_IsLerping) {
        return;
    }
    m_LerpDuration = duration;
    m_StartTime = now;
    m_started = true;
    m_IsLerping = true;
    // Exact float comparison works because UpdatePulse stores the target itself when a leg ends.
    if (m_ToPulse.a == m_PulseMax) {
        m_PulsingAtMax = false;
    } else if (m_ToPulse.a == m_PulseMin) {
        m_PulsingAtMax = true;
    }
}

// Returns 0 when no leg is running, which would make the preview fully transparent, so StartPulse
// has to come first.
float AlphaPulse::UpdatePulse(double now) {
    if (!m_IsLerping) {
        return 0.0f;
    }
    const float target = m_PulsingAtMax ? m_PulseMax : m_PulseMin;
    // A zero or negative duration jumps; a finished leg lands on the target itself, not a rounding short.
    const double elapsed = now - m_StartTime;
    const float t =
        m_LerpDuration > 0.0f
            ? static_cast<float>(std::clamp(elapsed / static_cast<double>(m_LerpDuration), 0.0, 1.0))
            : 1.0f;
    // Blends from the stored alpha, not from the leg's first one. On a 2 s leg from 0.9 to 0.4, a
    // call at 1 s gives 0.65 and the next at 1.5 s gives 0.4625, where a straight line would give
    // 0.525.
    const float alpha = t >= 1.0f ? target : engine::math::Lerp(m_ToPulse.a, target, t);
    m_ToPulse.a = alpha;
    // Tests the alpha and not the time, so a leg whose blend rounds onto the target early ends
    // there, and the next StartPulse can turn it round.
    if (alpha == target) {
        m_IsLerping = false;
        m_started = false;
        m_StartTime = 0.0;
    }
    return alpha;
}

// Destroys the copy through m_world, so the world must outlive this object.
PlacementPreview::~PlacementPreview() {
    ClearPreview();
}

// The pulse copies the colour and both limits here; changing m_PulseMin, m_PulseMax or the preview
// colour later does not reach it until the next call.
void PlacementPreview::Initialize(engine::Camera* camera) {
    m_Camera = camera;
    m_Pulse = AlphaPulse(m_PreviewColor, m_PulseMin, m_PulseMax);
}

// Does not remove an earlier copy: the handle is simply overwritten on success, so call
// ClearPreview first. On failure the current preview stays as it was.
void PlacementPreview::SpawnPreview(std::string_view templateName, const PieceData* fallback) {
    engine::Object* copy = m_world.Instantiate(templateName, Parked);
    if (copy == nullptr) {
        m_world.GetLog().Warning("Preview: no template '{}'", templateName);
        if (fallback == nullptr) {
            return;
        }
        copy = &m_world.CreateObject("Preview " + std::string(templateName));
        copy->GetTransform().SetPosition(Parked);
        copy->AddComponent<PlacementPiece>(*fallback);
    }
    PlacementPiece* piece = copy->GetComponent<PlacementPiece>();
    // Positioning and the spot check need the piece's data, so a copy without one is destroyed at
    // once and not left behind at the parking spot.
    if (piece == nullptr) {
        m_world.GetLog().Warning("Preview: template '{}' is not a placement piece", templateName);
        m_world.Destroy(*copy);
        return;
    }
    // The copy is local: it must neither fall nor be pushed while it follows the view.
    if (auto* body = copy->GetComponent<engine::Rigidbody>()) {
        body->SetIsKinematic(true);
    }
    m_CurrentPreview = copy->Handle();
    m_CurrentPreviewPiece = piece;
    piece->SetState(PieceState::Preview);
    m_CurrentTemplateName = piece->Name();
    // Read before any positioning. FreeRotation multiplies by it every frame, so reading it later
    // would add the preview's own turn again and again.
    m_templateRotation = copy->GetTransform().LocalRotation();
}

// The socket flag, the last socket and the allowed flag keep their values, so they mean something
// only while a preview exists.
void PlacementPreview::ClearPreview() {
    if (engine::Object* copy = m_CurrentPreview.Get()) {
        m_world.Destroy(*copy);
    }
    m_CurrentPreview = {};
    m_CurrentPreviewPiece.Reset();
    m_Block = PlacementBlock::None;
}

engine::Ray PlacementPreview::ViewRay() const {
    const engine::Camera* camera = m_Camera.Get();
    return camera ? camera->ViewportPointToRay(engine::Vec2(0.5f, 0.5f)) : engine::Ray{};
}

// Tries a socket first, then the surface under the view, then a spot in the air. Each step runs
// only when the one before found nothing.
void PlacementPreview::LookForSnaps() {
    engine::Camera* camera = m_Camera.Get();
    if (!PreviewExists() || camera == nullptr) {
        return;
    }
    if (m_UseSocketIndex) {
        if (PieceSocket* socket = BestSocketFromIndex()) {
            SnapTo(*socket);
            return;
        }
    } else {
        const std::vector<engine::Collider*> near = engine::GetPhysics(m_world).OverlapSphere(
            camera->GetTransform().Position(), static_cast<float>(m_BuildRange), Solid(m_BuildingPieceMask));
        // HandleSnapPreview does its own fall back to surface and free placement, hence the
        // return: going on would overwrite a snapped pose.
        if (!near.empty()) {
            HandleSnapPreview(near);
            return;
        }
    }
    if (!RaycastAndPlace()) {
        HandleFreePreview();
    }
}

// Picks the supporting socket with the smallest angle to the line of sight, among those within
// build range and SnapAngleLimit.
void PlacementPreview::HandleSnapPreview(const std::vector<engine::Collider*>& colliders) {
    const PlacementPiece* preview = CurrentPreviewPiece();
    const engine::Camera* camera = m_Camera.Get();
    engine::Camera* main = engine::Camera::Main(m_world);
    if (preview == nullptr || camera == nullptr) {
        return;
    }
    // The aim comes from the main camera when there is one, while reach is measured from m_Camera.
    // BestSocketFromIndex splits them the same way, which keeps the two searches comparable.
    const engine::Ray ray = main ? main->ViewportPointToRay(engine::Vec2(0.5f, 0.5f)) : ViewRay();
    const Vec3 from = camera->GetTransform().Position();
    const float rangeSq = static_cast<float>(m_BuildRange) * static_cast<float>(m_BuildRange);
    PieceSocket* best = nullptr;
    float bestAngle = std::numeric_limits<float>::infinity();
    for (engine::Collider* collider : colliders) {
        PlacementPiece* piece = collider->GetObject().GetComponent<PlacementPiece>();
        if (piece == nullptr) {
            continue;
        }
        for (PieceSocket* socket : piece->PieceSockets()) {
            if (!socket->SupportsPiece(*preview)) {
                continue;
            }
            const Vec3 at = socket->GetTransform().Position();
            const Vec3 d = at - from;
            // Squares are compared to spare a root: at range 12 the limit is 144, so a socket 11
            // away passes and one at exactly 12 does not.
            if (!(glm::dot(d, d) < rangeSq)) {
                continue;
            }
            const float angle = engine::math::Angle(ray.direction, at - ray.origin);
            // Strictly smaller, so the first of equal sockets wins and a piece met again through a
            // second collider changes nothing.
            if (angle < SnapAngleLimit && angle < bestAngle) {
                best = socket;
                bestAngle = angle;
            }
        }
    }
    PieceOffset offset;
    // A socket may support the piece yet hold no offset under its name; the preview then goes to
    // the surface.
    if (best != nullptr && best->GetPieceOffsetByName(m_CurrentTemplateName, offset)) {
        SnapTo(*best);
        return;
    }
    if (!RaycastAndPlace()) {
        HandleFreePreview();
    }
}

// Asks the index for a piece key and a socket number, then resolves both to a live socket. Null at
// any stage sends LookForSnaps on to surface placement.
PieceSocket* PlacementPreview::BestSocketFromIndex() const {
    const PlacementPiece* preview = CurrentPreviewPiece();
    const engine::Camera* camera = m_Camera.Get();
    if (preview == nullptr || camera == nullptr) {
        return nullptr;
    }
    engine::Camera* main = engine::Camera::Main(m_world);
    const engine::Ray ray = main ? main->ViewportPointToRay(engine::Vec2(0.5f, 0.5f)) : ViewRay();
    SocketQuery q;
    q.rayOrigin = ray.origin;
    q.rayDirection = ray.direction;
    q.camera = camera->GetTransform().Position();
    q.range = static_cast<float>(m_BuildRange);
    q.pieceName = preview->Name();
    q.neededSpace = preview->NeededSpace();
    q.layerMask = m_BuildingPieceMask;
    PlacedPieces& placed = GetPlacedPieces(m_world);
    const std::optional<SocketChoice> choice = placed.index.Best(q);
    if (!choice) {
        return nullptr;
    }
    const auto it = placed.pieces.find(choice->piece);
    PlacementPiece* piece = it != placed.pieces.end() ? it->second.Get() : nullptr;
    if (piece == nullptr) {
        return nullptr;
    }
    const auto& sockets = piece->PieceSockets();
    // The number comes from the index while the list comes from the piece, so it is checked
    // against the list's present length.
    return choice->socket < static_cast<int>(sockets.size())
               ? sockets[static_cast<std::size_t>(choice->socket)]
               : nullptr;
}

void PlacementPreview::SnapTo(PieceSocket& socket) {
    PieceOffset offset;
    engine::Object* copy = CurrentPreview();
    if (copy == nullptr || !socket.GetPieceOffsetByName(m_CurrentTemplateName, offset)) {
        return;
    }
    const engine::Transform& s = socket.GetTransform();
    // The offset is taken in the socket's frame and so turns with it. The piece's own corrections
    // and the player's turn play no part here.
    copy->GetTransform().SetPositionAndRotation(s.Position() + s.TransformVector(offset.m_PositionOffset),
                                                s.Rotation() * offset.RotationOffset());
    m_HasSocket = true;
    m_LastValidSocket = socket;
}

Quat PlacementPreview::FreeRotation() const {
    const PlacementPiece* piece = CurrentPreviewPiece();
    const engine::Camera* camera = m_Camera.Get();
    const float yaw = camera ? camera->GetTransform().EulerAngles().y : 0.0f;
    const Vec3 axis = piece ? piece->RotationAxis() : Vec3(0.0f, 0.0f, 1.0f);
    const Quat correction = piece ? piece->CorrectRotation() : engine::math::Identity;
    // Read from right to left: the correction, the offset about the piece's axis, the template's
    // rotation, then the turn about the vertical. A camera yaw of 30 with a player turn of 90
    // gives 120 degrees.
    return engine::math::Euler(Vec3(0.0f, yaw + m_Turn, 0.0f)) * m_templateRotation *
           engine::math::Euler(axis * m_RotationOffset) * correction;
}

// False means the copy was not moved, and the caller must place it by HandleFreePreview.
bool PlacementPreview::RaycastAndPlace() {
    engine::Object* copy = CurrentPreview();
    const PlacementPiece* piece = CurrentPreviewPiece();
    if (copy == nullptr || piece == nullptr || !m_Camera) {
        return false;
    }
    const engine::Ray ray = ViewRay();
    const auto hit = engine::GetPhysics(m_world).Raycast(
        ray.origin, ray.direction, static_cast<float>(m_BuildRange), Solid(m_FreePlacementMask));
    if (!hit) {
        return false;
    }
    copy->GetTransform().SetPositionAndRotation(hit->point + piece->CorrectPosition(), FreeRotation());
    // m_LastValidSocket is kept here, so HasSocket is what tells whether the preview is snapped
    // now.
    m_HasSocket = false;
    return true;
}

void PlacementPreview::HandleFreePreview() {
    engine::Object* copy = CurrentPreview();
    const PlacementPiece* piece = CurrentPreviewPiece();
    const engine::Camera* camera = m_Camera.Get();
    if (copy == nullptr || piece == nullptr || camera == nullptr) {
        return;
    }
    const engine::Transform& cam = camera->GetTransform();
    const float range = static_cast<float>(m_BuildRange);
    Vec3 target = cam.Position() + cam.Forward() * range;
    const float h = piece->OutOfGroundHeight();
    if (h != 0.0f) {
        const float camHeight = cam.Position().y;
        const float low = piece->AllowUnderTerrainMovement() ? camHeight - h : 0.0f;
        // With the camera at height 2 and h 1.5, the height stays within 0 to 3.5, or 0.5 to 3.5
        // when under-terrain movement is allowed. The inner min keeps the lower limit from passing
        // the upper, which std::clamp forbids: at camera height -5 both become -3.5.
        target.y = std::clamp(target.y, std::min(low, camHeight + h), camHeight + h);
    } else {
        // Down from above the new target, so the preview lands on what lies under where it is going, not
        // under where it stood last frame.
        const Vec3 from = target + Vec3(0.0f, 0.25f, 0.0f);
        // Starting 0.25 higher, a range of 12 reaches 11.75 below the target. With nothing there,
        // the preview hangs at the height of the aim.
        const auto hit = engine::GetPhysics(m_world).Raycast(from, Vec3(0.0f, -1.0f, 0.0f), range,
                                                             Solid(m_FreePlacementMask));
        if (hit) {
            target.y = hit->point.y;
        }
    }
    copy->GetTransform().SetPositionAndRotation(target + piece->CorrectPosition(), FreeRotation());
    m_HasSocket = false;
    m_LastValidSocket.Reset();
}

namespace {
/// A snapped piece joins the building pieces around it (walls meet at corners, a wall stands on its floor):
/// against them only what reaches deeper than this counts, metres. Props and characters count in full.
constexpr float JointDepth = 0.15f;

// A piece that needs sockets or offers them counts as building; a placed piece with neither is
// treated as a prop. Parents are searched because a collider may sit on a child object.
bool IsBuildingPiece(const engine::Collider& c) {
    auto* other = c.GetObject().GetComponentInParent<PlacementPiece>();
    return other != nullptr && (other->RequiresSockets() || !other->PieceSockets().empty());
}
}  // namespace

// Run after positioning, since the result depends on the copy's pose and on m_HasSocket. The
// checks stop at the first reason, and the overlap queries come last.
void PlacementPreview::ManageCollision() {
    PlacementPiece* piece = CurrentPreviewPiece();
    if (piece == nullptr) {
        return;
    }
    // The first reason found is the one the player is told.
    PlacementBlock why = piece->IsBlockedByTerrain() ? PlacementBlock::Overlap : PlacementBlock::None;
    const OrientedBox box = piece->Bounds();
    if (why == PlacementBlock::None && m_GreenZones) {
        const auto [lo, hi] = box.Aabb();
        for (const auto& [zoneLo, zoneHi] : m_GreenZones()) {
            // Touching faces count as overlap. The upright box around a turned footprint is larger
            // than the footprint: a 1 by 1 half extent turned 45 degrees reaches about 1.41, so a
            // piece can be refused slightly before it touches the zone.
            if (lo.x <= zoneHi.x && hi.x >= zoneLo.x && lo.y <= zoneHi.y && hi.y >= zoneLo.y &&
                lo.z <= zoneHi.z && hi.z >= zoneLo.z) {
                why = PlacementBlock::Spawn;
                break;
            }
        }
    }
    if (why == PlacementBlock::None && m_TouchesGreenZone && m_TouchesGreenZone(box)) {
        why = PlacementBlock::Spawn;
    }
    if (why == PlacementBlock::None && m_OutOfReach && CurrentPreview() != nullptr &&
        m_OutOfReach(CurrentPreview()->GetTransform().Position())) {
        why = PlacementBlock::TooFar;
    }
    bool blocked = why != PlacementBlock::None;
    const auto overlaps = [&](engine::Vec3 halfExtents, bool piecesOnly) {
        for (engine::Collider* c : engine::GetPhysics(m_world).OverlapBox(
                 box.center, halfExtents, box.rotation, Solid(m_OverlapMask))) {
            // The piece's own colliders would always block it, and terrain has already been judged
            // by IsBlockedByTerrain.
            if (piece->HasCollider(*c) || dynamic_cast<engine::TerrainCollider*>(c) != nullptr) {
                continue;
            }
            // A snapped preview is tested in two passes, one for building pieces and one for the
            // rest. Unsnapped, the flag is ignored and one pass counts both.
            if (m_HasSocket && IsBuildingPiece(*c) != piecesOnly) {
                continue;
            }
            return true;
        }
        return false;
    };
    if (!blocked && !m_HasSocket && piece->RequiresSockets()) {
        blocked = true;
        why = PlacementBlock::NoSupport;
    }
    if (!blocked) {
        blocked = overlaps(box.halfExtents, false);
    }
    if (!blocked && m_HasSocket) {
        // Shrinking lets joined pieces overlap by JointDepth. The floor keeps thin pieces from a
        // negative size: a half thickness of 0.1 would become -0.05 and is raised to 0.01.
        blocked = overlaps(glm::max(box.halfExtents - engine::Vec3(JointDepth), engine::Vec3(0.01f)), true);
    }
    if (blocked && why == PlacementBlock::None) {
        why = PlacementBlock::Overlap;
    }
    m_PlacementAllowed = !blocked;
    m_Block = why;
    UpdatePreviewColor();
}

void PlacementPreview::UpdatePreviewColor() {
    const float alpha = m_PreviewColor.a;
    m_PreviewColor =
        m_PlacementAllowed ? engine::Color{0.0f, 1.0f, 0.0f, alpha} : engine::Color{1.0f, 0.0f, 0.0f, alpha};
}

// While a snapped preview is held opaque, the leg's clock runs on: a 2 s leg interrupted for 3 s
// lands on its target at the next update.
void PlacementPreview::ApplyPulse() {
    if (!m_PulseWhenSnapped && m_HasSocket) {
        m_PreviewColor.a = 1.0f;
        return;
    }
    const double now = m_world.GetTime().TimeSinceStart();
    m_Pulse.StartPulse(m_PulseEffectDuration, now);
    m_PreviewColor.a = m_Pulse.UpdatePulse(now);
}

// The order matters: the check sets red or green, the pulse then replaces the alpha, and only
// after both is the colour written to the materials.
void PlacementPreview::ManagePreview() {
    PlacementPiece* piece = CurrentPreviewPiece();
    if (piece == nullptr) {
        return;
    }
    ManageCollision();
    if (m_UsePulseEffect) {
        ApplyPulse();
    }
    for (engine::MeshRenderer* r : piece->Renderers()) {
        r->Material().color = m_PreviewColor;
    }
}

SnappingPreview::SnappingPreview(engine::World& world) : m_engine(world) {
    m_engine.m_BuildingPieceMask = engine::DefaultRaycastLayers;
    m_engine.m_FreePlacementMask = engine::DefaultRaycastLayers;
    m_engine.m_BuildRange = 12;
    m_engine.SetPreviewColor(engine::Color{1.0f, 1.0f, 1.0f, 0.6f});
}

void SnappingPreview::Rotate(float degrees) {
    float turned = std::fmod(m_engine.Turn() + degrees, 360.0f);
    // std::fmod keeps the sign, so turning back 30 from 10 gives -20, which becomes 340.
    if (turned < 0.0f) {
        turned += 360.0f;
    }
    m_engine.SetTurn(turned);
}

void SnappingPreview::SpawnPreview(const ItemData& item) {
    // The engine's SpawnPreview only overwrites its handle, so without this the previous copy
    // would stay in the world.
    m_engine.ClearPreview();
    m_engine.SpawnPreview(item.ResourceName(), &item.m_Piece);
    if (PlacementPiece* piece = m_engine.CurrentPreviewPiece();
        piece != nullptr && !piece->Renderers().empty()) {
        // ManagePreview replaces the red, green and blue each frame, so only the alpha of this
        // seed lasts, and that only with the pulse effect off.
        m_engine.SetPreviewColor(piece->Renderers().front()->DrawMaterial().color);
    }
}

}  // namespace game
