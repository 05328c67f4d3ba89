// map_content.cpp -- parsing the map catalogue, the terrain height functions and the menu icons.
#include "game/maps/map_content.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace game {

// Generated from content/maps/maps.json at configure time (see game/maps/CMakeLists.txt).
extern const char* const BuiltInMapCatalogue;

namespace {

using engine::Color;
using engine::Vec2;
using engine::Vec3;
using nlohmann::json;

// Turns the JSON map catalogue into map descriptions and derives ground heights and menu icons
// from them. Parse passes each entry to ParseMap and gives up the whole catalogue at the first bad
// one; BuiltIn does this once for the embedded text. ShapeHeight is the one source of terrain
// height, in coordinates that run from -1 to 1 across the map. Heights samples it at the grid
// points, HeightAt blends those same samples at a world position, and DrawIcon colours its pixels
// from HeightAt. The divisions in these methods depend on the limits ParseMap enforces.
constexpr float Pi = engine::math::Pi;

// Eases from 0 at edge0 to 1 at edge1 and stays flat outside them. The edges must differ, since
// their distance is the divisor. A quarter of the way along gives 0.0625 * 2.5, about 0.16;
// halfway gives exactly 0.5.
float SmoothStep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float ShapeHeight(const TerrainDesc& t, float u, float v) {
    switch (t.shape) {
        case TerrainShape::Island: {
            // A round island that falls off into a shallow sea bed; the ripple keeps the coast irregular.
            const float d = std::sqrt(u * u + v * v) * (1.0f + 0.08f * std::sin(5.0f * std::atan2(v, u)));
            // Land is whole up to d = 0.25 and gone from 0.85 on. The sea bed starts to sink at
            // 0.75, so the two slopes overlap, and it settles at -3 from d = 1 outwards.
            const float land = 1.0f - SmoothStep(0.25f, 0.85f, d);
            // Stays between 0.6 and 1.0, so it varies the land's height but never turns it
            // negative. At the centre the sine is 0, which puts the ground at 0.8 * height.
            const float ripple = 0.8f + 0.2f * std::sin(3.0f * Pi * u) * std::cos(2.5f * Pi * v);
            return t.height * land * ripple - 3.0f * SmoothStep(0.75f, 1.0f, d);
        }
        case TerrainShape::HillsLake: {
            // The terms add up to something between 0 and 0.9, so with a positive height the
            // ground outside the lake stays at 1 or above.
            const float hills = 0.45f + 0.3f * std::sin(1.7f * Pi * u + 0.4f) * std::cos(1.3f * Pi * v) +
                                0.15f * std::sin(3.1f * Pi * v + 1.0f);
            const float h = 1.0f + t.height * hills;
            const float dl = glm::length(Vec2(u, v) - t.lakeCentre) / t.lakeRadius;
            // Distance here is in lake radii: the bed is flat at -lakeDepth up to half the radius,
            // and the hills take over completely at the full radius. At 0.75 the result is midway
            // between the two.
            const float shore = SmoothStep(0.5f, 1.0f, dl);
            return h * shore - t.lakeDepth * (1.0f - shore);
        }
        case TerrainShape::Flat:
            break;
    }
    return 0.0f;
}

// On failure out keeps its old value. A null value fails the array test, which lets ParseMap pass
// a null for a missing key and check presence and type in one call.
bool ReadVec2(const json& j, Vec2& out) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
        return false;
    }
    out = Vec2(j[0].get<float>(), j[1].get<float>());
    return true;
}

bool ReadVec3(const json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number()) {
        return false;
    }
    out = Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
    return true;
}

bool ReadColor(const json& j, Color& out) {
    Vec3 c;
    if (!ReadVec3(j, c)) {
        return false;
    }
    out = Color{c.x, c.y, c.z, 1.0f};
    return true;
}

