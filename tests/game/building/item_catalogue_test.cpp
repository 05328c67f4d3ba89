// item_catalogue_test.cpp -- the shipped catalogue passes its check; broken entries are refused for their
// reason.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "engine/core/log.h"
#include "game/building/item_catalogue.h"
#include "game/building/item_database.h"

namespace game {
namespace {

using nlohmann::json;

// A file that can't be opened gives an empty string rather than an error, because streaming the
// buffer of an unopened file adds nothing. The caller therefore has to check for empty text before
// it uses the result.
std::string ShippedCatalogueText() {
    std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/content/items/catalogue.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches all three values exactly and ignores other problems in the list, so one broken entry may
// be reported for several reasons and still satisfy a case. An item of -1 stands for a problem
// with the category itself, and -1 for both stands for the file as a whole.
bool HasProblem(const CatalogueLoad& load, int c, int i, CatalogueFault fault) {
    return std::any_of(load.problems.begin(), load.problems.end(), [&](const CatalogueProblem& p) {
        return p.category == c && p.item == i && p.fault == fault;
    });
}

// Puts one problem on each line. It is streamed into failure messages so that a failed expectation
// shows what the loader did report.
std::string Describe(const CatalogueLoad& load) {
    std::string out;
    for (const CatalogueProblem& p : load.problems) {
        out += p.ToString() + "\n";
    }
    return out;
}

TEST(ItemCatalogue, ShippedFileIsTheBuiltInOneAndPassesTheCheck) {
    const std::string text = ShippedCatalogueText();
    ASSERT_FALSE(text.empty());
    // The comparison is byte for byte, so even a changed space in catalogue.json fails here until
    // the built-in text matches it again.
    EXPECT_EQ(text, BuiltInCatalogueJson());
    const CatalogueLoad load = LoadCatalogue(text);
    EXPECT_TRUE(load.problems.empty()) << Describe(load);
    const ItemDatabase& db = *load.database;

    // Asserted rather than expected, because a catalogue with too few categories makes the walk
    // below meaningless.
    ASSERT_GE(db.CategoryCount(), 7);
    EXPECT_GE(db.PlaceableItems().size(), 30u);
    // Positions are the identity everything indexes by.
    for (int c = 0; c < db.CategoryCount(); ++c) {
        // The loop takes its bounds from the stored list and asks Find for each position. A
        // refused entry would still take up a slot here while Find returns null, so the walk also
        // proves that the shipped file has no gaps.
        const auto& items = db.m_Categories[static_cast<std::size_t>(c)].m_Items;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            const ItemData* item = db.Find(c, i);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->Category(), c);
            EXPECT_EQ(item->Id(), i);
            // Two names are built from the same pair of words: the wall in Buildings has the
            // resource name "Buildings/Wall" and the ownership marker "Buildings-Wall". The
            // separators are the reason neither character may appear inside a name.
            EXPECT_EQ(item->ResourceName(),
                      db.m_Categories[static_cast<std::size_t>(c)].Name() + "/" + item->Name());
            EXPECT_EQ(item->OwnershipMarker(),
                      db.m_Categories[static_cast<std::size_t>(c)].Name() + "-" + item->Name());
        }
    }
}

TEST(ItemCatalogue, ShippedContentHasWhatThePlayersBuildWith) {
    const CatalogueLoad load = LoadCatalogue(BuiltInCatalogueJson());
    const ItemDatabase& db = *load.database;

    // Skins: at least four distinct looks, none placeable.
    const ItemCategory* skins = db.FindCategory(ItemDatabase::SkinCategory);
    ASSERT_NE(skins, nullptr);
    ASSERT_GE(skins->Items().size(), 4u);
    // A look counts as shirt colour plus height. Two skins that differ in some other field alone
    // collapse into one entry, and the size comparison after the loop then fails.
    std::set<std::tuple<float, float, float, float>> looks;
    for (const ItemData& skin : skins->Items()) {
        ASSERT_TRUE(skin.m_Skin.has_value()) << skin.Name();
        EXPECT_FALSE(skin.IsPlaceable());
        looks.insert({skin.m_Skin->shirt.r, skin.m_Skin->shirt.g, skin.m_Skin->shirt.b, skin.m_Skin->height});
    }
    EXPECT_EQ(looks.size(), skins->Items().size());
    // Index 0 is also what SkinOrDefault falls back to, so the first skin has to be one that every
    // player owns.
    EXPECT_TRUE(db.FindSkin(0)->IsDefault()) << "a new player owns the first skin";

    // Snapping pieces with sockets, free props that move, vehicles of all four kinds.
    std::set<std::string> pieceKinds;
    std::set<VehicleKind> vehicles;
    int props = 0;
    int decor = 0;
    int withDollars = 0;
    int withGems = 0;
    int defaults = 0;
    for (const ItemData* item : db.PlaceableItems()) {
        if (item->m_Kind == PlacementKind::Piece) {
            pieceKinds.insert(item->m_Piece.m_PieceName);
        }
        // The comparison yields a bool, which adds 1 for a match and 0 otherwise. The counters
        // below work the same way.
        props += item->m_Kind == PlacementKind::Prop;
        decor += item->m_Kind == PlacementKind::Decor;
        if (item->m_Vehicle) {
            vehicles.insert(*item->m_Vehicle);
        }
        // An item priced in both currencies counts here and not under gems, because Currency()
        // prefers dollars.
        withDollars += item->Shop().Currency() == PriceCurrency::Dollars;
        withGems += item->Shop().Currency() == PriceCurrency::Gems;
        defaults += item->IsDefault();
    }
    for (const char* kind : {"Floor", "Wall", "HalfWall", "Roof", "Stairs", "Pillar", "Fence"}) {
        EXPECT_TRUE(pieceKinds.count(kind)) << kind;
    }
    // The set drops repeats, so this needs four different kinds and not merely four vehicles.
    EXPECT_EQ(vehicles.size(), 4u);
    EXPECT_GE(props, 4);
    EXPECT_GE(decor, 1);
    EXPECT_GT(withDollars, 0);
    EXPECT_GT(withGems, 0);
    EXPECT_GT(defaults, 0);
    for (const char* name : {"Buildings/WallDoor", "Buildings/WallWindow", "Props/Crate", "Props/Barrel",
                             "Props/Ball", "Props/Cone"}) {
        EXPECT_NE(db.FindByResourceName(name), nullptr) << name;
    }
    // The four vehicles are items of one category.
    const ItemData* car = db.FindByResourceName("Vehicles/Car");
    ASSERT_NE(car, nullptr);
    // The category is taken from the car instead of a fixed number. Any item in it that is not a
    // vehicle fails the check.
    for (const ItemData& v : db.FindCategory(car->Category())->Items()) {
        EXPECT_EQ(v.m_Kind, PlacementKind::Vehicle) << v.Name();
    }
}

using Pose = PiecePose;

// Gives the world pose a piece of this kind takes on socket k of a parent standing at the given
// pose, or nothing when the socket doesn't accept the kind. An index past the last socket throws
// from at() instead of returning nothing.
std::optional<Pose> Snap(const ItemData& parent, const Pose& pose, std::size_t k, std::string_view kind) {
    return parent.m_Piece.m_PieceSockets.at(k).SnapPose(pose, kind);
}

TEST(ItemCatalogue, SocketsPutPiecesTogetherIntoAHouse) {
    const CatalogueLoad load = LoadCatalogue(BuiltInCatalogueJson());
    const ItemDatabase& db = *load.database;
    const ItemData* floor = db.FindByResourceName("Buildings/Floor");
    const ItemData* wall = db.FindByResourceName("Buildings/Wall");
    ASSERT_TRUE(floor && wall);
    const auto yaw = [](float degrees) { return engine::math::Euler(0.0f, degrees, 0.0f); };
    const Pose origin;
    // These two poses are the results of the first two cases below. Using them as parents for the
    // wall cases checks the second step of a chain, floor to wall to roof, without depending on
    // the first step's rounding.
    const Pose frontWall{engine::Vec3(0.0f, 0.2f, 2.0f), yaw(0.0f)};
    const Pose sideWall{engine::Vec3(2.0f, 0.2f, 0.0f), yaw(90.0f)};
    struct Case {
        const char* name;
        const ItemData* parent;
        Pose pose;
        std::size_t socket;
        const char* child;
        engine::Vec3 position;
        float yawDegrees;
    };
    // Each expected position follows from turning the child's offset by its parent's yaw. From the
    // front wall at (0, 0.2, 2) the roof lies 3 up and 2 back, which gives (0, 3.2, 0). The side
    // wall at (2, 0.2, 0) is turned by 90 degrees, so "2 back" points along -x and leads to the
    // same spot over the room.
    const Case cases[] = {
        {"front wall on the floor's +z edge", floor, origin, 0, "Wall", {0.0f, 0.2f, 2.0f}, 0.0f},
        {"side wall on the +x edge", floor, origin, 1, "Wall", {2.0f, 0.2f, 0.0f}, 90.0f},
        {"back wall on the -z edge", floor, origin, 2, "Wall", {0.0f, 0.2f, -2.0f}, 180.0f},
        {"side wall on the -x edge", floor, origin, 3, "Wall", {-2.0f, 0.2f, 0.0f}, 270.0f},
        {"fence on an edge", floor, origin, 2, "Fence", {0.0f, 0.2f, -2.0f}, 180.0f},
        {"next floor beyond the +z edge", floor, origin, 0, "Floor", {0.0f, 0.0f, 4.0f}, 0.0f},
        {"next floor beyond the +x edge", floor, origin, 1, "Floor", {4.0f, 0.0f, 0.0f}, 90.0f},
        {"pillar on a corner", floor, origin, 4, "Pillar", {2.0f, 0.2f, 2.0f}, 0.0f},
        {"stairs in the middle", floor, origin, 8, "Stairs", {0.0f, 0.2f, 0.0f}, 0.0f},
        {"roof over the room from the front wall", wall, frontWall, 0, "Roof", {0.0f, 3.2f, 0.0f}, 0.0f},
        {"roof over the room from a side wall", wall, sideWall, 0, "Roof", {0.0f, 3.2f, 0.0f}, 90.0f},
        {"upper floor over the room", wall, frontWall, 0, "Floor", {0.0f, 3.2f, 0.0f}, 0.0f},
        {"upper wall on a wall", wall, frontWall, 0, "Wall", {0.0f, 3.2f, 2.0f}, 0.0f},
        {"wall continuing a wall", wall, frontWall, 1, "Wall", {4.0f, 0.2f, 2.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Pose> snapped = Snap(*c.parent, c.pose, c.socket, c.child);
        // Asserted because the lines below dereference the result.
        ASSERT_TRUE(snapped.has_value());
        EXPECT_LT(glm::length(snapped->position - c.position), 1e-4f);
        EXPECT_LT(engine::math::Angle(snapped->rotation, yaw(c.yawDegrees)), 0.01f);
    }
    // The four walls meet at the floor's corners: every top corner of the floor is the end of two walls.
    std::map<std::pair<int, int>, int> ends;
    // Sockets 0 to 3 are the floor's edges. The dereference relies on the cases above, which show
    // that each of the four takes a wall.
    for (std::size_t k = 0; k < 4; ++k) {
        const Pose w = *Snap(*floor, origin, k, "Wall");
        for (float x : {-2.0f, 2.0f}) {
            // A wall reaches from -2 to 2 along its own x axis. For socket 1, at (2, 0.2, 0) with
            // a yaw of 90 degrees, the local end (2, 0, 0) turns into (0, 0, -2) and lands on the
            // corner (2, -2); the other end lands on (2, 2).
            const engine::Vec3 end = w.position + w.rotation * engine::Vec3(x, 0.0f, 0.0f);
            EXPECT_NEAR(end.y, 0.2f, 1e-4f);
            // Rounding to whole numbers makes a usable map key, since a coordinate such as
            // 1.9999999 would otherwise count as a corner of its own.
            ++ends[{static_cast<int>(std::lround(end.x)), static_cast<int>(std::lround(end.z))}];
        }
    }
    // Eight wall ends spread over four corners, two on each. A wall turned the wrong way or
    // shifted sideways would add another key or leave a corner with a different count.
    const std::map<std::pair<int, int>, int> corners{{{-2, -2}, 2}, {{-2, 2}, 2}, {{2, -2}, 2}, {{2, 2}, 2}};
    EXPECT_EQ(ends, corners);
    // A floor socket never offers a roof: roofs go on walls.
    EXPECT_FALSE(Snap(*floor, origin, 0, "Roof").has_value());
}

// One edit to the shipped catalogue and the report it must cause. The category and item are
// positions in the file, and an item of -1 means that the whole category is refused.
struct BrokenCase {
    const char* name;
    // Edits a private copy of the shipped JSON in place, so the cases can't affect each other.
    std::function<void(json&)> breakIt;
    int category;
    int item;
    CatalogueFault fault;
};

// Both positions must exist in the document. The non-const operator[] doesn't fail on a missing
// key or an index past the end; it adds a null entry there, and the case would then test something
// else than it says.
json& Item(json& root, int c, int i) {
    return root["categories"][static_cast<std::size_t>(c)]["items"][static_cast<std::size_t>(i)];
}

TEST(ItemCatalogue, BrokenEntriesAreRefusedForTheirReasonAndTheRestStays) {
    // The positions refer to the shipped file, so inserting or reordering entries there means
    // updating this table. Renaming the second prop to "Crate" appears twice on purpose: the one
    // edit repeats both "Props/Crate" and "Props-Crate", and each repeat has a fault of its own.
    const BrokenCase cases[] = {
        {"item id differs from position", [](json& j) { Item(j, 5, 2)["id"] = 7; }, 5, 2,
         CatalogueFault::IdMismatch},
        {"category id differs from position", [](json& j) { j["categories"][3]["id"] = 4; }, 3, -1,
         CatalogueFault::IdMismatch},
        {"dash in an item name", [](json& j) { Item(j, 5, 0)["name"] = "Big-Crate"; }, 5, 0,
         CatalogueFault::BadName},
        {"slash in a category name", [](json& j) { j["categories"][6]["name"] = "De/cor"; }, 6, -1,
         CatalogueFault::BadName},
        {"empty item name", [](json& j) { Item(j, 7, 1)["name"] = ""; }, 7, 1, CatalogueFault::BadName},
        {"name too long", [](json& j) { Item(j, 7, 2)["name"] = std::string(33, 'a'); }, 7, 2,
         CatalogueFault::BadName},
        {"second item with the same resource name", [](json& j) { Item(j, 5, 1)["name"] = "Crate"; }, 5, 1,
         CatalogueFault::DuplicateName},
        {"second item with the same ownership marker", [](json& j) { Item(j, 5, 1)["name"] = "Crate"; }, 5, 1,
         CatalogueFault::DuplicateMarker},
        {"marker equal to the chosen-skin key",
         [](json& j) {
             // The marker joins category and item with a dash, so "sel" and "skin" give
             // "sel-skin". Neither word is forbidden by itself; the pair is what makes the entry
             // clash.
             j["categories"][8]["name"] = "sel";
             Item(j, 8, 0)["name"] = "skin";
         },
         8, 0, CatalogueFault::ReservedMarker},
        {"negative dollar price", [](json& j) { Item(j, 1, 2)["dollars"] = -5; }, 1, 2,
         CatalogueFault::NegativePrice},
        {"negative gem price", [](json& j) { Item(j, 0, 3)["gems"] = -1; }, 0, 3,
         CatalogueFault::NegativePrice},
        {"socket accepts an unknown piece",
         [](json& j) { Item(j, 1, 1)["piece"]["sockets"][1]["accepts"][0]["piece"] = "Wal"; }, 1, 1,
         CatalogueFault::BadSocket},
        {"socket without radius", [](json& j) { Item(j, 1, 0)["piece"]["sockets"][0]["radius"] = 0; }, 1, 0,
         CatalogueFault::BadSocket},
        {"socket far outside its piece",
         [](json& j) {
             // The rest of the piece keeps its shape, so the socket's height of 9 is the one thing
             // that can be refused.
             Item(j, 1, 7)["piece"]["sockets"][0]["at"] = {0, 9, 0};
         },
         1, 7, CatalogueFault::BadSocket},
        {"socket that accepts nothing",
         [](json& j) { Item(j, 1, 8)["piece"]["sockets"][0]["accepts"] = json::array(); }, 1, 8,
         CatalogueFault::BadSocket},
        {"prop without mass", [](json& j) { Item(j, 5, 3).erase("mass"); }, 5, 3, CatalogueFault::BadMass},
        {"vehicle with negative mass", [](json& j) { Item(j, 2, 1)["mass"] = -200; }, 2, 1,
         CatalogueFault::BadMass},
        {"part outside the bounds",
         [](json& j) {
             // The parts stay as they were and the box around them changes, which leaves a part
             // sticking out.
             Item(j, 3, 0)["bounds"]["size"] = {3, 1.0, 5};
         },
         3, 0, CatalogueFault::BadBounds},
        {"flat bounds",
         [](json& j) {
             // A single zero axis is enough to make the box flat, even though the other two are
             // valid.
             Item(j, 6, 4)["bounds"]["size"] = {1.2, 0, 0.1};
         },
         6, 4, CatalogueFault::BadBounds},
        {"placeable item without parts", [](json& j) { Item(j, 6, 5)["parts"] = json::array(); }, 6, 5,
         CatalogueFault::BadModel},
        {"part of zero size",
         [](json& j) {
             // As with the bounds, one zero axis out of three is enough to refuse the part.
             Item(j, 9, 0)["parts"][1]["size"] = {0, 1.6, 0.5};
         },
         9, 0, CatalogueFault::BadModel},
        {"placeable skin", [](json& j) { Item(j, 0, 1)["kind"] = "prop"; }, 0, 1, CatalogueFault::BadSkin},
        {"skin without a look", [](json& j) { Item(j, 0, 2).erase("skin"); }, 0, 2, CatalogueFault::BadSkin},
        {"skin of a giant", [](json& j) { Item(j, 0, 4)["skin"]["height"] = 3.5; }, 0, 4,
         CatalogueFault::BadSkin},
        {"mass of the wrong type", [](json& j) { Item(j, 5, 0)["mass"] = "heavy"; }, 5, 0,
         CatalogueFault::BadField},
        {"vehicle without its kind", [](json& j) { Item(j, 2, 0).erase("vehicle"); }, 2, 0,
         CatalogueFault::BadField},
        {"unknown part shape", [](json& j) { Item(j, 8, 1)["parts"][0]["shape"] = "torus"; }, 8, 1,
         CatalogueFault::BadField},
        {"colour out of range",
         [](json& j) {
             Item(j, 8, 2)["parts"][0]["color"] = {2, 0, 0};
         },
         8, 2, CatalogueFault::BadField},
        {"huge coordinate",
         [](json& j) {
             // This is a valid JSON number and fits a double, but it is far beyond the largest
             // float, about 3.4e38, so it could not be stored as a finite coordinate.
             Item(j, 4, 0)["parts"][0]["at"] = {0, 1e300, 0};
         },
         4, 0, CatalogueFault::BadField},
        {"price beyond 32 bits", [](json& j) { Item(j, 4, 1)["dollars"] = 5000000000LL; }, 4, 1,
         CatalogueFault::BadField},
        {"item that is not an object", [](json& j) { Item(j, 7, 3) = 12; }, 7, 3, CatalogueFault::BadField},
        {"category without items", [](json& j) { j["categories"][4].erase("items"); }, 4, -1,
         CatalogueFault::BadField},
    };
    const json shipped = json::parse(BuiltInCatalogueJson());
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the damage of one from reaching the next.
        json broken = shipped;
        c.breakIt(broken);
        engine::Log log("catalogue", false);
        // Capturing has to start before the load, because the warnings are written while the
        // catalogue is being read.
        const auto capture = log.Capture();
        const CatalogueLoad load = LoadCatalogue(broken.dump(), &log);
        EXPECT_TRUE(HasProblem(load, c.category, c.item, c.fault)) << Describe(load);
        // The log must name the same reason as the returned problem list, so that someone who has
        // just the log can find the bad entry.
        EXPECT_TRUE(capture->Contains(engine::LogLevel::Warning, std::string(ToString(c.fault))));
        const ItemDatabase& db = *load.database;
        // A refused category takes its items with it: both the category and its first item must be
        // gone.
        if (c.item < 0) {
            EXPECT_EQ(db.FindCategory(c.category), nullptr);
            EXPECT_EQ(db.Find(c.category, 0), nullptr);
        } else {
            EXPECT_EQ(db.Find(c.category, c.item), nullptr);
        }
        // Positions stay: the entries after the refused one keep their numbers.
        ASSERT_EQ(db.CategoryCount(), static_cast<int>(shipped["categories"].size()));
        const ItemData* floor = db.Find(1, 0);
        // The floor stands in for the entries outside the damage. It is skipped in the case that
        // breaks the floor itself.
        if (!(c.category == 1 && c.item == 0)) {
            ASSERT_NE(floor, nullptr);
            EXPECT_EQ(floor->Name(), "Floor");
        }
        const ItemData* last = db.Find(9, 1);
        // The last entry would show any shift caused by a refusal earlier in the file. The check
        // is left out when category 9 is the one being damaged.
        if (c.category != 9) {
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->Name(), "Fountain");
        }
    }
}

// Lists a node before its children, starting with the root, whose pointer is empty. Objects and
// arrays are listed as well as plain values, so later damage can hit a whole item or list and not
// just single fields.
void CollectPointers(const json& j, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
    out.push_back(at);
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            CollectPointers(it.value(), at / it.key(), out);
        }
    } else if (j.is_array()) {
        for (std::size_t k = 0; k < j.size(); ++k) {
            CollectPointers(j[k], at / k, out);
        }
    }
}

