// item_catalogue.cpp -- the catalogue JSON reader and the check that refuses broken entries.
#include "game/building/item_catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace game {

// Generated from content/items/catalogue.json at configure time (see game/building/CMakeLists.txt).
extern const char* const BuiltInItemCatalogue;

namespace {

using engine::Color;
using engine::Vec3;
using nlohmann::json;

// The file is ours, but it is still read as outside data: every count and number is bounded.
constexpr std::size_t MaxCategories = 64;
constexpr std::size_t MaxItemsPerCategory = 256;
constexpr std::size_t MaxSockets = 32;
// Bounds socket offsets, and also spacesToOccupy and the lists read by ReadStrings.
constexpr std::size_t MaxOffsets = 16;
constexpr std::size_t MaxParts = 48;
// Counted in bytes, not characters. The fault messages below spell such limits out as literals, so
// a changed limit needs its message changed too.
constexpr std::size_t MaxTextLength = 256;
// Far inside the range of float, so the narrowing casts in the reader cannot overflow.
constexpr double MaxNumber = 1.0e6;
constexpr float MaxSocketRadius = 10.0f;
// Limits the length of the whole offset vector, not each axis.
constexpr float MaxOffsetDistance = 50.0f;
constexpr float MaxMass = 100000.0f;
// Parts may touch their bounds; rounding in authored numbers must not refuse an item.
constexpr float BoundsSlack = 0.01f;

/// Collects the first fault of one entry while its fields are read.
class Reader {
public:
    // The first message wins, so a caller may add a general message after a more specific one
    // without losing it. The result is false in every case, which lets a reader method report and
    // leave in one return statement.
    bool Fail(std::string why) {
        if (m_error.empty()) {
            m_error = std::move(why);
        }
        return false;
    }
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // Writes out only on success. The key serves only to name the value in the message, so the
    // method also reads array elements, as Vector does.
    bool Number(const json& j, std::string_view key, double& out) {
        if (!j.is_number()) {
            return Fail(std::string(key) + " must be a number");
        }
        const double v = j.get<double>();
        if (!std::isfinite(v) || std::fabs(v) > MaxNumber) {
            return Fail(std::string(key) + " is not a usable number");
        }
        out = v;
        return true;
    }
    // An absent key counts as success and leaves out as it was, so the default comes from the
    // struct being filled. The other optional readers follow the same rule.
    bool Float(const json& obj, std::string_view key, float& out) {
        if (!obj.contains(key)) {
            return true;
        }
        double v = 0.0;
        if (!Number(obj.at(key), key, v)) {
            return false;
        }
        out = static_cast<float>(v);
        return true;
    }
    bool Int(const json& obj, std::string_view key, std::int32_t& out, bool required = false) {
        if (!obj.contains(key)) {
            return required ? Fail(std::string(key) + " is missing") : true;
        }
        const json& j = obj.at(key);
        // Only numbers written as integers pass: 3 is accepted, 3.0 is refused.
        if (!j.is_number_integer()) {
            return Fail(std::string(key) + " must be an integer");
        }
        // Read in 64 bits first, so that 3000000000 is refused as above 2147483647 and not wrapped
        // into a negative id or price.
        const auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            return Fail(std::string(key) + " is out of range");
        }
        out = static_cast<std::int32_t>(v);
        return true;
    }
    bool Bool(const json& obj, std::string_view key, bool& out) {
        if (!obj.contains(key)) {
            return true;
        }
        if (!obj.at(key).is_boolean()) {
            return Fail(std::string(key) + " must be true or false");
        }
        out = obj.at(key).get<bool>();
        return true;
    }
    bool Text(const json& obj, std::string_view key, std::string& out, bool required = false) {
        if (!obj.contains(key)) {
            return required ? Fail(std::string(key) + " is missing") : true;
        }
        const json& j = obj.at(key);
        // get_ref looks at the stored string in place, so an overlong text is refused before it is
        // copied. It needs the is_string test in front of it, as it throws on another type.
        if (!j.is_string() || j.get_ref<const std::string&>().size() > MaxTextLength) {
            return Fail(std::string(key) + " must be a text of at most 256 bytes");
        }
        out = j.get<std::string>();
        return true;
    }
    bool Vector(const json& obj, std::string_view key, Vec3& out) {
        if (!obj.contains(key)) {
            return true;
        }
        const json& j = obj.at(key);
        if (!j.is_array() || j.size() != 3) {
            return Fail(std::string(key) + " must be [x, y, z]");
        }
        // Gathered here first, so a fault in the third number does not leave out half overwritten.
        double v[3] = {};
        for (std::size_t k = 0; k < 3; ++k) {
            if (!Number(j[k], key, v[k])) {
                return false;
            }
        }
        out = Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        return true;
    }
    bool Colour(const json& obj, std::string_view key, Color& out) {
        // Starts from the current colour, so an absent key passes the default through the same
        // range check. Alpha is not read from the file and becomes 1 in either case.
        Vec3 c(out.r, out.g, out.b);
        if (!Vector(obj, key, c)) {
            return false;
        }
        if (c.x < 0.0f || c.y < 0.0f || c.z < 0.0f || c.x > 1.0f || c.y > 1.0f || c.z > 1.0f) {
            return Fail(std::string(key) + " must hold three values in 0..1");
        }
        out = Color{c.x, c.y, c.z, 1.0f};
        return true;
    }
    // Unlike the other readers, this one has no optional form: an absent key is a fault, so a
    // caller with an optional box must test for the key first.
    bool Box(const json& obj, std::string_view key, LocalBox& out) {
        if (!obj.contains(key)) {
            return Fail(std::string(key) + " is missing");
        }
        const json& j = obj.at(key);
        if (!j.is_object()) {
            return Fail(std::string(key) + " must be {center, size}");
        }
        // An absent size stays zero here and gives zero half extents, which BoxUsable refuses
        // later.
        Vec3 size(0.0f);
        if (!Vector(j, "center", out.center) || !Vector(j, "size", size)) {
            return false;
        }
        // The file gives full sizes and the data keeps halves: [2, 3, 4] becomes (1, 1.5, 2).
        out.halfExtents = size * 0.5f;
        return true;
    }

private:
    std::string m_error;
};

