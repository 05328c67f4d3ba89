// item_templates.h -- object templates built from the catalogue's data: procedural meshes, colliders, bodies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math/math.h"

namespace engine {
class Object;
class World;
}  // namespace engine

namespace game {

class ItemDatabase;
struct ItemData;
struct PartData;
struct SkinLook;

/// Registers, for every usable placeable item, a template under its resource name; returns how many.
/// The root carries a network view, an ObjectData naming the item and the tag "Props" or "Vehicle"; each
/// model part is a child with its mesh and (when solid) its collider; props and vehicles get a rigid body of
/// the item's mass; each socket is a child holding a trigger sphere of its radius on "Ignore Raycast".
int RegisterItemTemplates(engine::World& world, std::shared_ptr<const ItemDatabase> db);

/// Builds one item's object tree at the origin (what the registered template does).
engine::Object& BuildItemObject(engine::World& world, const ItemData& item);

/// The parts of a standing humanoid of that look: feet at the origin, facing +z, exactly look.height tall.
std::vector<PartData> FigureParts(const SkinLook& look);

/// Registers a standing figure per usable skin under its world-object name, for shop and menu previews.
int RegisterSkinFigures(engine::World& world, std::shared_ptr<const ItemDatabase> db);

/// The catalogue of the world (ItemDatabase::Of) with its item templates and skin figures registered.
std::shared_ptr<const ItemDatabase> InstallItemCatalogue(engine::World& world);

}  // namespace game