/// A damaged copy of value: numbers go negative, zero or huge, texts take forbidden or reserved names, lists
/// lose or repeat entries, objects lose a key.
void Damage(json& value, std::mt19937& rng) {
    // Returns a copy of one option. Holding the options as json lets a single list mix types, such
    // as the number 7 among the texts.
    const auto pick = [&](std::initializer_list<json> options) {
        return *(options.begin() + rng() % options.size());
    };
    if (value.is_number()) {
        // The last value exceeds the 32-bit limit of 2147483647, and 0.5 lands in fields that
        // expect whole numbers.
        value = pick({-1, 0, -1000, 1e9, 0.5, 5000000000LL});
    } else if (value.is_string()) {
        value = pick({"", "Big-Crate", "a/b", "sel", "skin", "Crate", "Wall", std::string(40, 'x'), 7});
    } else if (value.is_boolean()) {
        value = !value.get<bool>();
    } else if (value.is_array() && !value.empty()) {
        // Removing an entry moves the later ones down, so their ids no longer match their
        // positions. Appending a copy repeats an id and a name that are already taken.
        if (rng() % 2 == 0) {
            value.erase(value.begin() + static_cast<std::ptrdiff_t>(rng() % value.size()));
        } else {
            value.push_back(value[rng() % value.size()]);
        }
    } else if (value.is_object() && !value.empty()) {
        auto it = value.begin();
        // Iterators over JSON objects throw when a number is added to them, so the iterator is
        // stepped forward one key at a time.
        std::advance(it, static_cast<std::ptrdiff_t>(rng() % value.size()));
        value.erase(it);
    } else {
        // Null values and empty lists or objects end up here.
        value = nullptr;
    }
}