/// One name of a fixed set, as the value itself.
template <class E, std::size_t N>
bool ReadName(Reader& r, const json& j, std::string_view what,
              const std::pair<std::string_view, E> (&names)[N], E& out) {
    // The match is exact, including case. A value that is not a string falls through to the same
    // fault as an unknown name, and out keeps its value.
    if (j.is_string()) {
        for (const auto& [name, value] : names) {
            if (j.get_ref<const std::string&>() == name) {
                out = value;
                return true;
            }
        }
    }
    return r.Fail("unknown " + std::string(what));
}

/// The same for an optional field of an object.
template <class E, std::size_t N>
bool ReadEnum(Reader& r, const json& obj, std::string_view key,
              const std::pair<std::string_view, E> (&names)[N], E& out) {
    // An absent key ends the expression before obj.at could throw, and keeps the default in out.
    return !obj.contains(key) || ReadName(r, obj.at(key), key, names, out);
}

// These tables are the only way from catalogue text to the enums, so a value without a row here
// cannot be written in the catalogue.
constexpr std::pair<std::string_view, BuildingSpace> SpaceNames[] = {
    {"None", BuildingSpace::None},
    {"Foundation", BuildingSpace::Foundation},
    {"Pillar", BuildingSpace::Pillar},
    {"Wall", BuildingSpace::Wall},
    {"Floor", BuildingSpace::Floor},
    {"Roof", BuildingSpace::Roof},
    {"OuterStairs", BuildingSpace::OuterStairs},
    {"InnerStairs", BuildingSpace::InnerStairs},
    {"Door", BuildingSpace::Door},
    {"Window", BuildingSpace::Window},
};
constexpr std::pair<std::string_view, PlacementKind> KindNames[] = {
    {"piece", PlacementKind::Piece},
    {"prop", PlacementKind::Prop},
    {"vehicle", PlacementKind::Vehicle},
    {"decor", PlacementKind::Decor},
};
constexpr std::pair<std::string_view, VehicleKind> VehicleNames[] = {
    {"car", VehicleKind::Car},
    {"moto", VehicleKind::Moto},
    {"airplane", VehicleKind::Airplane},
    {"helicopter", VehicleKind::Helicopter},
};
constexpr std::pair<std::string_view, PartShape> ShapeNames[] = {
    {"box", PartShape::Box},   {"cylinder", PartShape::Cylinder}, {"sphere", PartShape::Sphere},
    {"cone", PartShape::Cone}, {"wedge", PartShape::Wedge},
};
constexpr std::pair<std::string_view, HeadShape> HeadNames[] = {
    {"round", HeadShape::Round},
    {"square", HeadShape::Square},
    {"tall", HeadShape::Tall},
};

// Also called with a null value when a socket has no accepts, which fails the array test. So
// accepts is required, while an empty list passes here and is refused later by CheckSocket.
bool ReadOffsets(Reader& r, const json& list, std::vector<PieceOffsetData>& out) {
    if (!list.is_array() || list.size() > MaxOffsets) {
        return r.Fail("a socket's accepts must be a list of at most 16 offsets or the name of an offset set");
    }
    for (const json& o : list) {
        if (!o.is_object()) {
            return r.Fail("an offset must be {piece, at, euler}");
        }
        PieceOffsetData offset;
        // Only the piece name is required; position and rotation keep their defaults when absent.
        if (!r.Text(o, "piece", offset.m_PieceName, true) || !r.Vector(o, "at", offset.m_PositionOffset) ||
            !r.Vector(o, "euler", offset.m_RotationOffsetEuler)) {
            return false;
        }
        out.push_back(std::move(offset));
    }
    return true;
}