// Fills m as it reads, so after a false return m is partly filled and must be dropped, as Parse
// does. Each false return also sets error, which Parse depends on to notice the failure.
bool ParseMap(const json& j, MapDesc& m, std::string& error) {
    if (!j.is_object() || !j.contains("id") || !j["id"].is_number_integer() || !j.contains("title") ||
        !j["title"].is_string() || !j.contains("scene") || !j["scene"].is_string()) {
        error = "a map needs an integer id, a title and a scene name";
        return false;
    }
    m.id = j["id"].get<int>();
    m.title = j["title"].get<std::string>();
    m.scene = j["scene"].get<std::string>();
    // With no terrain entry this is an empty object, so the shape falls back to flat and the other
    // values keep the defaults already in m.
    const json& t = j.value("terrain", json::object());
    const std::string shape = t.value("shape", "flat");
    if (shape == "island") {
        m.terrain.shape = TerrainShape::Island;
    } else if (shape == "hills_lake") {
        m.terrain.shape = TerrainShape::HillsLake;
    } else if (shape == "flat") {
        m.terrain.shape = TerrainShape::Flat;
    } else {
        error = "unknown terrain shape '" + shape + "'";
        return false;
    }
    m.terrain.columns = t.value("columns", m.terrain.columns);
    m.terrain.rows = t.value("rows", m.terrain.rows);
    m.terrain.cellSize = t.value("cellSize", m.terrain.cellSize);
    m.terrain.height = t.value("height", m.terrain.height);
    m.terrain.lakeRadius = t.value("lakeRadius", m.terrain.lakeRadius);
    m.terrain.lakeDepth = t.value("lakeDepth", m.terrain.lakeDepth);
    if (t.contains("lakeCentre") && !ReadVec2(t["lakeCentre"], m.terrain.lakeCentre)) {
        error = "lakeCentre must be [u, v]";
        return false;
    }
    if (t.contains("ground")) {
        Color c;
        if (!ReadColor(t["ground"], c)) {
            error = "ground must be [r, g, b]";
            return false;
        }
        m.terrain.groundColor = c;
    }
    // Square grids only: the physics terrain is square.
    if (m.terrain.columns != m.terrain.rows || m.terrain.columns < 2 || m.terrain.columns > 1025 ||
        !(m.terrain.cellSize > 0.0f) || !(m.terrain.lakeRadius > 0.0f)) {
        // Two points a side is the minimum because Heights and HeightAt divide by columns - 1 and
        // HeightAt reads a neighbour on each axis. A lake radius of zero or less also ends here,
        // whatever the shape, since ShapeHeight divides by it.
        error = "terrain grid must be square, 2..1025 points a side, with a positive cell size";
        return false;
    }
    if (j.contains("water")) {
        if (!j["water"].is_number()) {
            error = "water must be a height";
            return false;
        }
        m.waterLevel = j["water"].get<float>();
    }
    if (j.contains("sky") && !ReadColor(j["sky"], m.sky)) {
        error = "sky must be [r, g, b]";
        return false;
    }
    for (const json& b : j.value("blocks", json::array())) {
        BlockDesc block;
        if (!b.is_object() || !ReadVec2(b.value("at", json()), block.at) ||
            !ReadVec3(b.value("size", json()), block.size) ||
            (b.contains("color") && !ReadColor(b["color"], block.color))) {
            error = "a block needs at [x, z], size [x, y, z] and may have a color";
            return false;
        }
        m.blocks.push_back(block);
    }
    for (const json& r : j.value("runways", json::array())) {
        StripDesc strip;
        // The order of the tests matters: size is compared with zero only after ReadVec2 has
        // filled it. A missing yaw is replaced by 0.0 and so passes the number test.
        if (!r.is_object() || !ReadVec2(r.value("at", json()), strip.at) ||
            !ReadVec2(r.value("size", json()), strip.size) || !r.value("yaw", json(0.0)).is_number() ||
            !(strip.size.x > 0.0f && strip.size.y > 0.0f)) {
            error = "a runway needs at [x, z], a positive size [width, length] and may have a yaw";
            return false;
        }
        strip.yaw = r.value("yaw", 0.0f);
        m.runways.push_back(strip);
    }
    for (const json& w : j.value("windZones", json::array())) {
        WindDesc wind;
        if (!w.is_object() || !ReadVec2(w.value("at", json()), wind.at) ||
            !ReadVec3(w.value("size", json()), wind.size) ||
            !ReadVec3(w.value("direction", json()), wind.direction) ||
            !w.value("force", json()).is_number() || !w.value("height", json(30.0)).is_number() ||
            (w.contains("gust") && !w["gust"].is_number()) || glm::length(wind.direction) <= 0.0f) {
            error = "a wind zone needs at [x, z], size [x, y, z], a direction and a force";
            return false;
        }
        // The test above has shown that force exists and is a number; indexing a const JSON object
        // with an absent key is not allowed.
        wind.force = w["force"].get<float>();
        wind.height = w.value("height", 30.0f);
        if (w.contains("gust")) {
            wind.gustForce = w["gust"].get<float>();
        }
        m.windZones.push_back(wind);
    }
    for (const json& s : j.value("spawnPoints", json::array())) {
        SpawnDesc spawn;
        if (!s.is_object() || !ReadVec2(s.value("at", json()), spawn.at)) {
            error = "a spawn point needs at [x, z]";
            return false;
        }
        spawn.yaw = s.value("yaw", 0.0f);
        spawn.radius = s.value("radius", 3.0f);
        // Without this key the spawn point keeps its default greenZone; a malformed one rejects
        // the map.
        if (s.contains("greenZone")) {
            Vec3 size;
            if (!ReadVec3(s["greenZone"], size)) {
                error = "greenZone must be a box size [x, y, z]";
                return false;
            }
            spawn.greenZone = size;
        }
        m.spawnPoints.push_back(spawn);
    }
    return true;
}

