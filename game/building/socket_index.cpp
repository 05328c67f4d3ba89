// socket_index.cpp -- the direct socket search and the grid index that reproduces its choice.
#include "game/building/socket_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace game {
namespace {

using engine::Vec3;

// Finds the socket that lies closest in angle to a view ray, among those that accept the wanted
// kind, have the needed space free and are within range of the camera. One search walks every
// piece; the other keeps sockets in grid cells and skips cells that cannot hold a better one. Both
// apply the same range test and angle function, and the index breaks ties by insertion order, so
// it matches the direct search when that gets its pieces in the order they were added.
constexpr float Deg2Rad = 0.017453292519943295f;
// Cells and candidates are pruned with a little slack, so the exact angle decides every close case.
constexpr float PruneSlackDegrees = 0.5f;
// Socket numbers share a 64-bit order value with the piece's sequence and get its low 16 bits,
// hence at most 65536 per piece.
constexpr int MaxSocketsPerPiece = 1 << 16;
constexpr int CoordLimit = 1 << 20;

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Compares squared lengths, which avoids a square root. A socket at exactly the range is out.
bool InRange(Vec3 position, const SocketQuery& q) {
    const Vec3 d = position - q.camera;
    return glm::dot(d, d) < q.range * q.range;
}

}  // namespace

std::optional<SocketChoice> BestSocketDirect(const std::vector<PlacedSockets>& pieces, const SocketQuery& q) {
    std::optional<SocketChoice> best;
    if (q.pieceName.empty()) {
        return best;  // an unnamed kind is no kind: offsets without a name accept nothing
    }
    float bestAngle = std::numeric_limits<float>::infinity();
    for (const PlacedSockets& piece : pieces) {
        // The bounds are tested before the shift, since shifting a 32-bit value by a negative
        // count or by 32 or more is undefined.
        if (piece.layer < 0 || piece.layer > 31 || (q.layerMask & (1u << piece.layer)) == 0) {
            continue;
        }
        for (std::size_t k = 0; k < piece.sockets.size(); ++k) {
            const SocketEntry& s = piece.sockets[k];
            if (s.data == nullptr || !s.data->Accepts(q.pieceName) || HasSpace(s.occupied, q.neededSpace)) {
                continue;
            }
            if (!InRange(s.position, q)) {
                continue;
            }
            const float angle = engine::math::Angle(q.rayDirection, s.position - q.rayOrigin);
            // The strict comparison lets the earlier of two equal angles win, the rule VisitCell
            // reproduces through the order value.
            if (angle < SnapAngleLimit && angle < bestAngle) {
                bestAngle = angle;
                best = SocketChoice{piece.piece, static_cast<int>(k), angle};
            }
        }
    }
    return best;
}

// Written so that zero, negative and NaN sizes all become 0.01, as CellCoord divides by this
// value.
SocketIndex::SocketIndex(float cellSize) : m_cellSize(cellSize > 0.01f ? cellSize : 0.01f) {}

// Gives no bit both for an unknown name and for a kind numbered 64 or higher, which does not fit
// the mask; VisitCell handles the two alike.
std::optional<int> SocketIndex::KindBit(std::string_view name) const {
    const auto it = m_kindBits.find(std::string(name));
    if (it == m_kindBits.end() || it->second >= 64) {
        return std::nullopt;
    }
    return it->second;
}

// A known name keeps its number, because emplace does not overwrite; a new one gets the current
// count, so the first is 0. RemovePiece leaves these numbers alone, and masks in stored slots stay
// valid.
int SocketIndex::AddKind(const std::string& name) {
    const auto [it, added] = m_kindBits.emplace(name, static_cast<int>(m_kindBits.size()));
    return it->second;
}

// Floor keeps cells equal in width across zero: with size 2, -0.5 falls in cell -1, where a plain
// cast would give 0. The clamp precedes the cast because converting a float too large for int is
// undefined.
int SocketIndex::CellCoord(float v) const {
    const float c = std::floor(v / m_cellSize);
    return static_cast<int>(std::clamp(c, static_cast<float>(-CoordLimit), static_cast<float>(CoordLimit)));
}

// Shifts each coordinate to be non-negative and packs 21 bits of each into one key; -1 becomes
// 1048575 and 0 becomes 1048576.
std::int64_t SocketIndex::CellKey(int x, int y, int z) const {
    const auto part = [](int v) { return static_cast<std::int64_t>(v + CoordLimit) & 0x1FFFFF; };
    return (part(x) << 42) | (part(y) << 21) | part(z);
}