// A piece without sockets is valid. When an entry is faulty, the sockets read before it stay in
// out, and the caller has the item refused.
bool ReadSockets(Reader& r, const json& piece, const json& offsetSets, std::vector<SocketData>& out) {
    if (!piece.contains("sockets")) {
        return true;
    }
    const json& list = piece.at("sockets");
    if (!list.is_array() || list.size() > MaxSockets) {
        return r.Fail("sockets must be a list of at most 32");
    }
    for (const json& s : list) {
        if (!s.is_object()) {
            return r.Fail("a socket must be an object");
        }
        SocketData socket;
        if (!r.Vector(s, "at", socket.m_LocalPosition) || !r.Vector(s, "euler", socket.m_LocalEuler) ||
            !r.Float(s, "radius", socket.m_Radius)) {
            return false;
        }
        // value() returns a copy, and binding it to a const reference keeps that copy alive until
        // the end of this pass, which the reference to the set name below relies on.
        const json& accepts = s.value("accepts", json());
        if (accepts.is_string()) {
            const std::string& set = accepts.get_ref<const std::string&>();
            // A named set is expanded into each socket that uses it. A fault in a set is therefore
            // reported for each item using it, and a set that no socket names is not checked at
            // all.
            if (!offsetSets.is_object() || !offsetSets.contains(set)) {
                return r.Fail("unknown offset set '" + set + "'");
            }
            if (!ReadOffsets(r, offsetSets.at(set), socket.m_PieceOffsets)) {
                return false;
            }
        } else if (!ReadOffsets(r, accepts, socket.m_PieceOffsets)) {
            return false;
        }
        out.push_back(std::move(socket));
    }
    return true;
}

// The bounds come from the item itself, the rest from its nested piece object. That object may be
// absent, in which case the defaults apply and only the bounds are demanded.
bool ReadPiece(Reader& r, const json& item, const json& offsetSets, ItemData& out) {
    const json& p = item.value("piece", json::object());
    if (!p.is_object()) {
        return r.Fail("piece must be an object");
    }
    PieceData& piece = out.m_Piece;
    // The item's name is the default kind, so the name must have been read before this call. A
    // name inside piece replaces it, which lets several items share one kind that sockets accept.
    piece.m_PieceName = out.m_Name;
    Vec3 correctEuler(0.0f);
    if (!r.Text(p, "name", piece.m_PieceName) || !r.Box(item, "bounds", piece.m_Bounds) ||
        !r.Vector(p, "correctPosition", piece.m_CorrectPosition) ||
        !r.Vector(p, "correctRotation", correctEuler) || !r.Vector(p, "rotationAxis", piece.m_RotationAxis) ||
        !ReadEnum(r, p, "neededSpace", SpaceNames, piece.m_NeededSpace) ||
        !r.Bool(p, "requiresSockets", piece.m_RequiresSockets) ||
        !r.Float(p, "outOfGroundHeight", piece.m_OutOfGroundHeight) ||
        !r.Bool(p, "allowUnderTerrain", piece.m_AllowUnderTerrainMovement)) {
        return false;
    }
    // Converted once here, so the piece holds a quaternion while sockets and offsets keep their
    // Euler angles.
    piece.m_CorrectRotation = engine::math::Euler(correctEuler);
    if (p.contains("spacesToOccupy")) {
        const json& spaces = p.at("spacesToOccupy");
        if (!spaces.is_array() || spaces.size() > MaxOffsets) {
            return r.Fail("spacesToOccupy must be a short list of spaces");
        }
        for (const json& s : spaces) {
            // Reset for each entry; ReadName overwrites it or the whole piece fails, so None is
            // stored only when the file says None.
            BuildingSpace space = BuildingSpace::None;
            if (!ReadName(r, s, "space", SpaceNames, space)) {
                return false;
            }
            piece.m_SpacesToOccupy.push_back(space);
        }
    }
    // The presence of the box is what turns the feature on; there is no separate switch in the
    // file.
    if (p.contains("terrainBox")) {
        piece.m_EnableTP = true;
        if (!r.Box(p, "terrainBox", piece.m_TPBox)) {
            return false;
        }
    }
    return ReadSockets(r, p, offsetSets, piece.m_PieceSockets);
}

// Absent parts give an empty list and no fault here. CheckPlaceable is the one that refuses a
// placeable item without parts.
bool ReadParts(Reader& r, const json& item, std::vector<PartData>& out) {
    const json& parts = item.value("parts", json::array());
    if (!parts.is_array() || parts.size() > MaxParts) {
        return r.Fail("parts must be a list of at most 48");
    }
    for (const json& p : parts) {
        if (!p.is_object()) {
            return r.Fail("a part must be an object");
        }
        PartData part;
        if (!ReadEnum(r, p, "shape", ShapeNames, part.shape) || !r.Vector(p, "size", part.size) ||
            !r.Vector(p, "at", part.position) || !r.Vector(p, "euler", part.euler) ||
            !r.Colour(p, "color", part.color) || !r.Bool(p, "solid", part.solid)) {
            return false;
        }
        out.push_back(part);
    }
    return true;
}

// The look is built aside and stored only when complete, so the optional is either empty or fully
// read. CheckSkin takes an empty one as not a skin.
bool ReadSkin(Reader& r, const json& item, std::optional<SkinLook>& out) {
    if (!item.contains("skin")) {
        return true;
    }
    const json& s = item.at("skin");
    if (!s.is_object()) {
        return r.Fail("skin must be an object");
    }
    SkinLook look;
    if (!r.Colour(s, "skin", look.skin) || !r.Colour(s, "hair", look.hair) ||
        !r.Colour(s, "shirt", look.shirt) || !r.Colour(s, "trousers", look.trousers) ||
        !r.Colour(s, "shoes", look.shoes) || !r.Float(s, "height", look.height) ||
        !r.Float(s, "build", look.build) || !ReadEnum(r, s, "head", HeadNames, look.head)) {
        return false;
    }
    out = look;
    return true;
}