// No particular fault is expected in these rounds. Whatever the loader still hands out after
// random damage must keep the rules that the rest of the game builds on.
TEST(ItemCatalogue, WhateverTheDamageWhatIsFoundKeepsTheRules) {
    const json shipped = json::parse(BuiltInCatalogueJson());
    std::vector<json::json_pointer> all;
    CollectPointers(shipped, json::json_pointer(), all);
    // Half the damage goes to the fields the rules are about, so that each is hit many times.
    const std::set<std::string> ruled{"id",    "name", "dollars", "gems", "mass",   "radius", "accepts",
                                      "piece", "kind", "vehicle", "skin", "height", "bounds", "parts"};
    std::vector<json::json_pointer> keyed;
    for (const json::json_pointer& p : all) {
        // The root pointer has no last token, and back() would throw on it, so the empty test has
        // to come first.
        if (!p.empty() && ruled.count(p.back()) != 0) {
            keyed.push_back(p);
        }
    }
    // The fixed seed makes each run repeat the same rounds. The generator's output is defined by
    // the standard and the code takes remainders instead of using a distribution, whose results
    // may differ between libraries.
    std::mt19937 rng(20261224);
    for (int round = 0; round < 150; ++round) {
        json damaged = shipped;
        // One to three hits in a round, so that faults also meet in combination.
        const int hits = 1 + static_cast<int>(rng() % 3);
        for (int h = 0; h < hits; ++h) {
            const auto& from = rng() % 2 == 0 ? keyed : all;
            const json::json_pointer& at = from[rng() % from.size()];
            // An earlier hit in the same round may have removed this place, so it is looked up
            // again before use. Leaving out the root keeps the document an object with a
            // categories list, which the lines below rely on.
            if (!at.empty() && damaged.contains(at)) {
                Damage(damaged[at], rng);
            }
        }
        // Names that clash need two entries at once: a sibling's name, or the pair that spells a reserved
        // key.
        json& target = damaged["categories"][rng() % shipped["categories"].size()];
        // The index is drawn from the shipped count, but damage may have shortened the list.
        // Indexing past the end then adds a null entry, which the is_object test passes over. The
        // remaining tests protect the two items that are about to be renamed.
        if (target.is_object() && target.contains("items") && target["items"].is_array() &&
            target["items"].size() >= 2 && target["items"][0].is_object() && target["items"][1].is_object()) {
            // The second draw happens when the first one misses, so of the rounds that get here
            // 1/3 copy a sibling's name, 2/3 * 1/3 = 2/9 spell the reserved key and the remaining
            // 4/9 stay as they are.
            if (rng() % 3 == 0) {
                // A first item that has lost its name hands on null, which damages the second item
                // in another way.
                target["items"][1]["name"] = target["items"][0].value("name", json());
            } else if (rng() % 3 == 0) {
                target["name"] = "sel";
                target["items"][1]["name"] = "skin";
            }
        }
        // With the fixed seed, the round number is enough to reproduce a failure.
        SCOPED_TRACE("round " + std::to_string(round));
        const CatalogueLoad load = LoadCatalogue(damaged.dump());
        const ItemDatabase& db = *load.database;
        // Collected over all categories, since a resource name has to be unique in the whole
        // catalogue.
        std::set<std::string> resources;
        for (int c = 0; c < db.CategoryCount(); ++c) {
            const ItemCategory& category = db.m_Categories[static_cast<std::size_t>(c)];
            for (int i = 0; i < static_cast<int>(category.m_Items.size()); ++i) {
                const ItemData* item = db.Find(c, i);
                // Null marks a refused entry, which is a valid outcome here.
                if (item == nullptr) {
                    continue;
                }
                ASSERT_EQ(item->Category(), c);
                ASSERT_EQ(item->Id(), i);
                ASSERT_FALSE(item->Name().empty());
                ASSERT_EQ(item->Name().find_first_of("-/"), std::string::npos);
                ASSERT_EQ(category.Name().find_first_of("-/"), std::string::npos);
                // insert() reports false for a name seen before, so a duplicate fails at its
                // second appearance.
                ASSERT_TRUE(resources.insert(item->ResourceName()).second) << item->ResourceName();
                ASSERT_NE(item->OwnershipMarker(), "sel-skin");
                // Looking up by name and by position must lead to the same object. A refused
                // duplicate that still held on to the name would show up here.
                ASSERT_EQ(db.FindByResourceName(item->ResourceName()), item);
                ASSERT_GE(item->Shop().Dollars(), 0);
                ASSERT_GE(item->Shop().Gems(), 0);
                // Skins follow rules of their own: they need a look and must not be placeable, so
                // the checks for parts, bounds and sockets don't apply to them.
                if (c == ItemDatabase::SkinCategory) {
                    ASSERT_TRUE(item->m_Skin.has_value());
                    ASSERT_FALSE(item->IsPlaceable());
                } else if (item->IsPlaceable()) {
                    ASSERT_FALSE(item->m_Parts.empty());
                    ASSERT_GT(item->m_Piece.m_Bounds.halfExtents.x, 0.0f);
                    // Mass is required for props and vehicles; the other placeable kinds are not
                    // checked for it.
                    if (item->m_Kind == PlacementKind::Prop || item->m_Kind == PlacementKind::Vehicle) {
                        ASSERT_GT(item->m_Mass, 0.0f);
                    }
                    for (const SocketData& socket : item->m_Piece.m_PieceSockets) {
                        ASSERT_GT(socket.m_Radius, 0.0f);
                        ASSERT_FALSE(socket.m_PieceOffsets.empty());
                    }
                }
            }
        }
    }
}