// Replaces any earlier entry of the piece and gives it a new sequence, so a piece added again
// ranks last in ties. A layer outside 0 to 31 leaves it out of the index.
void SocketIndex::AddPiece(std::uint64_t piece, const std::vector<SocketEntry>& sockets, int layer) {
    RemovePiece(piece);
    if (layer < 0 || layer > 31) {
        return;
    }
    PieceCells& record = m_pieces[piece];
    record.sequence = m_nextSequence++;
    const std::size_t count = std::min<std::size_t>(sockets.size(), MaxSocketsPerPiece);
    for (std::size_t k = 0; k < count; ++k) {
        const SocketEntry& s = sockets[k];
        if (s.data == nullptr || !Finite(s.position)) {
            continue;
        }
        Slot slot;
        // Sequence 3 and socket 2 give 3 * 65536 + 2 = 196610: comparing orders compares pieces
        // first, then sockets, and the low 16 bits return the socket number. Skipped sockets still
        // use up their k, so numbers match the input.
        slot.order = (record.sequence << 16) | k;
        slot.piece = piece;
        slot.position = s.position;
        slot.occupied = s.occupied;
        slot.layerBit = 1u << layer;
        slot.data = s.data;
        for (const PieceOffsetData& offset : s.data->m_PieceOffsets) {
            if (offset.m_PieceName.empty()) {
                continue;
            }
            const int bit = AddKind(offset.m_PieceName);
            if (bit < 64) {
                slot.kinds |= std::uint64_t{1} << bit;
            } else {
                // Kinds past the 64th have no mask bit; the flag sends such sockets to the slower
                // comparison by name.
                slot.slowKinds = true;
            }
        }
        const std::int64_t key =
            CellKey(CellCoord(s.position.x), CellCoord(s.position.y), CellCoord(s.position.z));
        m_cells[key].push_back(slot);
        if (std::find(record.cells.begin(), record.cells.end(), key) == record.cells.end()) {
            record.cells.push_back(key);
        }
    }
}

void SocketIndex::RemovePiece(std::uint64_t piece) {
    const auto it = m_pieces.find(piece);
    if (it == m_pieces.end()) {
        return;
    }
    for (const std::int64_t key : it->second.cells) {
        auto cell = m_cells.find(key);
        if (cell == m_cells.end()) {
            continue;
        }
        std::erase_if(cell->second, [piece](const Slot& s) { return s.piece == piece; });
        // Empty cells must go: Best reads the front slot of each stored cell and weighs the number
        // of cells against its search box.
        if (cell->second.empty()) {
            m_cells.erase(cell);
        }
    }
    m_pieces.erase(it);
}

// A cheap test that may keep a useless cell but should not drop a useful one. It first measures
// from the camera to the nearest point of the cell, then checks the angle from the ray origin.
bool SocketIndex::CellMayHold(int x, int y, int z, const SocketQuery& q, float limit) const {
    const Vec3 lo = Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)) * m_cellSize;
    const Vec3 hi = lo + Vec3(m_cellSize);
    const Vec3 nearest = glm::clamp(q.camera, lo, hi);
    const Vec3 gap = nearest - q.camera;
    if (glm::dot(gap, gap) >= q.range * q.range * 1.0001f + 1e-6f) {
        return false;
    }
    // The cell's bounding sphere seen from the ray origin: skip it when the whole sphere lies off the cone.
    const Vec3 centre = (lo + hi) * 0.5f;
    // Half the diagonal of a cube is 0.8660254 times its side, widened by one percent: a cell of
    // size 4 gets a radius of about 3.5.
    const float radius = m_cellSize * 0.8660254f * 1.01f;
    const Vec3 toCentre = centre - q.rayOrigin;
    const float distance = glm::length(toCentre);
    // From inside the sphere the cell can lie in any direction; returning here also keeps the asin
    // argument below 1.
    if (distance <= radius) {
        return true;
    }
    // A radius of 3.5 seen from 7 away covers 30 degrees to each side, so a centre 50 degrees off
    // the ray may hold sockets at 20.
    const float halfWidth = std::asin(radius / distance) / Deg2Rad;
    return engine::math::Angle(q.rayDirection, toCentre) - halfWidth <= limit + PruneSlackDegrees;
}