// Clamps first, so a catalogue colour outside 0..1 can't wrap round in the byte: 1.2 becomes 255,
// and 0.5 becomes 127.5, rounded to 128.
std::uint8_t Channel(float c) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

// The order of the tests decides overlaps: low ground is sand however steep it is, and rock wins
// over grass. At 6 above water and level, t is 0.5 and the grass is (0.36, 0.54, 0.22).
Color GroundColor(float heightAboveWater, float steepness) {
    if (heightAboveWater < 0.6f) {
        return {0.86f, 0.80f, 0.56f, 1.0f};  // sand
    }
    if (heightAboveWater > 12.0f || steepness > 0.6f) {
        return {0.55f, 0.53f, 0.50f, 1.0f};  // rock
    }
    const float t = std::clamp(heightAboveWater / 12.0f, 0.0f, 1.0f);
    return {0.30f + 0.12f * t, 0.60f - 0.12f * t, 0.22f, 1.0f};  // grass, darker uphill
}

// Places the map's centre at world (0, 0). The y of this vector is a world z, as in Extent.
Vec2 MapDesc::Origin() const {
    return -0.5f * Extent();
}

// Counts cells, not points: 5 points a side with a cell size of 2 span 8 units, so Origin is (-4,
// -4).
Vec2 MapDesc::Extent() const {
    return Vec2(static_cast<float>(terrain.columns - 1), static_cast<float>(terrain.rows - 1)) *
           terrain.cellSize;
}

// Row by row, with x changing fastest, so point (c, r) is at index r * columns + c. Five columns
// give u = -1, -0.5, 0, 0.5, 1.
std::vector<float> MapDesc::Heights() const {
    std::vector<float> heights;
    heights.reserve(static_cast<std::size_t>(terrain.columns) * static_cast<std::size_t>(terrain.rows));
    for (int r = 0; r < terrain.rows; ++r) {
        const float v = 2.0f * static_cast<float>(r) / static_cast<float>(terrain.rows - 1) - 1.0f;
        for (int c = 0; c < terrain.columns; ++c) {
            const float u = 2.0f * static_cast<float>(c) / static_cast<float>(terrain.columns - 1) - 1.0f;
            heights.push_back(ShapeHeight(terrain, u, v));
        }
    }
    return heights;
}

// Blends the four surrounding grid samples instead of evaluating the shape at the exact point, so
// the answer agrees with Heights between points too. Positions off the map get the height of the
// nearest edge.
float MapDesc::HeightAt(float x, float z) const {
    const Vec2 o = Origin();
    const float gx = std::clamp((x - o.x) / terrain.cellSize, 0.0f, static_cast<float>(terrain.columns - 1));
    const float gz = std::clamp((z - o.y) / terrain.cellSize, 0.0f, static_cast<float>(terrain.rows - 1));
    // Stops one short of the last point so that c0 + 1 stays on the grid. At the far edge of 5
    // columns gx is 4, c0 is 3 and fx is 1, which yields the last sample exactly.
    const int c0 = std::min(static_cast<int>(gx), terrain.columns - 2);
    const int r0 = std::min(static_cast<int>(gz), terrain.rows - 2);
    const float fx = gx - static_cast<float>(c0);
    const float fz = gz - static_cast<float>(r0);
    auto at = [&](int c, int r) {
        const float u = 2.0f * static_cast<float>(c) / static_cast<float>(terrain.columns - 1) - 1.0f;
        const float v = 2.0f * static_cast<float>(r) / static_cast<float>(terrain.rows - 1) - 1.0f;
        return ShapeHeight(terrain, u, v);
    };
    const float h0 = at(c0, r0) + (at(c0 + 1, r0) - at(c0, r0)) * fx;
    const float h1 = at(c0, r0 + 1) + (at(c0 + 1, r0 + 1) - at(c0, r0 + 1)) * fx;
    return h0 + (h1 - h0) * fz;
}

