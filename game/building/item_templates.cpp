// item_templates.cpp -- building each item's object from its data, with meshes and materials made once.
#include "game/building/item_templates.h"

#include <cmath>
#include <utility>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_types.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "game/building/item_catalogue.h"
#include "game/building/item_database.h"
#include "game/building/network_prop.h"
#include "game/building/object_data.h"
#include "game/building/placement_piece.h"
#include "game/building/remove_box.h"
#include "game/building/socket.h"
#include "net/client/network_view.h"

namespace game {

namespace {

using engine::Color;
using engine::Mesh;
using engine::Object;
using engine::Vec3;
using engine::World;

// Turns catalogue data into templates from which a world can create objects. For placeable items,
// MakeBlueprint prepares the meshes, materials and collision hulls once, and the registered
// factory passes that blueprint to Build for every new object. Skins take another path:
// FigureParts works out a body from the look, and BuildFigure makes its meshes and materials
// afresh on each call. InstallItemCatalogue runs both registrations before it checks the
// catalogue, because the check is given the templates they fill in.
constexpr int RoundSegments = 20;

engine::Vertex Corner(Vec3 position, Vec3 normal) {
    engine::Vertex v;
    v.position = position;
    v.normal = normal;
    return v;
}

/// Along y, centred on the origin, base diameter 2 * radius.
std::shared_ptr<const Mesh> Cone(float radius, float height, int segments) {
    std::vector<engine::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    const float half = height * 0.5f;
    // The upward part of the side normal, for an outward part of 1. With radius 0.5 and height 1
    // it is 0.5, so the normal leans about 27 degrees up. The height must not be zero.
    const float slope = radius / height;
    for (int s = 0; s < segments; ++s) {
        // Each side face gets its own vertices so the normals stay flat per face.
        const float a0 = 2.0f * engine::math::Pi * static_cast<float>(s) / static_cast<float>(segments);
        const float a1 = 2.0f * engine::math::Pi * static_cast<float>(s + 1) / static_cast<float>(segments);
        const float am = 0.5f * (a0 + a1);
        const Vec3 n = glm::normalize(Vec3(std::cos(am), slope, std::sin(am)));
        const auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.push_back(Corner(Vec3(0.0f, half, 0.0f), n));
        // The corner at a1 comes before the one at a0 because the angle grows from x towards z,
        // which is clockwise seen from above; this order makes the triangle counter-clockwise from
        // outside, in line with its normal.
        vertices.push_back(Corner(Vec3(radius * std::cos(a1), -half, radius * std::sin(a1)), n));
        vertices.push_back(Corner(Vec3(radius * std::cos(a0), -half, radius * std::sin(a0)), n));
        indices.insert(indices.end(), {base, base + 1, base + 2});
    }
    const auto centre = static_cast<std::uint32_t>(vertices.size());
    // The base has its own centre and rim vertices, since its normal points straight down and
    // cannot be shared with the sides.
    vertices.push_back(Corner(Vec3(0.0f, -half, 0.0f), Vec3(0.0f, -1.0f, 0.0f)));
    for (int s = 0; s < segments; ++s) {
        const float a = 2.0f * engine::math::Pi * static_cast<float>(s) / static_cast<float>(segments);
        vertices.push_back(
            Corner(Vec3(radius * std::cos(a), -half, radius * std::sin(a)), Vec3(0.0f, -1.0f, 0.0f)));
    }
    for (int s = 0; s < segments; ++s) {
        const auto a = centre + 1 + static_cast<std::uint32_t>(s);
        // The modulo closes the ring: with 20 segments the last triangle joins rim vertex 19 to
        // rim vertex 0.
        const auto b = centre + 1 + static_cast<std::uint32_t>((s + 1) % segments);
        indices.insert(indices.end(), {centre, a, b});
    }
    return std::make_shared<const Mesh>(std::move(vertices), std::move(indices));
}

/// One flat face as a fan from its first corner; corners wound so that the normal points outwards.
void AddFace(std::vector<engine::Vertex>& vertices, std::vector<std::uint32_t>& indices,
             std::initializer_list<Vec3> corners) {
    const Vec3* c = corners.begin();
    // The first three corners set the normal for the whole face, so they must not lie on one line,
    // and the remaining corners must lie in their plane.
    const Vec3 n = glm::normalize(glm::cross(c[1] - c[0], c[2] - c[0]));
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (const Vec3& corner : corners) {
        vertices.push_back(Corner(corner, n));
    }
    // Four corners give the triangles 0-1-2 and 0-2-3, three corners give just 0-1-2.
    for (std::uint32_t k = 1; k + 1 < corners.size(); ++k) {
        indices.insert(indices.end(), {base, base + k, base + k + 1});
    }
}

/// A triangular prism centred on its box: base along x at the bottom, apex line on top, running along z.
std::shared_ptr<const Mesh> Wedge(Vec3 size) {
    const Vec3 h = size * 0.5f;
    std::vector<engine::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    // The suffix 0 marks the end at +z and 1 the end at -z. These are the same six corners that
    // OutlinePoints uses for the icon, so a change of shape has to be made in both places.
    const Vec3 a0(-h.x, -h.y, h.z), b0(h.x, -h.y, h.z), c0(0.0f, h.y, h.z);
    const Vec3 a1(-h.x, -h.y, -h.z), b1(h.x, -h.y, -h.z), c1(0.0f, h.y, -h.z);
    AddFace(vertices, indices, {a0, b0, c0});
    // The far end runs a, c, b where the near end runs a, b, c; the reversed order turns its
    // normal towards -z.
    AddFace(vertices, indices, {a1, c1, b1});
    AddFace(vertices, indices, {a1, b1, b0, a0});
    AddFace(vertices, indices, {b1, c1, c0, b0});
    AddFace(vertices, indices, {a0, c0, c1, a1});
    return std::make_shared<const Mesh>(std::move(vertices), std::move(indices));
}

std::shared_ptr<const Mesh> PartMesh(const PartData& p) {
    switch (p.shape) {
        case PartShape::Box:
            return Mesh::Box(p.size);
        case PartShape::Cylinder:
            // Size is a full extent, so size.x is the diameter and is halved here. Cylinders and
            // cones read x and y only, spheres x only.
            return Mesh::Cylinder(p.size.x * 0.5f, p.size.y, RoundSegments);
        case PartShape::Sphere:
            return Mesh::Sphere(p.size.x * 0.5f, RoundSegments, RoundSegments / 2 + 2);
        case PartShape::Cone:
            return Cone(p.size.x * 0.5f, p.size.y, RoundSegments);
        case PartShape::Wedge:
            return Wedge(p.size);
    }
    // Reached only for a shape value outside the cases above; such a part shows as a plain box.
    return Mesh::Box(p.size);
}

/// What every instance of one item shares: meshes, materials and hull shapes, made at registration.
struct PartBlueprint {
    PartData data;
    std::shared_ptr<const Mesh> mesh;
    // One material serves this part in every instance of the item, so changing it through the
    // blueprint's pointer is not a change to a single object.
    std::shared_ptr<engine::Material> material;
    // Null for parts that are not solid and for those that keep an exact shape; AddCollider
    // chooses the collider by this.
    std::shared_ptr<const engine::CollisionMesh> hull;
};

struct ItemBlueprint {
    std::shared_ptr<const ItemDatabase> db;  // keeps the item alive
    // Points into the database held by db, so the item must come from that same database.
    const ItemData* item = nullptr;
    std::vector<PartBlueprint> parts;
};

/// Boxes that are not turned and spheres keep their exact shapes; everything else collides as the convex hull
/// of its mesh, moved into the root's space so that every collider sits on the root object.
bool KeepsExactShape(const PartData& p) {
    // The root's box collider is given a centre and a size but no turn, so a turned box needs a
    // hull, while turning a sphere about its centre changes nothing. The comparison is exact: an
    // angle of 360 degrees counts as turned and takes the hull path.
    return p.shape == PartShape::Sphere || (p.shape == PartShape::Box && p.euler == Vec3(0.0f));
}

std::shared_ptr<const ItemBlueprint> MakeBlueprint(std::shared_ptr<const ItemDatabase> db,
                                                   const ItemData& item) {
    auto bp = std::make_shared<ItemBlueprint>();
    bp->db = std::move(db);
    bp->item = &item;
    for (const PartData& p : item.m_Parts) {
        PartBlueprint part{p, PartMesh(p), std::make_shared<engine::Material>(), nullptr};
        part.material->name = item.m_ResourceName;
        part.material->color = p.color;
        // The hull is worked out here once, not in Build, so that placing many copies of an item
        // does not repeat the work per copy.
        if (p.solid && !KeepsExactShape(p)) {
            const engine::Quat q = engine::math::Euler(p.euler);
            auto hull = std::make_shared<engine::CollisionMesh>();
            for (const engine::Vertex& v : part.mesh->Vertices()) {
                // Turn first, then move, exactly as the child transform in Build places the
                // visible mesh. If the two differed, the item would collide somewhere other than
                // where it is seen.
                hull->vertices.push_back(p.position + q * v.position);
            }
            // Turning and moving the vertices does not change their order, so the mesh's indices
            // fit the hull unchanged.
            hull->indices = part.mesh->Indices();
            part.hull = std::move(hull);
        }
        bp->parts.push_back(std::move(part));
    }
    return bp;
}

/// On the root, so that a ray or overlap that finds a collider finds the item's own object.
void AddCollider(Object& root, const PartBlueprint& part) {
    if (!part.data.solid) {
        return;
    }
    if (part.hull) {
        auto& collider = root.AddComponent<engine::MeshCollider>();
        collider.SetConvex(true);
        // No centre is set, because the hull's vertices already contain the part's position.
        collider.SetMesh(part.hull);
    } else if (part.data.shape == PartShape::Sphere) {
        auto& sphere = root.AddComponent<engine::SphereCollider>();
        sphere.SetCenter(part.data.position);
        sphere.SetRadius(part.data.size.x * 0.5f);
    } else {
        auto& box = root.AddComponent<engine::BoxCollider>();
        box.SetCenter(part.data.position);
        box.SetSize(part.data.size);
    }
}

Object& Build(World& world, const ItemBlueprint& bp) {
    const ItemData& item = *bp.item;
    Object& root = world.CreateObject(item.m_Name);
    root.SetTag(item.m_Kind == PlacementKind::Vehicle ? "Vehicle" : "Props");
    auto& view = root.AddComponent<net::NetworkView>();
    root.AddComponent<ObjectData>(item.m_Id, item.m_Category);
    root.AddComponent<PlacementPiece>(item.m_Piece);
    // The colliders sit on the root, so the remove ray's hit names the root itself.
    root.AddComponent<RemoveBox>().root = engine::ObjectRef(root);
    // The body first, so that the parts' colliders join its compound as they are enabled.
    if (item.m_Kind == PlacementKind::Prop || item.m_Kind == PlacementKind::Vehicle) {
        // Items of other kinds get no rigid body and no observed component here; they consist of
        // colliders, renderers and sockets.
        root.AddComponent<engine::Rigidbody>().SetMass(item.m_Mass);
        view.SetStreamSchema(NetworkProp::Schema());
        view.AddObserved(root.AddComponent<NetworkProp>());
    }
    for (std::size_t k = 0; k < bp.parts.size(); ++k) {
        const PartBlueprint& part = bp.parts[k];
        Object& child = world.CreateObject("Part " + std::to_string(k), &root.GetTransform());
        child.GetTransform().SetLocalPosition(part.data.position);
        child.GetTransform().SetLocalRotation(engine::math::Euler(part.data.euler));
        // The child carries the picture only. Its collider goes on the root in the next call, with
        // the part's pose applied to the collider's own data.
        child.AddComponent<engine::MeshRenderer>(part.mesh, part.material);
        AddCollider(root, part);
    }
    const auto& sockets = item.m_Piece.m_PieceSockets;
    // The position in m_PieceSockets becomes the socket's number, both in the object's name and in
    // its PieceSocket, so reordering the list in the data renumbers the sockets.
    for (std::size_t k = 0; k < sockets.size(); ++k) {
        Object& s = world.CreateObject("Socket " + std::to_string(k), &root.GetTransform());
        s.GetTransform().SetLocalPosition(sockets[k].m_LocalPosition);
        s.GetTransform().SetLocalRotation(engine::math::Euler(sockets[k].m_LocalEuler));
        s.SetLayer(engine::IgnoreRaycastLayer);
        auto& sphere = s.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(sockets[k].m_Radius);
        // As a trigger the sphere does not push bodies away, and rays that ignore triggers, such
        // as those aiming and removing items, pass through it.
        sphere.SetIsTrigger(true);
        s.AddComponent<PieceSocket>(static_cast<int>(k));
    }
    return root;
}

/// A standing humanoid built from the skin's look, feet at the origin, facing +z.
Object& BuildFigure(World& world, const ItemData& item) {
    Object& root = world.CreateObject(item.m_Name);
    // The skin is dereferenced without a test; RegisterSkinFigures lets only items with a look get
    // this far.
    const std::vector<PartData> parts = FigureParts(*item.m_Skin);
    for (std::size_t n = 0; n < parts.size(); ++n) {
        auto material = std::make_shared<engine::Material>();
        material->color = parts[n].color;
        Object& child = world.CreateObject("Part " + std::to_string(n), &root.GetTransform());
        // No rotation is set because FigureParts returns parts with zero angles. The figure has no
        // colliders, body or network view.
        child.GetTransform().SetLocalPosition(parts[n].position);
        child.AddComponent<engine::MeshRenderer>(PartMesh(parts[n]), std::move(material));
    }
    return root;
}

}  // namespace

std::shared_ptr<const engine::Mesh> ItemPartMesh(const PartData& part) {
    return PartMesh(part);
}

std::vector<PartData> FigureParts(const SkinLook& s) {
    // Heights scale with k and widths with w. A height of 1.8 gives k = 1, and 0.9 gives k = 0.5,
    // which halves every vertical measure below.
    const float k = s.height / 1.8f;
    const float w = s.build;
    const float headSize = 0.26f * k;
    // The head follows the height but not the build. At k = 1 a tall head is 0.234 wide and 0.338
    // high, the other kinds 0.26 each way.
    const Vec3 headShape = s.head == HeadShape::Square ? Vec3(headSize, headSize, headSize)
                           : s.head == HeadShape::Tall
                               ? Vec3(headSize * 0.9f, headSize * 1.3f, headSize * 0.9f)
                               : Vec3(headSize);
    const PartShape headMesh = s.head == HeadShape::Round ? PartShape::Sphere : PartShape::Box;
    // The hair cap tops the figure at exactly the skin's height.
    const float hair = 0.05f * k;
    // The cap is centred on the top of the head, so half of it rises above. At height 1.8 with a
    // square head, neck is 1.8 - 0.26 - 0.025 = 1.515, the head ends at 1.775 and the cap at 1.8.
    const float neck = s.height - headShape.y - hair * 0.5f;
    const auto part = [](PartShape shape, Vec3 size, Vec3 at, Color color) {
        // The final false makes the part not solid.
        return PartData{shape, size, at, Vec3(0.0f), color, false};
    };
    const Vec3 leg(0.14f * w, 0.8f * k, 0.14f * w);
    const Vec3 arm(0.1f * w, 0.62f * k, 0.1f * w);
    // The length of the shoe does not scale. With its centre moved 0.04 forwards it reaches from
    // -0.08 to 0.16 along z, which shows the way the figure faces.
    const Vec3 shoe(0.12f * w, 0.08f * k, 0.24f);
    // The pieces stack without gaps up to the shoulders. At k = 1 the shoes span 0 to 0.08, the
    // legs 0.08 to 0.88 and the trunk 0.88 to 1.5. Changing one height means moving the centres of
    // those above it.
    return {
        part(PartShape::Box, shoe, Vec3(-0.1f * w, 0.04f * k, 0.04f), s.shoes),
        part(PartShape::Box, shoe, Vec3(0.1f * w, 0.04f * k, 0.04f), s.shoes),
        part(PartShape::Cylinder, leg, Vec3(-0.1f * w, 0.48f * k, 0.0f), s.trousers),
        part(PartShape::Cylinder, leg, Vec3(0.1f * w, 0.48f * k, 0.0f), s.trousers),
        part(PartShape::Box, Vec3(0.4f * w, 0.62f * k, 0.22f * w), Vec3(0.0f, 1.19f * k, 0.0f), s.shirt),
        part(PartShape::Cylinder, arm, Vec3(-0.27f * w, 1.17f * k, 0.0f), s.shirt),
        part(PartShape::Cylinder, arm, Vec3(0.27f * w, 1.17f * k, 0.0f), s.shirt),
        part(headMesh, headShape, Vec3(0.0f, neck + headShape.y * 0.5f, 0.0f), s.skin),
        part(PartShape::Box, Vec3(headShape.x * 1.05f, hair, headShape.z * 1.05f),
             Vec3(0.0f, neck + headShape.y, 0.0f), s.hair),
    };
}

int RegisterItemTemplates(engine::World& world, std::shared_ptr<const ItemDatabase> db) {
    int count = 0;
    for (const ItemData* item : db->PlaceableItems()) {
        // A vehicle's own template (registered by the vehicles) wins over the plain body built from its item.
        if (world.Templates().Has(item->m_ResourceName)) {
            continue;
        }
        std::shared_ptr<const ItemBlueprint> bp = MakeBlueprint(db, *item);
        world.Templates().Register(item->m_ResourceName, [bp](World& w) -> Object& { return Build(w, *bp); });
        ++count;
    }
    return count;
}

int RegisterSkinFigures(engine::World& world, std::shared_ptr<const ItemDatabase> db) {
    // A catalogue without a skin category is not an error; it simply yields no figures.
    const ItemCategory* skins = db->FindCategory(ItemDatabase::SkinCategory);
    if (skins == nullptr) {
        return 0;
    }
    int count = 0;
    for (const ItemData& item : skins->m_Items) {
        if (item.m_Refused || !item.m_Skin || item.m_WorldObject.empty()) {
            continue;
        }
        const ItemData* skin = &item;
        // The factory never reads db; it captures it to keep the item behind the raw skin pointer
        // alive.
        world.Templates().Register(item.m_WorldObject,
                                   [db, skin](World& w) -> Object& { return BuildFigure(w, *skin); });
        ++count;
    }
    return count;
}

std::shared_ptr<const ItemDatabase> InstallItemCatalogue(engine::World& world) {
    std::shared_ptr<const ItemDatabase> db = ItemDatabase::Of(world);
    struct Installed {
        bool done = false;
    };
    // The room and the shop both need the catalogue; the first to ask installs it.
    if (std::exchange(world.ClassState<Installed>().done, true)) {
        return db;
    }
    RegisterItemTemplates(world, db);
    RegisterSkinFigures(world, db);
    // Every usable item now has its template; the load has already reported the rest.
    for (const CatalogueProblem& p : CheckCatalogue(*db, &world.Templates())) {
        if (p.fault == CatalogueFault::NotRegistered) {
            world.GetLog().Error("{}", p.ToString());
        }
    }
    return db;
}

}  // namespace game
