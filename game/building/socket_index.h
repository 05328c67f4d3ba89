// socket_index.h -- the active sockets of placed pieces, kept in a position grid, and the choice of the
// socket nearest the line of sight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/building/building_space.h"
#include "game/building/item_database.h"

namespace game {

/// One socket of a placed piece as the snapping search sees it.
struct SocketEntry {
    engine::Vec3 position{0.0f};
    /// The authored socket (its offsets name the kinds it accepts); must outlive the entry.
    const SocketData* data = nullptr;
    /// Spaces already taken in this socket (SpaceBit values).
    SpaceMask occupied = 0;
};

/// What the search looks for: the view ray, the camera it measures range from, and the preview's kind.
struct SocketQuery {
    engine::Vec3 rayOrigin{0.0f};
    engine::Vec3 rayDirection{0.0f, 0.0f, 1.0f};
    engine::Vec3 camera{0.0f};
    float range = 0.0f;
    std::string_view pieceName;
    BuildingSpace neededSpace = BuildingSpace::None;
    /// Layers of the pieces searched (a piece's layer as it was when it was added).
    std::uint32_t layerMask = 0xFFFFFFFFu;
};

/// A socket taken by the search: which piece, which of its sockets, and its angle off the ray in degrees.
struct SocketChoice {
    std::uint64_t piece = 0;
    int socket = -1;
    float angle = 0.0f;
    bool operator==(const SocketChoice&) const = default;
};

/// Sockets beyond this angle off the line of sight are never taken.
constexpr float SnapAngleLimit = 35.0f;

/// A placed piece and its sockets, in the order the direct search visits them.
struct PlacedSockets {
    std::uint64_t piece = 0;
    std::vector<SocketEntry> sockets;
    int layer = 0;
};

/// The plain search over every socket in order: a socket that accepts the kind, whose space is free, that
/// lies strictly inside the range and less than SnapAngleLimit off the ray, with the smallest angle; the
/// earlier one keeps a tie. The index below must choose exactly as this does.
std::optional<SocketChoice> BestSocketDirect(const std::vector<PlacedSockets>& pieces, const SocketQuery& q);

/// Sockets keyed by grid cell; pieces are visited in the order they were added (ties go to the earlier).
/// Accepted kinds are bit sets; kinds past the 64th fall back to comparing names.
class SocketIndex {
public:
    explicit SocketIndex(float cellSize = 4.0f);

    /// Adds (or replaces) a piece's sockets; a replaced piece counts as added now.
    void AddPiece(std::uint64_t piece, const std::vector<SocketEntry>& sockets, int layer = 0);
    void RemovePiece(std::uint64_t piece);
    bool Contains(std::uint64_t piece) const { return m_pieces.contains(piece); }
    std::size_t PieceCount() const { return m_pieces.size(); }

    std::optional<SocketChoice> Best(const SocketQuery& q) const;

private:
    struct Slot {
        std::uint64_t order = 0;  // piece sequence * 2^16 + socket number
        std::uint64_t piece = 0;
        engine::Vec3 position{0.0f};
        std::uint64_t kinds = 0;
        bool slowKinds = false;  // accepts a kind that has no bit
        SpaceMask occupied = 0;
        std::uint32_t layerBit = 1;
        const SocketData* data = nullptr;
    };
    struct PieceCells {
        std::uint64_t sequence = 0;
        std::vector<std::int64_t> cells;
    };

    std::optional<int> KindBit(std::string_view name) const;
    int AddKind(const std::string& name);
    std::int64_t CellKey(int x, int y, int z) const;
    int CellCoord(float v) const;
    void VisitCell(const std::vector<Slot>& cell, const SocketQuery& q, std::optional<int> kind,
                   std::optional<SocketChoice>& best, std::uint64_t& bestOrder) const;
    bool CellMayHold(int x, int y, int z, const SocketQuery& q, float limit) const;

    float m_cellSize;
    std::uint64_t m_nextSequence = 1;
    std::unordered_map<std::string, int> m_kindBits;
    std::unordered_map<std::int64_t, std::vector<Slot>> m_cells;
    std::unordered_map<std::uint64_t, PieceCells> m_pieces;
};

}  // namespace game