bool ReadStrings(Reader& r, const json& obj, std::string_view key, std::vector<std::string>& out) {
    if (!obj.contains(key)) {
        return true;
    }
    const json& list = obj.at(key);
    if (!list.is_array() || list.size() > MaxOffsets) {
        return r.Fail(std::string(key) + " must be a short list of texts");
    }
    for (const json& t : list) {
        if (!t.is_string() || t.get_ref<const std::string&>().size() > MaxTextLength) {
            return r.Fail(std::string(key) + " must hold texts of at most 256 bytes");
        }
        out.push_back(t.get<std::string>());
    }
    return true;
}

/// Reads the fields of one item; on a fault the item keeps what was read and the fault is returned.
std::string ReadItem(const json& j, int categoryIndex, const json& offsetSets, ItemData& item) {
    // Each item gets its own reader, so a fault in one item cannot leak into the next.
    Reader r;
    // If the id cannot be read, -1 remains. It matches no position, so such an item is also
    // reported for its id by CheckItem.
    item.m_Id = -1;
    item.m_Category = categoryIndex;
    if (!j.is_object()) {
        r.Fail("an item must be an object");
        return r.Error();
    }
    bool isDefault = false;
    std::int32_t dollars = 0;
    std::int32_t gems = 0;
    // The chain stops at the first fault. Id and name come first so that a fault in a later field
    // can be reported with the item's name.
    if (!r.Int(j, "id", item.m_Id, true) || !r.Text(j, "name", item.m_Name, true) ||
        !r.Text(j, "displayName", item.m_DisplayName) || !r.Int(j, "globalId", item.m_GlobalId) ||
        !r.Text(j, "icon", item.m_Icon) || !ReadStrings(r, j, "descriptions", item.m_Descriptions) ||
        !r.Int(j, "stackSize", item.m_StackSize) || !r.Bool(j, "default", isDefault) ||
        !r.Int(j, "dollars", dollars) || !r.Int(j, "gems", gems) ||
        !r.Text(j, "shopObject", item.m_ShopData.m_Object) || !ReadSkin(r, j, item.m_Skin)) {
        return r.Error();
    }
    item.m_IsDefault = isDefault;
    item.m_ShopData.m_Dollars = dollars;
    item.m_ShopData.m_Gems = gems;
    // Must follow the reads above, as it tells an absent display name by its being empty.
    if (item.m_DisplayName.empty()) {
        item.m_DisplayName = item.m_Name;
    }
    // The kind key is what makes an item placeable. Without it, mass, parts, piece and vehicle in
    // the same entry are ignored.
    if (j.contains("kind")) {
        // Set before the fields below are read, so an item that fails there is placeable but
        // incomplete. CheckItem looks at m_Refused for that reason.
        item.m_IsPlaceable = true;
        std::string vehicle;
        if (!ReadEnum(r, j, "kind", KindNames, item.m_Kind) || !r.Float(j, "mass", item.m_Mass) ||
            !ReadParts(r, j, item.m_Parts) || !ReadPiece(r, j, offsetSets, item)) {
            return r.Error();
        }
        if (j.contains("vehicle")) {
            VehicleKind kind = VehicleKind::Car;
            if (!ReadEnum(r, j, "vehicle", VehicleNames, kind)) {
                return r.Error();
            }
            item.m_Vehicle = kind;
        }
        // Both sides must agree: a vehicle without a vehicle key gives true != false, a prop with
        // one gives false != true, and each is a fault.
        if ((item.m_Kind == PlacementKind::Vehicle) != item.m_Vehicle.has_value()) {
            r.Fail("vehicles, and only they, name their vehicle kind");
            return r.Error();
        }
    }
    // The empty text means success; Parse tests for just that.
    return {};
}

// A category Props with an item Chair gives the resource Props/Chair and the marker Props-Chair.
// Names given in the file are kept and only empty ones filled. It must run before CheckCatalogue,
// which compares the derived names and uses them in its messages.
void DeriveNames(ItemDatabase& db) {
    for (ItemCategory& c : db.m_Categories) {
        for (ItemData& item : c.m_Items) {
            item.m_ResourceName = c.m_Name + "/" + item.m_Name;
            item.m_OwnershipMarker = c.m_Name + "-" + item.m_Name;
            if (item.m_Icon.empty()) {
                item.m_Icon = item.m_ResourceName;
            }
            if (item.m_IsPlaceable.Get() && item.m_PlaceableObject.empty()) {
                item.m_PlaceableObject = item.m_ResourceName;
            }
            if (item.m_Skin && item.m_WorldObject.empty()) {
                item.m_WorldObject = item.m_ResourceName;
            }
            // Comes last because an item that is not placeable falls back on m_WorldObject, which
            // may have been filled just above.
            if (item.m_ShopData.m_Object.empty()) {
                item.m_ShopData.m_Object =
                    item.m_IsPlaceable.Get() ? item.m_ResourceName : item.m_WorldObject;
            }
        }
    }
}

