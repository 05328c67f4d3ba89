// socket.h -- a point of a placed piece at which other pieces snap, with the offsets per accepted kind.
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "game/building/building_space.h"
#include "game/building/item_database.h"

namespace game {

class PlacementPiece;

/// The offset a snapped piece of one kind takes; the authored record is PieceOffsetData.
using PieceOffset = PieceOffsetData;

/// On a child object of a piece; socket number k reads its data from the piece's k-th authored socket.
class PieceSocket : public engine::Component {
public:
    explicit PieceSocket(int socketNumber = 0) : m_socketNumber(socketNumber) {}

    /// The owning piece (this object's or the nearest ancestor's), or null.
    PlacementPiece* Piece() const;
    /// The authored socket, or null when the piece has no socket of this number.
    const SocketData* Data() const;
    float Radius() const;
    const std::vector<BuildingSpace>& OccupiedSpaces() const { return m_OccupiedSpaces; }
    SpaceMask OccupiedMask() const;

    /// Some offset names the piece's kind and the space the piece needs is free here.
    bool SupportsPiece(const PlacementPiece& piece) const;
    /// The first offset for that kind name; false (and a default offset) when none names it.
    bool GetPieceOffsetByName(std::string_view name, PieceOffset& offset) const;

protected:
    void OnCreate() override;

private:
    int m_socketNumber;
    engine::Ref<PlacementPiece> m_Piece;
    std::vector<BuildingSpace> m_OccupiedSpaces;
};

}  // namespace game