TEST(ItemCatalogue, OnlyTheLaterOfTwoEqualNamesIsRefused) {
    json j = json::parse(BuiltInCatalogueJson());
    // Item 0 of this category already has the name "Crate", so this is the second holder.
    Item(j, 5, 4)["name"] = "Crate";
    const CatalogueLoad load = LoadCatalogue(j.dump());
    ASSERT_NE(load.database->Find(5, 0), nullptr);
    // The name has to keep pointing at the earlier item, so a clash added further down can't take
    // over a name already in use.
    EXPECT_EQ(load.database->FindByResourceName("Props/Crate"), load.database->Find(5, 0));
    EXPECT_EQ(load.database->Find(5, 4), nullptr);
    EXPECT_NE(load.database->Find(5, 5), nullptr);
}

TEST(ItemCatalogue, UnreadableFilesGiveAnEmptyCatalogueWithoutCrashing) {
    // The texts fail at different stages: nothing to parse, not JSON, valid JSON of the wrong
    // shape, no categories, and a document cut off in the middle. All of them must be reported for
    // the file as a whole.
    const char* texts[] = {"",
                           "not json",
                           "[1, 2]",
                           "{\"categories\": 3}",
                           "{\"categories\": []}",
                           "{\"categories\": [{\"id\": 0, \"name\": \"Skins\", \"items\": ["};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const CatalogueLoad load = LoadCatalogue(text);
        // Callers get a database object even from unreadable text, and its look-ups answer
        // "nothing" without needing a special case.
        ASSERT_NE(load.database, nullptr);
        EXPECT_TRUE(HasProblem(load, -1, -1, CatalogueFault::Syntax)) << Describe(load);
        EXPECT_EQ(load.database->Find(0, 0), nullptr);
        EXPECT_TRUE(load.database->PlaceableItems().empty());
        // The fallback is 0 even when there are no skins at all, so this number alone doesn't
        // prove that a skin exists.
        EXPECT_EQ(load.database->SkinOrDefault(2), 0);
    }
}