// Reads as much as it can and reports the rest, so one bad entry does not hide the others. Entries
// are appended even when faulty, because position is identity here: dropping one would shift each
// later entry away from its id.
std::vector<CatalogueProblem> Parse(std::string_view text, ItemDatabase& db) {
    std::vector<CatalogueProblem> problems;
    // The last argument turns exceptions off; broken text gives a discarded value, tested on the
    // next line.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("categories") ||
        !root.at("categories").is_array()) {
        // Category -1 and item -1 stand for the catalogue as a whole.
        problems.push_back(
            {-1, -1, CatalogueFault::Syntax, "not a catalogue: expected {\"categories\": [...]}"});
        return problems;
    }
    const json& categories = root.at("categories");
    if (categories.size() > MaxCategories) {
        problems.push_back({-1, -1, CatalogueFault::Syntax, "more than 64 categories"});
        return problems;
    }
    // Its type is not checked here but by ReadSockets, when a socket first names a set.
    const json offsetSets = root.value("offsetSets", json::object());
    for (std::size_t ci = 0; ci < categories.size(); ++ci) {
        const int c = static_cast<int>(ci);
        const json& cj = categories[ci];
        // The reference stays valid because nothing more is appended to m_Categories during this
        // pass. The same holds for item in the inner loop.
        ItemCategory& category = db.m_Categories.emplace_back();
        Reader r;
        std::int32_t id = -1;
        if (!cj.is_object() || !r.Int(cj, "id", id, true) || !r.Text(cj, "name", category.m_Name, true) ||
            !cj.contains("items") || !cj.at("items").is_array() ||
            cj.at("items").size() > MaxItemsPerCategory) {
            // Takes effect only if the reader recorded nothing, for example when items is missing.
            // A missing id keeps its own message.
            r.Fail("a category needs an id, a name and a list of at most 256 items");
            problems.push_back({c, -1, CatalogueFault::BadField, r.Error()});
            // The category keeps its place in the list but stays without items.
            continue;
        }
        // The id in the file is only compared and not stored; the position is what counts. Reading
        // goes on, so faults in the items are still reported although the whole category will be
        // refused.
        if (id != c) {
            problems.push_back({c, -1, CatalogueFault::IdMismatch,
                                "category '" + category.m_Name + "' has id " + std::to_string(id)});
        }
        const json& items = cj.at("items");
        for (std::size_t ii = 0; ii < items.size(); ++ii) {
            ItemData& item = category.m_Items.emplace_back();
            // item keeps what was read before the fault, which is how the message can name it.
            const std::string fault = ReadItem(items[ii], c, offsetSets, item);
            if (!fault.empty()) {
                problems.push_back({c, static_cast<int>(ii), CatalogueFault::BadField,
                                    category.m_Name + "/" + item.m_Name + ": " + fault});
            }
        }
    }
    return problems;
}

// The allowed set leaves out '/' and '-', which DeriveNames puts between category and item. Usable
// names can therefore be joined without two different pairs giving the same result.
bool NameUsable(std::string_view name) {
    // The test for empty must come first, as front() and back() are undefined on an empty view.
    if (name.empty() || name.size() > MaxCatalogueNameLength || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char ch) {
        // Plain ASCII ranges do not depend on the locale, and bytes of accented letters in UTF-8
        // fall outside them and are refused.
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == ' ' || ch == '_';
    });
}

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Zero is refused on each axis, so even a flat piece needs some thickness.
bool BoxUsable(const LocalBox& b) {
    return Finite(b.center) && Finite(b.halfExtents) && b.halfExtents.x > 0.0f && b.halfExtents.y > 0.0f &&
           b.halfExtents.z > 0.0f;
}

// Checks only the components a shape uses: a cylinder of size (1, 2, 0) passes, a box of that size
// does not. The components must match those read by PartHalfExtents.
bool PartSizeUsable(const PartData& p) {
    if (!Finite(p.size) || !Finite(p.position) || !Finite(p.euler)) {
        return false;
    }
    switch (p.shape) {
        case PartShape::Box:
        case PartShape::Wedge:
            return p.size.x > 0.0f && p.size.y > 0.0f && p.size.z > 0.0f;
        case PartShape::Cylinder:
        case PartShape::Cone:
            return p.size.x > 0.0f && p.size.y > 0.0f;
        case PartShape::Sphere:
            return p.size.x > 0.0f;
    }
    // Reached only by a value outside the enum, which counts as unusable.
    return false;
}

/// Half extents of the part's box in its own frame, as the mesh builder makes it.
Vec3 PartHalfExtents(const PartData& p) {
    switch (p.shape) {
        case PartShape::Box:
        case PartShape::Wedge:
            return p.size * 0.5f;
        case PartShape::Cylinder:
        case PartShape::Cone:
            // A cylinder or cone takes its width from x on both horizontal axes and ignores z:
            // size (2, 5, 9) gives (1, 2.5, 1).
            return Vec3(p.size.x, p.size.y, p.size.x) * 0.5f;
        case PartShape::Sphere:
            return Vec3(p.size.x * 0.5f);
    }
    return Vec3(0.0f);
}

