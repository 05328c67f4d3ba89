// socket.cpp -- socket look-ups and the trigger sphere a socket is found by.
#include "game/building/socket.h"

#include "engine/physics/collider.h"
#include "engine/physics/physics_types.h"
#include "game/building/placement_piece.h"

namespace game {

// Ties a child object to the piece above it and gives it a trigger sphere to be found by. The
// piece is looked up first, because the radius comes from its authored data through Data(). The
// other methods read that data on each call and fall back to a plain answer when it is missing.
void PieceSocket::OnCreate() {
    m_Piece = GetObject().GetComponentInParent<PlacementPiece>();
    if (GetComponent<engine::SphereCollider>() == nullptr) {
        GetObject().SetLayer(engine::IgnoreRaycastLayer);
        auto& sphere = GetObject().AddComponent<engine::SphereCollider>();
        sphere.SetRadius(Radius());
        sphere.SetIsTrigger(true);
    }
}

PlacementPiece* PieceSocket::Piece() const {
    return m_Piece.Get();
}

const SocketData* PieceSocket::Data() const {
    const PlacementPiece* piece = Piece();
    // The sign is checked before the cast below, where a negative number would become a huge
    // index.
    if (piece == nullptr || m_socketNumber < 0) {
        return nullptr;
    }
    const auto& sockets = piece->Data().m_PieceSockets;
    return static_cast<std::size_t>(m_socketNumber) < sockets.size()
               ? &sockets[static_cast<std::size_t>(m_socketNumber)]
               : nullptr;
}

float PieceSocket::Radius() const {
    const SocketData* data = Data();
    return data ? data->m_Radius : 1.0f;
}

SpaceMask PieceSocket::OccupiedMask() const {
    SpaceMask mask = 0;
    for (BuildingSpace s : m_OccupiedSpaces) {
        mask |= SpaceBit(s);
    }
    return mask;
}

// A missing socket record or an unnamed piece is refused before the accepted kinds and the
// occupied spaces are compared.
bool PieceSocket::SupportsPiece(const PlacementPiece& piece) const {
    const SocketData* data = Data();
    return data != nullptr && !piece.Name().empty() && data->Accepts(piece.Name()) &&
           !HasSpace(OccupiedMask(), piece.NeededSpace());
}

bool PieceSocket::GetPieceOffsetByName(std::string_view name, PieceOffset& offset) const {
    const SocketData* data = Data();
    const PieceOffsetData* found = data ? data->OffsetFor(name) : nullptr;
    offset = found ? *found : PieceOffset{};
    return found != nullptr;
}

}  // namespace game
