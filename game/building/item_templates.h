// item_templates.h -- object templates built from the catalogue's data: procedural meshes, colliders, bodies.
#pragma once

#include <memory>
#include <vector>

#include "game/building/item_database.h"

namespace engine {
class Mesh;
class World;
}  // namespace engine

namespace game {

/// Registers, for every usable placeable item, a template under its resource name; returns how many.
/// The root carries a network view, an ObjectData naming the item, the tag "Props" or "Vehicle" and the
/// colliders of the solid parts (so a hit finds the item's own object); each part's mesh is a child; props
/// and vehicles get a rigid body of the item's mass; each socket is a child "Socket k" holding a trigger
/// sphere of its radius on "Ignore Raycast".
int RegisterItemTemplates(engine::World& world, std::shared_ptr<const ItemDatabase> db);

/// The parts of a standing humanoid of that look: feet at the origin, facing +z, exactly look.height tall.
std::vector<PartData> FigureParts(const SkinLook& look);

/// Registers a standing figure per usable skin under its world-object name, for shop and menu previews.
int RegisterSkinFigures(engine::World& world, std::shared_ptr<const ItemDatabase> db);

/// The mesh of one catalogue part, as the item templates draw it (vehicles dress their bodies with it).
std::shared_ptr<const engine::Mesh> ItemPartMesh(const PartData& part);

/// The catalogue of the world (ItemDatabase::Of) with its item templates and skin figures registered.
std::shared_ptr<const ItemDatabase> InstallItemCatalogue(engine::World& world);

}  // namespace game