// Turns the part's box, moves it and tests its corners. The bounds are convex, so if the corners
// are inside, so is everything between them. The test uses the box and not the true shape, so a
// turned round part can be refused although its surface stays inside.
bool PartInside(const PartData& p, const LocalBox& bounds) {
    const Vec3 h = PartHalfExtents(p);
    const engine::Quat q = engine::math::Euler(p.euler);
    const Vec3 lo = bounds.center - bounds.halfExtents - Vec3(BoundsSlack);
    const Vec3 hi = bounds.center + bounds.halfExtents + Vec3(BoundsSlack);
    for (int k = 0; k < 8; ++k) {
        // The three low bits of k pick the signs: k = 5 is binary 101 and gives +x, -y, +z, so the
        // eight values cover each corner once.
        const Vec3 corner((k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z);
        // Rotation comes before translation, as the part turns about its own centre.
        const Vec3 w = p.position + q * corner;
        if (w.x < lo.x || w.y < lo.y || w.z < lo.z || w.x > hi.x || w.y > hi.y || w.z > hi.z) {
            return false;
        }
    }
    return true;
}

// Walks a whole database and collects every fault it meets, without changing the data. An instance
// is meant for one run: Run hands its list away, and the names it has seen stay behind in the
// maps.
class Checker {
public:
    Checker(const ItemDatabase& db, const engine::TemplateRegistry* templates)
        : m_db(db), m_templates(templates) {
        // Kinds are gathered before checking starts, because a socket may accept a piece that
        // appears later in the catalogue. Refused items count too, so refusing one piece does not
        // make the sockets that accept it faulty.
        for (const ItemCategory& c : db.m_Categories) {
            for (const ItemData& item : c.m_Items) {
                if (item.m_IsPlaceable.Get() && !item.m_Piece.m_PieceName.empty()) {
                    m_pieceKinds.insert(item.m_Piece.m_PieceName);
                }
            }
        }
    }

    std::vector<CatalogueProblem> Run() {
        // Also true after a syntax fault, so a text that is no catalogue gets this problem as well
        // as the one from Parse.
        if (m_db.m_Categories.empty()) {
            Add(-1, -1, CatalogueFault::Syntax, "the catalogue has no categories");
        }
        for (std::size_t ci = 0; ci < m_db.m_Categories.size(); ++ci) {
            const ItemCategory& c = m_db.m_Categories[ci];
            const int cn = static_cast<int>(ci);
            if (!NameUsable(c.m_Name)) {
                Add(cn, -1, CatalogueFault::BadName, "category name '" + c.m_Name + "'");
            }
            // Filed against the category with no item number, which makes RefuseEntries refuse the
            // category as a whole.
            if (cn == ItemDatabase::SkinCategory && c.m_Items.empty()) {
                Add(cn, -1, CatalogueFault::BadSkin, "the skin category has no skins");
            }
            for (std::size_t ii = 0; ii < c.m_Items.size(); ++ii) {
                CheckItem(cn, static_cast<int>(ii), c.m_Items[ii]);
            }
        }
        return std::move(m_problems);
    }

private:
    void Add(int c, int i, CatalogueFault fault, std::string detail) {
        m_problems.push_back({c, i, fault, std::move(detail)});
    }

    // Runs the checks common to all items, then those for skins or placeables. The faults are
    // independent, so one item can be reported several times. An item that is neither gets only
    // the common checks.
    void CheckItem(int c, int i, const ItemData& item) {
        const std::string& res = item.m_ResourceName;
        // Requires the id to equal the index within the category, so the two can be used for each
        // other.
        if (item.m_Id != i || item.m_Category != c) {
            Add(c, i, CatalogueFault::IdMismatch,
                res + " has id " + std::to_string(item.m_Id) + " in category " +
                    std::to_string(item.m_Category));
        }
        if (!NameUsable(item.m_Name)) {
            Add(c, i, CatalogueFault::BadName, "item name '" + item.m_Name + "'");
        }
        // emplace does not insert when the key exists, so the first item keeps the name and only
        // the later ones are reported.
        if (!m_resources.emplace(res, c).second) {
            Add(c, i, CatalogueFault::DuplicateName, res + " appears twice");
        }
        // Checked apart from the resource name because unusable names can clash here alone: A-B
        // with C and A with B-C both give the marker A-B-C, while their resource names differ.
        if (!m_markers.emplace(item.m_OwnershipMarker, c).second) {
            Add(c, i, CatalogueFault::DuplicateMarker, item.m_OwnershipMarker + " appears twice");
        }
        for (std::string_view reserved : ReservedPreferenceKeys) {
            if (item.m_OwnershipMarker == reserved) {
                Add(c, i, CatalogueFault::ReservedMarker, item.m_OwnershipMarker + " is a reserved key");
            }
        }
        // A price of zero is allowed; it is also what an entry without a price has.
        if (item.m_ShopData.Dollars() < 0 || item.m_ShopData.Gems() < 0) {
            Add(c, i, CatalogueFault::NegativePrice, res + " has a negative price");
        }
        if (c == ItemDatabase::SkinCategory) {
            CheckSkin(c, i, item);
        } else if (item.m_IsPlaceable.Get() && !item.m_Refused) {
            // An item refused while reading holds an incomplete description: nothing more to check.
            CheckPlaceable(c, i, item);
        }
    }

    void CheckSkin(int c, int i, const ItemData& item) {
        // A placeable item in the skin category is refused too. The early return matters, since an
        // empty look must not be dereferenced below.
        if (!item.m_Skin || item.m_IsPlaceable.Get()) {
            Add(c, i, CatalogueFault::BadSkin,
                item.m_ResourceName + ": a skin has a look and is not placeable");
            return;
        }
        const SkinLook& s = *item.m_Skin;
        // Written as a negated range so that NaN, which fails every comparison, is reported and
        // does not slip through.
        if (!(s.height >= 1.2f && s.height <= 2.4f) || !(s.build >= 0.6f && s.build <= 1.5f)) {
            Add(c, i, CatalogueFault::BadSkin, item.m_ResourceName + ": height 1.2..2.4 m, build 0.6..1.5");
        }
    }

    // Checks model, bounds, mass, sockets and template in turn and goes on after a fault, so that
    // an author sees all problems of an item in one run.
    void CheckPlaceable(int c, int i, const ItemData& item) {
        const std::string& res = item.m_ResourceName;
        const PieceData& piece = item.m_Piece;
        if (piece.m_PieceName.empty()) {
            Add(c, i, CatalogueFault::BadField, res + " has no piece kind name");
        }
        if (item.m_Parts.empty()) {
            Add(c, i, CatalogueFault::BadModel, res + " has no parts");
        }
        for (std::size_t k = 0; k < item.m_Parts.size(); ++k) {
            if (!PartSizeUsable(item.m_Parts[k])) {
                Add(c, i, CatalogueFault::BadModel,
                    res + " part " + std::to_string(k) + " has no usable size");
            }
        }
        // The terrain box counts only when it is enabled. If a box is unusable the parts are not
        // compared with the bounds, as each of them would only repeat the same fault.
        if (!BoxUsable(piece.m_Bounds) || (piece.m_EnableTP && !BoxUsable(piece.m_TPBox))) {
            Add(c, i, CatalogueFault::BadBounds, res + ": bounds need positive finite sizes");
        } else {
            for (std::size_t k = 0; k < item.m_Parts.size(); ++k) {
                // Parts without a usable size were reported above and are passed over here, so
                // each gets one problem.
                if (PartSizeUsable(item.m_Parts[k]) && !PartInside(item.m_Parts[k], piece.m_Bounds)) {
                    Add(c, i, CatalogueFault::BadBounds,
                        res + " part " + std::to_string(k) + " reaches outside the bounds");
                }
            }
        }
        // Only props and vehicles need a mass; for pieces and decor it is not looked at.
        const bool moves = item.m_Kind == PlacementKind::Prop || item.m_Kind == PlacementKind::Vehicle;
        if (moves && !(item.m_Mass > 0.0f && item.m_Mass <= MaxMass)) {
            Add(c, i, CatalogueFault::BadMass, res + " needs a mass in (0, 100000] kg");
        }
        for (std::size_t k = 0; k < piece.m_PieceSockets.size(); ++k) {
            CheckSocket(c, i, item, k);
        }
        // The registry is optional: without one the test is skipped, as during loading. Refused
        // items need no template.
        if (m_templates != nullptr && !item.m_Refused && !m_templates->Has(res)) {
            Add(c, i, CatalogueFault::NotRegistered, res + " has no template");
        }
    }

    void CheckSocket(int c, int i, const ItemData& item, std::size_t k) {
        const SocketData& s = item.m_Piece.m_PieceSockets[k];
        const std::string where = item.m_ResourceName + " socket " + std::to_string(k);
        const LocalBox& b = item.m_Piece.m_Bounds;
        if (!(s.m_Radius > 0.0f && s.m_Radius <= MaxSocketRadius) || !Finite(s.m_LocalPosition) ||
            !Finite(s.m_LocalEuler)) {
            Add(c, i, CatalogueFault::BadSocket, where + ": radius (0, 10] m and a finite pose");
            // The position test below compares with the radius, so it makes no sense once the
            // radius or the pose is unusable.
            return;
        }
        // For each axis, how far the socket lies beyond the face of the bounds; negative means
        // inside. With half extent 2 and the socket at 2.5 from the centre, d is 0.5: a radius of
        // 0.4 is refused, one of 0.6 passes.
        const Vec3 d = glm::abs(s.m_LocalPosition - b.center) - b.halfExtents;
        if (d.x > s.m_Radius || d.y > s.m_Radius || d.z > s.m_Radius) {
            Add(c, i, CatalogueFault::BadSocket, where + " lies outside the piece");
        }
        if (s.m_PieceOffsets.empty()) {
            Add(c, i, CatalogueFault::BadSocket, where + " accepts nothing");
        }
        for (const PieceOffsetData& o : s.m_PieceOffsets) {
            // A piece may accept its own kind, since the set covers the whole catalogue. The else
            // keeps it to one problem per offset.
            if (m_pieceKinds.count(o.m_PieceName) == 0) {
                Add(c, i, CatalogueFault::BadSocket,
                    where + " accepts an unknown piece '" + o.m_PieceName + "'");
            } else if (!Finite(o.m_PositionOffset) || !Finite(o.m_RotationOffsetEuler) ||
                       glm::length(o.m_PositionOffset) > MaxOffsetDistance) {
                Add(c, i, CatalogueFault::BadSocket,
                    where + ": offset for '" + o.m_PieceName + "' is unusable");
            }
        }
    }

    // Held by reference, so the database must stay alive and unchanged while the checker runs.
    const ItemDatabase& m_db;
    const engine::TemplateRegistry* m_templates;
    // Piece kind names, which need not be item names, as several items can share a kind.
    std::set<std::string, std::less<>> m_pieceKinds;
    // Resource names met so far; a second insertion of the same name is how a duplicate is found.
    std::map<std::string, int, std::less<>> m_resources;
    std::map<std::string, int, std::less<>> m_markers;
    std::vector<CatalogueProblem> m_problems;
};

}  // namespace