void SocketIndex::VisitCell(const std::vector<Slot>& cell, const SocketQuery& q, std::optional<int> kind,
                            std::optional<SocketChoice>& best, std::uint64_t& bestOrder) const {
    const std::uint64_t kindMask = kind ? std::uint64_t{1} << *kind : 0;
    const float dirLengthSq = glm::dot(q.rayDirection, q.rayDirection);
    float limit = best ? best->angle : SnapAngleLimit;
    // Cosine falls as the angle grows up to 180 degrees and rises again beyond, hence the cap.
    // Comparing cosines spares most of the exact angle computations.
    float cosLimit = std::cos(std::min(limit + PruneSlackDegrees, 180.0f) * Deg2Rad);
    for (const Slot& s : cell) {
        // Without a bit the mask is 0 and only the name comparison can accept; with one, the mask
        // alone decides.
        const bool accepts =
            (s.kinds & kindMask) != 0 || (s.slowKinds && !kind && s.data->Accepts(q.pieceName));
        if (!accepts || (s.layerBit & q.layerMask) == 0 || HasSpace(s.occupied, q.neededSpace) ||
            !InRange(s.position, q)) {
            continue;
        }
        const Vec3 to = s.position - q.rayOrigin;
        const float denominator = std::sqrt(dirLengthSq * glm::dot(to, to));
        // Near-zero lengths skip the quick test and go to Angle, since dividing by them would be
        // meaningless.
        if (denominator >= 1e-15f && glm::dot(q.rayDirection, to) / denominator < cosLimit) {
            continue;
        }
        const float angle = engine::math::Angle(q.rayDirection, to);
        if (angle >= SnapAngleLimit) {
            continue;
        }
        // Cells are not visited in insertion order, so equal angles are settled by the lower order
        // value.
        if (!best || angle < best->angle || (angle == best->angle && s.order < bestOrder)) {
            best = SocketChoice{s.piece, static_cast<int>(s.order & 0xFFFF), angle};
            bestOrder = s.order;
            limit = angle;
            cosLimit = std::cos(std::min(limit + PruneSlackDegrees, 180.0f) * Deg2Rad);
        }
    }
}

std::optional<SocketChoice> SocketIndex::Best(const SocketQuery& q) const {
    std::optional<SocketChoice> best;
    if (q.pieceName.empty() || !(q.range > 0.0f) || !Finite(q.camera) || !Finite(q.rayOrigin) ||
        !Finite(q.rayDirection)) {
        return best;
    }
    // A kind no socket names has no bit: only sockets with unnamed-bit kinds can take it.
    const std::optional<int> kind = KindBit(q.pieceName);
    std::uint64_t bestOrder = 0;
    const int x0 = CellCoord(q.camera.x - q.range), x1 = CellCoord(q.camera.x + q.range);
    const int y0 = CellCoord(q.camera.y - q.range), y1 = CellCoord(q.camera.y + q.range);
    const int z0 = CellCoord(q.camera.z - q.range), z1 = CellCoord(q.camera.z + q.range);
    // Computed in double because the product of three wide ranges can exceed an int.
    const double boxCells = (double(x1) - x0 + 1) * (double(y1) - y0 + 1) * (double(z1) - z0 + 1);
    const auto limit = [&best] { return best ? best->angle : SnapAngleLimit; };
    // Walks whichever is smaller. With range 10, cell size 2 and the camera at zero, the box spans
    // -5 to 5 on each axis, 1331 look-ups; with 300 occupied cells, going through those is
    // cheaper.
    if (boxCells > static_cast<double>(m_cells.size())) {
        for (const auto& [key, cell] : m_cells) {
            // Any slot can stand for its cell, as all of them were filed by the same coordinates.
            const Vec3 p = cell.front().position;
            if (CellMayHold(CellCoord(p.x), CellCoord(p.y), CellCoord(p.z), q, limit())) {
                VisitCell(cell, q, kind, best, bestOrder);
            }
        }
        return best;
    }
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            for (int z = z0; z <= z1; ++z) {
                const auto it = m_cells.find(CellKey(x, y, z));
                // The limit is read anew for each cell, so a good early find prunes the cells
                // after it.
                if (it != m_cells.end() && CellMayHold(x, y, z, q, limit())) {
                    VisitCell(it->second, q, kind, best, bestOrder);
                }
            }
        }
    }
    return best;
}

}  // namespace game
