// map_content.h -- the authored description of every map: catalogue entry, terrain, water, blocks, spawns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace game {

enum class TerrainShape { Island, HillsLake, Flat };

struct TerrainDesc {
    TerrainShape shape = TerrainShape::Flat;
    int columns = 65;
    int rows = 65;
    float cellSize = 2.0f;
    /// Peak height in metres above the water line.
    float height = 10.0f;
    /// Lake centre and radius in the -1..1 square of the terrain (HillsLake only).
    engine::Vec2 lakeCentre{0.0f};
    float lakeRadius = 0.3f;
    float lakeDepth = 6.0f;
    /// One colour for all ground (paved city blocks); height colouring when empty.
    std::optional<engine::Color> groundColor;
};

struct BlockDesc {
    /// Centre of the footprint on the ground (x, z) and the block's size.
    engine::Vec2 at{0.0f};
    engine::Vec3 size{4.0f};
    engine::Color color;
};

struct SpawnDesc {
    engine::Vec2 at{0.0f};
    float yaw = 0.0f;
    float radius = 3.0f;
    /// Size of the no-build box around the spawn point; none when empty.
    std::optional<engine::Vec3> greenZone;
};

/// A paved flat strip on the ground (a runway): centre (x, z), heading in degrees, width and length.
struct StripDesc {
    engine::Vec2 at{0.0f};
    float yaw = 0.0f;
    engine::Vec2 size{12.0f, 200.0f};
};

/// A box of wind that pushes airplanes flying through it: a steady force, or gusts between two forces.
struct WindDesc {
    engine::Vec2 at{0.0f};
    /// Height of the box's centre above the ground.
    float height = 30.0f;
    engine::Vec3 size{60.0f, 40.0f, 60.0f};
    engine::Vec3 direction{1.0f, 0.0f, 0.0f};
    float force = 3000.0f;
    /// Gusts: the upper force; none for a steady wind.
    std::optional<float> gustForce;
};

/// One map: its catalogue entry (id = build index of its scene) and what its scene is built from.
struct MapDesc {
    int id = 0;
    std::string title;
    std::string scene;
    TerrainDesc terrain;
    std::optional<float> waterLevel;
    engine::Color sky{0.55f, 0.72f, 0.92f, 1.0f};
    std::vector<BlockDesc> blocks;
    std::vector<SpawnDesc> spawnPoints;
    std::vector<StripDesc> runways;
    std::vector<WindDesc> windZones;

    /// Terrain height at world (x, z), bilinear between grid points; the terrain is centred on the origin.
    float HeightAt(float x, float z) const;
    /// The grid heights, row-major (rows along z, columns along x).
    std::vector<float> Heights() const;
    /// World x/z of grid point (0, 0).
    engine::Vec2 Origin() const;
    engine::Vec2 Extent() const;
    /// A small top-down picture of the map for menus: ground coloured by height, water, blocks.
    std::shared_ptr<const engine::Texture> DrawIcon(int pixels = 64) const;
};

struct MapContent {
    std::vector<MapDesc> maps;

    /// Parses the map catalogue JSON. Maps must come in id order 1, 2, ...; the error says what is wrong.
    static std::optional<MapContent> Parse(std::string_view json, std::string* error = nullptr);
    /// The catalogue built into the game (content/maps/maps.json).
    static const MapContent& BuiltIn();
};

/// Ground colour used for terrain vertices and icons.
engine::Color GroundColor(float heightAboveWater, float steepness);

}  // namespace game