std::string_view ToString(CatalogueFault fault) {
    switch (fault) {
        case CatalogueFault::Syntax:
            return "not a catalogue";
        case CatalogueFault::BadField:
            return "bad field";
        case CatalogueFault::IdMismatch:
            return "id differs from position";
        case CatalogueFault::BadName:
            return "bad name";
        case CatalogueFault::DuplicateName:
            return "duplicate resource name";
        case CatalogueFault::DuplicateMarker:
            return "duplicate ownership marker";
        case CatalogueFault::ReservedMarker:
            return "reserved ownership marker";
        case CatalogueFault::NegativePrice:
            return "negative price";
        case CatalogueFault::BadBounds:
            return "bad bounds";
        case CatalogueFault::BadSocket:
            return "bad socket";
        case CatalogueFault::BadMass:
            return "bad mass";
        case CatalogueFault::BadModel:
            return "bad model";
        case CatalogueFault::BadSkin:
            return "bad skin";
        case CatalogueFault::NotRegistered:
            return "template not registered";
    }
    // Stands outside the switch, which has no default, so a compiler can warn when a new fault
    // lacks its text.
    return "unknown";
}

// Item 5 of category 2 with a bad mass starts as "catalogue [2,5] bad mass: ". A problem of a
// whole category shows one number, and one of the whole catalogue none.
std::string CatalogueProblem::ToString() const {
    std::string where = "catalogue";
    if (category >= 0) {
        where += " [" + std::to_string(category) + (item >= 0 ? "," + std::to_string(item) : "") + "]";
    }
    // The qualifier is needed, because inside this member the plain name ToString would find the
    // member itself.
    return where + " " + std::string(game::ToString(fault)) + ": " + detail;
}

