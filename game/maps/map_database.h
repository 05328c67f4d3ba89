// map_database.h -- the map catalogue: one entry per map scene, read by every screen that offers maps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/texture.h"

namespace engine {
class World;
}

namespace game {

struct MapContent;

/// A picture the UI shows by name (images resolve it through the UI's sprite table).
struct Sprite {
    std::string name;
    std::shared_ptr<const engine::Texture> texture;
};

struct MapData {
    std::string m_MapTitle;
    Sprite m_MapIcon;
    int m_Id = 0;
};

/// Maps in id order: element i has m_Id = i + 1, and map id n is the build index of its scene.
class MapDatabase {
public:
    std::vector<MapData> m_Maps;

    /// Renumbers every element so that element i has id i + 1 (run whenever the list is edited).
    void Validate();
    /// Element index, or null when out of range.
    const MapData* At(int index) const;
    int Count() const { return static_cast<int>(m_Maps.size()); }

    static std::shared_ptr<const MapDatabase> FromContent(const MapContent& content);
    /// The catalogue built into the game, with its icons drawn once.
    static std::shared_ptr<const MapDatabase> BuiltIn();
};

/// Makes the catalogue's icons known to the world's UI by their sprite names (uploading them when there is
/// a renderer with a GL context).
void RegisterMapIcons(engine::World& world, const MapDatabase& db);

}  // namespace game