TEST(ItemDatabase, LookUpsFromUntrustedNumbersAndNames) {
    const CatalogueLoad load = LoadCatalogue(BuiltInCatalogueJson());
    const ItemDatabase& db = *load.database;
    // Look-ups take 64-bit numbers, so the extremes must be rejected by a range check before
    // anything is narrowed to an index.
    constexpr std::int64_t Big = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t Small = std::numeric_limits<std::int64_t>::min();
    struct Pair {
        std::int64_t category;
        std::int64_t item;
        const char* expected;  // resource name, or null for none
    };
    // Besides the extremes, the pairs sit right at the edges: category 10 is one past the last
    // category and item 9 is one past the last building.
    const Pair pairs[] = {
        {1, 1, "Buildings/Wall"},
        {0, 0, "Skins/Ranger"},
        {9, 1, "Landmarks/Fountain"},
        {-1, 0, nullptr},
        {0, -1, nullptr},
        {10, 0, nullptr},
        {1, 9, nullptr},
        {Big, 0, nullptr},
        {1, Small, nullptr},
        {Small, Big, nullptr},
        {std::int64_t{1} << 32, 1, nullptr},  // would wrap to category 0 as a 32-bit number
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::to_string(p.category) + "," + std::to_string(p.item));
        const ItemData* item = db.Find(p.category, p.item);
        if (p.expected == nullptr) {
            EXPECT_EQ(item, nullptr);
        } else {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->ResourceName(), p.expected);
            // The name must lead back to the very same object, not to an equal copy.
            EXPECT_EQ(db.FindByResourceName(p.expected), item);
        }
    }
    // A name needs exactly one category and one item, split by a single slash and with matching
    // case. The form with a dash is an ownership marker and doesn't work as a resource name.
    for (const char* name : {"", "/", "Wall", "Buildings/", "/Wall", "Buildings/Wall/x", "buildings/wall",
                             "Buildings-Wall", "Nothing/Wall"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(db.FindByResourceName(name), nullptr);
    }
    EXPECT_EQ(db.FindCategory(-1), nullptr);
    EXPECT_EQ(db.FindCategory(db.CategoryCount()), nullptr);
    // Index 3 is an existing skin and is returned unchanged. Index 5 is past the last one and
    // falls back to 0, as do negative and huge numbers.
    EXPECT_EQ(db.SkinOrDefault(3), 3);
    EXPECT_EQ(db.SkinOrDefault(5), 0);
    EXPECT_EQ(db.SkinOrDefault(-1), 0);
    EXPECT_EQ(db.SkinOrDefault(Big), 0);
    // Skins are not placeable items, whatever a request says.
    for (const ItemData* item : db.PlaceableItems()) {
        EXPECT_NE(item->Category(), ItemDatabase::SkinCategory);
        EXPECT_EQ(db.FindPlaceable(item->Category(), item->Id()), item);
    }
    // The same numbers give different answers: Find returns the skin, while FindPlaceable refuses
    // it because it can't be built.
    EXPECT_NE(db.Find(0, 1), nullptr);
    EXPECT_EQ(db.FindPlaceable(0, 1), nullptr);
    EXPECT_EQ(db.FindPlaceable(1, 99), nullptr);
    EXPECT_EQ(db.FindPlaceable(-3, 0), nullptr);
}

