// socket_index_test.cpp -- the socket search: the angle limit, nearest-angle wins, range, kinds, occupancy,
// and the grid index choosing exactly as the direct search over random layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/building/socket_index.h"

namespace game {
namespace {

using engine::Vec3;

// Makes socket data with one zero-offset entry per accepted kind. The tests put raw pointers from
// get() into their socket lists, so the returned shared pointer has to stay alive as long as those
// lists are searched.
std::shared_ptr<SocketData> Accepting(std::vector<std::string> kinds) {
    auto s = std::make_shared<SocketData>();
    for (auto& k : kinds) {
        s->m_PieceOffsets.push_back(PieceOffsetData{std::move(k), Vec3(0.0f), Vec3(0.0f)});
    }
    return s;
}

// A socket at `degrees` off the +z view ray (turned about y), `distance` from the camera at the origin.
Vec3 OffAxis(float degrees, float distance) {
    // Converts degrees to radians. At 90 degrees and distance 5 the result is about (5, 0, 0); at
    // 0 degrees it is (0, 0, 5), straight ahead.
    const float r = degrees * 0.017453292519943295f;
    return Vec3(std::sin(r), 0.0f, std::cos(r)) * distance;
}

// The first position at or past `degrees` as the engine measures angles (float rounding would otherwise put
// a nominal 35 degrees just under the limit).
Vec3 AtLeast(float degrees, float distance) {
    float d = degrees;
    // Measures with the engine's own Angle, as the limit is about that result and not about the
    // nominal number of degrees.
    while (engine::math::Angle(Vec3(0, 0, 1), OffAxis(d, distance)) < degrees) {
        // Moves up by the smallest step a float can make, so the result lies barely past the
        // wanted angle.
        d = std::nextafter(d, 90.0f);
    }
    return OffAxis(d, distance);
}

// A query from the origin along +z. It leaves the needed space and the layer mask at the defaults
// of SocketQuery, so tests that depend on them set them afterwards.
SocketQuery Looking(std::string_view kind, float range = 20.0f) {
    SocketQuery q;
    q.rayOrigin = Vec3(0.0f);
    q.rayDirection = Vec3(0.0f, 0.0f, 1.0f);
    q.camera = Vec3(0.0f);
    q.range = range;
    q.pieceName = kind;
    return q;
}

// Both searches over the same pieces, in the same order; they must agree.
std::optional<SocketChoice> BothChoose(const std::vector<PlacedSockets>& pieces, const SocketQuery& q) {
    SocketIndex index;
    // Pieces enter the index in list order, because order decides between equal angles and both
    // searches must see the same one.
    for (const auto& p : pieces) {
        index.AddPiece(p.piece, p.sockets, p.layer);
    }
    const auto direct = BestSocketDirect(pieces, q);
    const auto fast = index.Best(q);
    EXPECT_EQ(direct.has_value(), fast.has_value());
    // Guards the dereference: if only one search found something, the check above has already
    // recorded the failure.
    if (direct && fast) {
        EXPECT_EQ(*direct, *fast);
    }
    return direct;
}

TEST(SocketSearch, ChoosesByAngleWithinLimitRangeAndKind) {
    const auto wall = Accepting({"Wall"});
    const auto roof = Accepting({"Roof"});
    // The expected pair is the piece id and the position of the socket within that piece; nullopt
    // means that nothing may be chosen.
    struct Case {
        const char* name;
        std::vector<PlacedSockets> pieces;
        std::string kind;
        std::optional<std::pair<std::uint64_t, int>> expected;
    };
    // Socket positions count the unusable entries too. In the case with another kind, the roof
    // socket dead ahead is entry 0 and is passed over, so the wall socket at 30 degrees is
    // reported as {1, 1}. The range is exclusive: with a range of 20 a socket at 20.0 is not
    // found.
    const Case cases[] = {
        {"34 degrees off the view is taken", {{1, {{OffAxis(34.0f, 5.0f), wall.get()}}}}, "Wall", {{1, 0}}},
        {"35 degrees off the view is not", {{1, {{AtLeast(35.0f, 5.0f), wall.get()}}}}, "Wall", std::nullopt},
        {"10 beats 20 whatever the distance",
         {{1, {{OffAxis(20.0f, 2.0f), wall.get()}}}, {2, {{OffAxis(10.0f, 15.0f), wall.get()}}}},
         "Wall",
         {{2, 0}}},
        {"equal angles keep the first met",
         {{1, {{OffAxis(12.0f, 6.0f), wall.get()}}}, {2, {{OffAxis(12.0f, 6.0f), wall.get()}}}},
         "Wall",
         {{1, 0}}},
        {"beyond the range is ignored even dead ahead",
         {{1, {{Vec3(0, 0, 20.5f), wall.get()}}}},
         "Wall",
         std::nullopt},
        {"exactly at the range is ignored", {{1, {{Vec3(0, 0, 20.0f), wall.get()}}}}, "Wall", std::nullopt},
        {"another kind is not supported",
         {{1, {{OffAxis(0.0f, 5.0f), roof.get()}, {OffAxis(30.0f, 5.0f), wall.get()}}}},
         "Wall",
         {{1, 1}}},
        {"occupied space is skipped",
         {{1,
           {{OffAxis(1.0f, 5.0f), wall.get(), SpaceBit(BuildingSpace::Wall)},
            {OffAxis(5.0f, 5.0f), wall.get()}}}},
         "Wall",
         {{1, 1}}},
        {"a piece off the searched layers is ignored",
         {{1, {{OffAxis(1.0f, 5.0f), wall.get()}}, 3}, {2, {{OffAxis(9.0f, 5.0f), wall.get()}}, 0}},
         "Wall",
         {{2, 0}}},
        {"a kind nobody accepts finds nothing",
         {{1, {{OffAxis(0.0f, 5.0f), wall.get()}}}},
         "Stairs",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketQuery q = Looking(c.kind);
        // Gives the occupancy case something to collide with: its first socket has the Wall bit
        // set and is skipped, though at 1 degree it is nearer the view than the one at 5.
        q.neededSpace = BuildingSpace::Wall;
        // Every layer except 3 is searched, which rules out the one piece placed on layer 3.
        q.layerMask = ~(1u << 3);
        const auto choice = BothChoose(c.pieces, q);
        // Stops the test on a mismatch, so expected is known to hold a value when it is read
        // below.
        ASSERT_EQ(choice.has_value(), c.expected.has_value());
        if (choice) {
            EXPECT_EQ(choice->piece, c.expected->first);
            EXPECT_EQ(choice->socket, c.expected->second);
        }
    }
}

TEST(SocketIndex, RemovedPieceIsNoLongerChosenAndReaddedOneLosesTies) {
    const auto wall = Accepting({"Wall"});
    SocketIndex index;
    // Both pieces have a socket at the same point, so their angles are equal and only the order of
    // adding separates them.
    index.AddPiece(1, {{OffAxis(5.0f, 4.0f), wall.get()}});
    index.AddPiece(2, {{OffAxis(5.0f, 4.0f), wall.get()}});
    EXPECT_EQ(index.Best(Looking("Wall"))->piece, 1u);
    index.RemovePiece(1);
    EXPECT_EQ(index.Best(Looking("Wall"))->piece, 2u);
    // Placed again, it comes after piece 2 in the search order.
    index.AddPiece(1, {{OffAxis(5.0f, 4.0f), wall.get()}});
    EXPECT_EQ(index.Best(Looking("Wall"))->piece, 2u);
    index.RemovePiece(2);
    index.RemovePiece(1);
    // With both pieces gone the search has to come back empty, and the count shows that no piece
    // entry was left behind.
    EXPECT_FALSE(index.Best(Looking("Wall")).has_value());
    EXPECT_EQ(index.PieceCount(), 0u);
}

TEST(SocketIndex, HostileQueriesAndEntriesFindNothingOrAreSkipped) {
    const auto wall = Accepting({"Wall"});
    SocketIndex index;
    const float nan = std::nanf("");
    // Entry 0 has a NaN coordinate and entry 1 has no socket data. Both are skipped but keep their
    // numbers, so the usable socket is still number 2.
    index.AddPiece(1, {{Vec3(nan, 0, 3), wall.get()}, {Vec3(0, 0, 3), nullptr}, {Vec3(0, 0, 4), wall.get()}});
    EXPECT_EQ(index.Best(Looking("Wall"))->socket, 2);
    SocketQuery bad = Looking("Wall");
    bad.rayDirection = Vec3(nan, 0, 1);
    EXPECT_FALSE(index.Best(bad).has_value());
    // An infinite range is accepted and simply excludes nothing, while the negative range below
    // can match no socket.
    bad = Looking("Wall", std::numeric_limits<float>::infinity());
    EXPECT_EQ(index.Best(bad)->socket, 2);
    bad = Looking("Wall", -1.0f);
    EXPECT_FALSE(index.Best(bad).has_value());
}

// Random layouts on a coarse lattice (so equal angles and shared cells happen), many kinds (past the bit
// set), occupancy, removals and re-adds; the index must pick the direct search's socket every time.
TEST(SocketIndex, MatchesDirectSearchOnRandomLayouts) {
    // A fixed seed repeats the same generator output on every run, so a failing round and step can
    // be reached again.
    std::mt19937 rng(20261224);
    std::vector<std::shared_ptr<SocketData>> kinds;
    std::vector<std::string> names;
    for (int k = 0; k < 70; ++k) {
        names.push_back("Kind" + std::to_string(k));
    }
    // Each socket type accepts one to four names. For k = 3 the indices are 21, 34, 47 and 60. The
    // 24 types list 60 names in total, so at least 10 of the 70 names are accepted by nobody and
    // such queries must find nothing.
    for (int k = 0; k < 24; ++k) {
        std::vector<std::string> accepted;
        for (int n = 0; n < 1 + k % 4; ++n) {
            accepted.push_back(names[(k * 7 + n * 13) % names.size()]);
        }
        kinds.push_back(Accepting(accepted));
    }
    std::uniform_int_distribution<int> coord(-12, 12);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    int agreed = 0;
    for (int round = 0; round < 60; ++round) {
        // The constructor argument runs through 1 to 6, ten rounds each, so agreement does not
        // hang on a single value.
        SocketIndex index(static_cast<float>(1 + round % 6));
        std::vector<PlacedSockets> pieces;
        std::uint64_t nextId = 1;
        const int pieceCount = 5 + pick(rng) % 60;
        for (int p = 0; p < pieceCount; ++p) {
            PlacedSockets piece{nextId++, {}, pick(rng) % 3};
            const int socketCount = pick(rng) % 6;
            for (int s = 0; s < socketCount; ++s) {
                // Steps of 0.5 across and 0.25 in height make different sockets land on the same
                // point now and then.
                const Vec3 at(coord(rng) * 0.5f, coord(rng) * 0.25f, coord(rng) * 0.5f);
                const SpaceMask occupied = pick(rng) % 5 == 0 ? SpaceBit(BuildingSpace::Wall) : 0;
                piece.sockets.push_back({at, kinds[pick(rng) % kinds.size()].get(), occupied});
                // About a quarter of the sockets are doubled within their piece, which forces
                // exact ties between two socket numbers of one piece.
                if (pick(rng) % 4 == 0) {
                    piece.sockets.push_back(piece.sockets.back());
                }
            }
            pieces.push_back(piece);
            index.AddPiece(piece.piece, piece.sockets, piece.layer);
        }
        for (int step = 0; step < 40; ++step) {
            // Removal happens at steps 7, 15, 23, 31 and 39, so queries run both before and after
            // the index has changed.
            if (step % 8 == 7 && !pieces.empty()) {
                const std::size_t victim = pick(rng) % pieces.size();
                index.RemovePiece(pieces[victim].piece);
                // The copy is taken before erase, because the piece may be added again below.
                PlacedSockets again = pieces[victim];
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(victim));
                if (pick(rng) % 2 == 0) {
                    // A returning piece goes to the end of the list as well as the index;
                    // otherwise the two searches would settle ties differently.
                    pieces.push_back(again);
                    index.AddPiece(again.piece, again.sockets, again.layer);
                }
            }
            SocketQuery q;
            q.camera = Vec3(coord(rng) * 0.5f, coord(rng) * 0.5f, coord(rng) * 0.5f);
            q.rayOrigin = q.camera;
            // The three random coordinates can all be zero, which cannot be normalised. Adding
            // 0.01 to a whole number never gives zero, so x always keeps some length.
            q.rayDirection =
                glm::normalize(Vec3(coord(rng), coord(rng), coord(rng)) + Vec3(0.01f, 0.0f, 0.0f));
            q.range = static_cast<float>(1 + pick(rng) % 14);
            q.pieceName = names[pick(rng) % names.size()];
            q.neededSpace = pick(rng) % 2 ? BuildingSpace::Wall : BuildingSpace::Floor;
            // One query in three sees all layers; the others hide one of layers 0 to 2, the layers
            // the pieces are placed on.
            q.layerMask = pick(rng) % 3 == 0 ? 0xFFFFFFFFu : ~(1u << (pick(rng) % 3));
            const auto direct = BestSocketDirect(pieces, q);
            const auto fast = index.Best(q);
            ASSERT_EQ(direct.has_value(), fast.has_value()) << "round " << round << " step " << step;
            if (direct) {
                ASSERT_EQ(*direct, *fast) << "round " << round << " step " << step;
                // Counts only steps where both searches found the same socket; two empty answers
                // agree as well but add nothing here.
                ++agreed;
            }
        }
    }
    // The layouts must have produced real choices, not only empty answers.
    EXPECT_GT(agreed, 100);
}

}  // namespace
}  // namespace game
