// placement_piece.cpp -- piece initialisation, the preview and placed looks, footprint and terrain check,
// and the offer of a placed piece's sockets to the world's socket index.
#include "game/building/placement_piece.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "game/building/socket.h"

namespace game {

// Gathers a piece's renderers, colliders and sockets once, then switches the whole set between a
// preview and a placed form. Whichever of OnStart, SetState or the list getters runs first
// triggers the gathering, and later calls reuse its result. Going to preview swaps materials,
// turns colliders and sockets off and withdraws the piece from the per-world PlacedPieces; placing
// reverses this. A piece placed before it has started is offered by OnStart instead, and
// destruction withdraws it.
PlacedPieces& GetPlacedPieces(engine::World& world) {
    return world.ClassState<PlacedPieces>();
}

void PlacementPiece::Initialize() {
    if (m_Initialized) {
        return;
    }
    engine::Object& root = GetObject();
    for (engine::MeshRenderer* r : root.GetComponentsInChildren<engine::MeshRenderer>()) {
        if (std::find(m_IgnoredRenderers.begin(), m_IgnoredRenderers.end(), r) == m_IgnoredRenderers.end()) {
            m_Renderers.push_back(r);
            // Remembered before any preview material is applied, since RestoreMaterials has no
            // other source for the original look.
            m_InitialMaterials[r] = r->SharedMaterial();
        }
    }
    std::vector<engine::Collider*> own;
    for (engine::Collider* c : root.GetComponentsInChildren<engine::Collider>()) {
        if (std::find(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), c) == m_IgnoredColliders.end()) {
            own.push_back(c);
            m_Colliders.emplace_back(c);
        }
    }
    engine::PhysicsWorld& physics = engine::GetPhysics(GetWorld());
    for (std::size_t a = 0; a < own.size(); ++a) {
        // Starting at a + 1 visits each pair once and never pairs a collider with itself: three
        // colliders give (0,1), (0,2) and (1,2).
        for (std::size_t b = a + 1; b < own.size(); ++b) {
            physics.IgnoreCollision(*own[a], *own[b]);
        }
    }
    m_PieceSockets = root.GetComponentsInChildren<PieceSocket>();
    if (!m_PreviewMat) {
        m_PreviewMat = std::make_shared<engine::Material>();
        m_PreviewMat->name = "Preview";
        m_PreviewMat->color = engine::Color{1.0f, 1.0f, 1.0f, 0.6f};
        m_PreviewMat->transparent = true;
    }
    m_Initialized = true;
}

const std::vector<engine::MeshRenderer*>& PlacementPiece::Renderers() {
    Initialize();
    return m_Renderers;
}

const std::vector<PieceSocket*>& PlacementPiece::PieceSockets() {
    Initialize();
    return m_PieceSockets;
}

void PlacementPiece::SetMaterials(const std::shared_ptr<engine::Material>& material) {
    for (engine::MeshRenderer* r : Renderers()) {
        r->SetSharedMaterial(material);
    }
}

void PlacementPiece::RestoreMaterials() {
    for (engine::MeshRenderer* r : Renderers()) {
        // The key is present because Initialize fills this map and the renderer list together;
        // ignored renderers are in neither.
        r->SetSharedMaterial(m_InitialMaterials[r]);
    }
}

void PlacementPiece::SetState(PieceState state) {
    Initialize();
    const bool placed = state == PieceState::Placed;
    if (placed) {
        RestoreMaterials();
    } else {
        SetMaterials(m_PreviewMat);
    }
    for (const auto& ref : m_Colliders) {
        if (engine::Collider* c = ref.Get()) {
            c->SetEnabled(placed);
        } else if (!placed) {
            // A collider destroyed since initialisation is reported only on the way to preview;
            // placing skips it silently.
            GetWorld().GetLog().Error("A collider was found null in the collider list! ({})",
                                      GetObject().Name());
        }
    }
    for (PieceSocket* socket : m_PieceSockets) {
        socket->GetObject().SetActive(placed);
    }
    m_State = state;
    m_switchedToPreview = !placed;
    // Before the start, only the state is recorded here; OnStart then makes the offer, so the
    // sockets' positions are not read early.
    if (placed && IsStarted()) {
        Offer();
    } else if (!placed) {
        Withdraw();
    }
}

OrientedBox PlacementPiece::Bounds() const {
    const engine::Transform& t = GetTransform();
    // Computed from the piece's data and current transform, not its colliders, so it also holds
    // while a preview has them disabled.
    return Footprint(m_Data.m_Bounds, t.Position(), t.Rotation(), t.LossyScale());
}

bool PlacementPiece::IsBlockedByTerrain() const {
    if (!m_Data.m_EnableTP) {
        return false;
    }
    const engine::Transform& t = GetTransform();
    const OrientedBox box = Footprint(m_Data.m_TPBox, t.Position(), t.Rotation(), t.LossyScale());
    const engine::QueryFilter filter{engine::AllLayers, engine::QueryTriggerInteraction::Ignore, nullptr,
                                     nullptr};
    for (engine::Collider* c :
         engine::GetPhysics(GetWorld()).OverlapBox(box.center, box.halfExtents, box.rotation, filter)) {
        if (dynamic_cast<engine::TerrainCollider*>(c) != nullptr) {
            return true;
        }
    }
    return false;
}

// Does not initialise the piece: until that has happened the list is empty and the answer is
// false. Ignored colliders also give false.
bool PlacementPiece::HasCollider(const engine::Collider& collider) const {
    return std::any_of(m_Colliders.begin(), m_Colliders.end(),
                       [&](const engine::Ref<engine::Collider>& c) { return c.Get() == &collider; });
}

void PlacementPiece::OnStart() {
    Initialize();
    // A piece that never had SetState called counts as placed here, although m_State still reads
    // Preview.
    if (!m_switchedToPreview) {
        Offer();
    }
}

void PlacementPiece::OnDestroy() {
    Withdraw();
}

// A piece offers its sockets from the moment it stands in the world until it is destroyed or becomes a
// preview; placed pieces do not move, so the sockets' positions are taken once.
void PlacementPiece::Offer() {
    PlacedPieces& placed = GetPlacedPieces(GetWorld());
    // Placing an already offered piece again keeps its key, so the map holds one entry for it.
    // Keys start at 1, leaving 0 to mean not offered.
    if (m_indexKey == 0) {
        m_indexKey = placed.nextKey++;
    }
    std::vector<SocketEntry> entries;
    for (PieceSocket* socket : m_PieceSockets) {
        entries.push_back(
            SocketEntry{socket->GetTransform().Position(), socket->Data(), socket->OccupiedMask()});
    }
    placed.index.AddPiece(m_indexKey, entries, GetObject().Layer());
    placed.pieces[m_indexKey] = *this;
}

void PlacementPiece::Withdraw() {
    if (m_indexKey == 0) {
        return;
    }
    PlacedPieces& placed = GetPlacedPieces(GetWorld());
    placed.index.RemovePiece(m_indexKey);
    placed.pieces.erase(m_indexKey);
    // Makes a second withdrawal, such as destroying a preview, return early; a later offer takes a
    // fresh key.
    m_indexKey = 0;
}

}  // namespace game