TEST(ItemDatabase, SocketsUseTheFirstOffsetForAKind) {
    // Filled by hand, so the test doesn't depend on the shipped sockets. "Wall" is listed twice,
    // with x offsets of 1 and 5, to show that the order of the list decides.
    SocketData socket;
    socket.m_PieceOffsets = {{"Wall", engine::Vec3(1.0f, 0.0f, 0.0f), engine::Vec3(0.0f)},
                             {"Floor", engine::Vec3(0.0f, 0.0f, 2.0f), engine::Vec3(0.0f)},
                             {"Wall", engine::Vec3(5.0f, 0.0f, 0.0f), engine::Vec3(0.0f, 90.0f, 0.0f)}};
    ASSERT_NE(socket.OffsetFor("Wall"), nullptr);
    EXPECT_EQ(socket.OffsetFor("Wall")->m_PositionOffset.x, 1.0f);
    EXPECT_TRUE(socket.Accepts("Floor"));
    EXPECT_FALSE(socket.Accepts("Roof"));
    EXPECT_FALSE(socket.Accepts(""));
}

TEST(ItemDatabase, FootprintTurnsAndScalesWithThePiece) {
    // The box is given as a centre and half extents, so it covers -2 to 2 in x, 0 to 3 in y and
    // -0.1 to 0.1 in z. The origin lies at the bottom, not in the middle.
    const LocalBox wall{engine::Vec3(0.0f, 1.5f, 0.0f), engine::Vec3(2.0f, 1.5f, 0.1f)};
    struct Case {
        const char* name;
        engine::Vec3 position;
        float yaw;
        engine::Vec3 scale;
        engine::Vec3 min;
        engine::Vec3 max;
    };
    // A quarter turn swaps the reach in x and z. Doubling works from the piece's origin, so the
    // height grows from 3 to 6 while the bottom stays at 0. Mirroring must still give lo below hi,
    // although the x scale is negative.
    const Case cases[] = {
        {"as authored", {0, 0, 0}, 0.0f, {1, 1, 1}, {-2, 0, -0.1f}, {2, 3, 0.1f}},
        {"moved", {5, 1, -2}, 0.0f, {1, 1, 1}, {3, 1, -2.1f}, {7, 4, -1.9f}},
        {"turned a quarter", {0, 0, 0}, 90.0f, {1, 1, 1}, {-0.1f, 0, -2}, {0.1f, 3, 2}},
        {"doubled", {0, 0, 0}, 0.0f, {2, 2, 2}, {-4, 0, -0.2f}, {4, 6, 0.2f}},
        {"mirrored", {0, 0, 0}, 0.0f, {-1, 1, 1}, {-2, 0, -0.1f}, {2, 3, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrientedBox box = Footprint(wall, c.position, engine::math::Euler(0.0f, c.yaw, 0.0f), c.scale);
        const auto [lo, hi] = box.Aabb();
        EXPECT_LT(glm::length(lo - c.min), 1e-4f);
        EXPECT_LT(glm::length(hi - c.max), 1e-4f);
    }
    // Turned 45 degrees, the box reaches (2 + 0.1) / sqrt(2) along x and z.
    const auto [lo, hi] = Footprint(wall, engine::Vec3(0.0f), engine::math::Euler(0.0f, 45.0f, 0.0f)).Aabb();
    EXPECT_NEAR(hi.x, 2.1f / std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(lo.z, -2.1f / std::sqrt(2.0f), 1e-4f);
}

TEST(ItemDatabase, PriceCurrencyPrefersDollars) {
    struct Case {
        std::int32_t dollars;
        std::int32_t gems;
        PriceCurrency expected;
    };
    // A price of 0 means that the item isn't sold in that currency. With 500 dollars and 20 gems
    // both set, dollars win.
    const Case cases[] = {{500, 0, PriceCurrency::Dollars},
                          {500, 20, PriceCurrency::Dollars},
                          {0, 20, PriceCurrency::Gems},
                          {0, 0, PriceCurrency::None}};
    for (const Case& c : cases) {
        ShopData shop;
        shop.m_Dollars = c.dollars;
        shop.m_Gems = c.gems;
        EXPECT_EQ(shop.Currency(), c.expected) << c.dollars << " " << c.gems;
    }
}

}  // namespace
}  // namespace game