// Returns the problems and marks nothing; passing them to RefuseEntries is up to the caller. Give
// the template registry once the templates are registered to have those checked too.
std::vector<CatalogueProblem> CheckCatalogue(const ItemDatabase& db,
                                             const engine::TemplateRegistry* templates) {
    return Checker(db, templates).Run();
}

// Only sets flags and removes nothing, so positions and ids keep matching. Applying the same
// problems twice has no further effect, which LoadCatalogue relies on.
void RefuseEntries(ItemDatabase& db, const std::vector<CatalogueProblem>& problems) {
    for (const CatalogueProblem& p : problems) {
        // Problems of the whole catalogue carry -1 and have no entry to refuse, so they are passed
        // over.
        if (p.category < 0 || p.category >= db.CategoryCount()) {
            continue;
        }
        ItemCategory& c = db.m_Categories[static_cast<std::size_t>(p.category)];
        // A fault of the category takes all its items with it, so code that looks only at an
        // item's flag still skips them.
        if (p.item < 0) {
            c.m_Refused = true;
            for (ItemData& item : c.m_Items) {
                item.m_Refused = true;
            }
        } else if (static_cast<std::size_t>(p.item) < c.m_Items.size()) {
            c.m_Items[static_cast<std::size_t>(p.item)].m_Refused = true;
        }
    }
}

// Bad input does not end in a null database: a text that cannot be read gives an empty one with
// the reasons in problems, so callers should look there. The log may be null.
CatalogueLoad LoadCatalogue(std::string_view json, engine::Log* log) {
    CatalogueLoad load;
    load.database = std::make_shared<ItemDatabase>();
    ItemDatabase& db = *load.database;
    load.problems = Parse(json, db);
    DeriveNames(db);
    // Done before the check, so that CheckItem can tell half-read items and does not report
    // follow-on faults about their parts and bounds.
    RefuseEntries(db, load.problems);
    // No registry is passed, so missing templates are not reported here.
    std::vector<CatalogueProblem> checked = CheckCatalogue(db);
    load.problems.insert(load.problems.end(), checked.begin(), checked.end());
    // Goes over the reading faults a second time along with the new ones, which is harmless.
    RefuseEntries(db, load.problems);
    if (log != nullptr) {
        for (const CatalogueProblem& p : load.problems) {
            log->Warning("Refused: {}", p.ToString());
        }
    }
    return load;
}

// The length is found by looking for the terminating zero, so the generated text must not hold one
// inside.
std::string_view BuiltInCatalogueJson() {
    return BuiltInItemCatalogue;
}

}  // namespace game