std::shared_ptr<const engine::Texture> MapDesc::DrawIcon(int pixels) const {
    const Vec2 o = Origin();
    const Vec2 e = Extent();
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(pixels) * 4);
    // Without a water level the -1000 is lifted to 0 by the max below, so ground is coloured by
    // its height above 0. The blue branch tests waterLevel itself.
    const float water = waterLevel.value_or(-1000.0f);
    for (int py = 0; py < pixels; ++py) {
        // Rows from the top of the picture: the far (+z) edge of the map is at the top.
        const float z = o.y + e.y * (1.0f - (static_cast<float>(py) + 0.5f) / static_cast<float>(pixels));
        for (int px = 0; px < pixels; ++px) {
            // Samples at pixel centres: with 4 pixels over 8 units starting at -4, the first is at
            // -3.
            const float x = o.x + e.x * (static_cast<float>(px) + 0.5f) / static_cast<float>(pixels);
            const float h = HeightAt(x, z);
            Color c =
                terrain.groundColor ? *terrain.groundColor : GroundColor(h - std::max(water, 0.0f), 0.0f);
            if (waterLevel && h < water) {
                // The blue darkens down to 6 units and then stays the same. At 3 units depth is
                // 0.5, giving (0.15, 0.40, 0.75).
                const float depth = std::clamp((water - h) / 6.0f, 0.0f, 1.0f);
                c = {0.20f - 0.1f * depth, 0.50f - 0.2f * depth, 0.85f - 0.2f * depth, 1.0f};
            }
            // Blocks are painted after ground and water, so they cover both, and where two overlap
            // the later one in the catalogue shows. The footprint uses size.x and size.z; size.y
            // plays no part seen from above.
            for (const BlockDesc& b : blocks) {
                if (std::abs(x - b.at.x) <= b.size.x * 0.5f && std::abs(z - b.at.y) <= b.size.z * 0.5f) {
                    c = b.color;
                }
            }
            rgba.insert(rgba.end(), {Channel(c.r), Channel(c.g), Channel(c.b), 255});
        }
    }
    return std::make_shared<engine::Texture>(pixels, pixels, std::move(rgba));
}

std::optional<MapContent> MapContent::Parse(std::string_view text, std::string* error) {
    std::string why;
    // The false argument turns off exceptions for malformed text; the result is then marked as
    // discarded, which the next test catches.
    const json doc = json::parse(text, nullptr, false);
    MapContent content;
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("maps") || !doc["maps"].is_array()) {
        why = "the catalogue must be a JSON object with a \"maps\" array";
    } else {
        for (const json& j : doc["maps"]) {
            MapDesc m;
            if (!ParseMap(j, m, why)) {
                break;
            }
            // Map n is element n-1 and the scene at build index n: anything else breaks "C0" and saved maps.
            if (m.id != static_cast<int>(content.maps.size()) + 1) {
                // The list size is the number of maps accepted so far: if the third entry has id
                // 5, the size is 2 and the message expects 3. Gaps, duplicates and reordered
                // entries all fail this way.
                why = "map '" + m.title + "' has id " + std::to_string(m.id) + ", expected " +
                      std::to_string(content.maps.size() + 1);
                break;
            }
            content.maps.push_back(std::move(m));
        }
    }
    // A non-empty why is the sole sign of failure. Maps accepted before the bad entry are dropped
    // with it, so a caller gets the full catalogue or nothing.
    if (!why.empty()) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    }
    return content;
}

const MapContent& MapContent::BuiltIn() {
    // Immutable after first use and identical for every world, so one shared copy is enough.
    static const MapContent content = [] {
        std::string error;
        auto parsed = Parse(BuiltInMapCatalogue, &error);
        // If the embedded text is refused, callers get a catalogue with no maps, so an empty list
        // has to be expected.
        return parsed ? std::move(*parsed) : MapContent{};
    }();
    return content;
}

}  // namespace game
