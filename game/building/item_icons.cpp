// item_icons.cpp -- front-view silhouettes of items: each part's outline filled in its colour, far parts
// first.
#include "game/building/item_icons.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/ui/ui_system.h"
#include "game/building/item_database.h"
#include "game/building/item_templates.h"

namespace game {

namespace {

using engine::Vec2;
using engine::Vec3;

// Square RGBA8 picture stored row by row from the top. rgba must already hold size * size * 4
// bytes, because Put only writes into it and never grows it.
struct Canvas {
    int size;
    std::vector<std::uint8_t> rgba;

    void Put(int x, int y, engine::Color c) {
        if (x < 0 || y < 0 || x >= size || y >= size) {
            return;
        }
        // Four bytes per pixel: with size 64, pixel (3, 2) starts at (2 * 64 + 3) * 4 = 524.
        const auto at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
        // Clamping first keeps colours outside 0..1 from wrapping in the byte; adding 0.5 rounds,
        // so 0.5 becomes 128.
        const auto channel = [](float v) {
            return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        rgba[at] = channel(c.r);
        rgba[at + 1] = channel(c.g);
        rgba[at + 2] = channel(c.b);
        // The colour's own alpha is ignored: a drawn pixel is opaque, and one never drawn keeps
        // the zero it was created with.
        rgba[at + 3] = 255;
    }
};

constexpr int RingPoints = 16;

/// Points whose convex hull is the part's shape, in the item's space.
std::vector<Vec3> OutlinePoints(const PartData& p) {
    const Vec3 h = p.size * 0.5f;
    std::vector<Vec3> local;
    const auto ring = [&](float y, float radius) {
        for (int k = 0; k < RingPoints; ++k) {
            const float a = 2.0f * engine::math::Pi * static_cast<float>(k) / static_cast<float>(RingPoints);
            local.emplace_back(radius * std::cos(a), y, radius * std::sin(a));
        }
    };
    switch (p.shape) {
        case PartShape::Box:
            // The three low bits of k choose the signs, so k = 5 gives (+x, -y, +z) and the eight
            // values give the eight corners.
            for (int k = 0; k < 8; ++k) {
                local.emplace_back((k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? h.z : -h.z);
            }
            break;
        case PartShape::Cylinder:
            ring(-h.y, h.x);
            ring(h.y, h.x);
            break;
        case PartShape::Cone:
            ring(-h.y, h.x);
            local.emplace_back(0.0f, h.y, 0.0f);
            break;
        case PartShape::Wedge:
            for (float z : {-h.z, h.z}) {
                local.emplace_back(-h.x, -h.y, z);
                local.emplace_back(h.x, -h.y, z);
                local.emplace_back(0.0f, h.y, z);
            }
            break;
        case PartShape::Sphere:
            // Three great circles bound the sphere's outline closely enough for an icon.
            for (int k = 0; k < RingPoints; ++k) {
                const float a =
                    2.0f * engine::math::Pi * static_cast<float>(k) / static_cast<float>(RingPoints);
                // Only size.x sets the radius, as it does for the sphere's mesh in the item
                // templates.
                local.emplace_back(h.x * std::cos(a), h.x * std::sin(a), 0.0f);
                local.emplace_back(h.x * std::cos(a), 0.0f, h.x * std::sin(a));
                local.emplace_back(0.0f, h.x * std::cos(a), h.x * std::sin(a));
            }
            break;
    }
    const engine::Quat q = engine::math::Euler(p.euler);
    for (Vec3& v : local) {
        // Turn about the part's own centre first, then move; the other order would swing the part
        // around the item's origin.
        v = p.position + q * v;
    }
    return local;
}

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a.
float Cross(Vec2 o, Vec2 a, Vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

/// Counter-clockwise hull (monotone chain).
std::vector<Vec2> Hull(std::vector<Vec2> pts) {
    // The chain below relies on this order by x, then y; unsorted points would give a wrong hull.
    std::sort(pts.begin(), pts.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3) {
        return pts;
    }
    std::vector<Vec2> hull(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // Using <= also drops points on a straight edge and repeated points, so only true corners
        // stay.
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f) {
            --k;
        }
        hull[k++] = pts[i];
    }
    // The way back starts at the last point but one, as the last already ends the first chain. t
    // keeps the loop from popping points of that chain.
    for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0.0f) {
            --k;
        }
        hull[k++] = pts[i - 1];
    }
    // The way back ends on the starting point again, so the last entry is a duplicate and is cut
    // off.
    hull.resize(k - 1);
    return hull;
}

/// Signed distance inside the convex polygon (positive inside), in pixels.
float Inside(const std::vector<Vec2>& hull, Vec2 at) {
    if (hull.size() < 3) {
        // Points that all fall on one line leave no area. The value -1 lies below DrawItemIcon's
        // outline limit, so such a part draws nothing.
        return -1.0f;
    }
    float inside = 1e30f;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Vec2 a = hull[i];
        const Vec2 b = hull[(i + 1) % hull.size()];
        const float len = glm::length(b - a);
        if (len > 1e-6f) {
            // Cross over the edge's length is the distance to that edge's line, and the smallest
            // one decides. In a 10 by 10 square the point (3, 5) gives 3, and (-2, 5) gives -2.
            inside = std::min(inside, Cross(a, b, at) / len);
        }
    }
    return inside;
}

}  // namespace

std::shared_ptr<const engine::Texture> DrawItemIcon(const ItemData& item, int pixels) {
    // A skin is drawn as its figure even if the item also lists parts.
    const std::vector<PartData> parts = item.m_Skin ? FigureParts(*item.m_Skin) : item.m_Parts;
    if (parts.empty() || pixels < 4) {
        return nullptr;
    }
    // Seen from the front, a little from the right and above, so floors and planks still show a face.
    const engine::Quat view = glm::inverse(engine::math::Euler(25.0f, 200.0f, 0.0f));
    struct Shape {
        std::vector<Vec2> points;
        float depth;
        engine::Color color;
    };
    std::vector<Shape> shapes;
    Vec2 lo(1e30f);
    Vec2 hi(-1e30f);
    for (const PartData& p : parts) {
        // One depth per part, taken at its centre, orders whole parts; parts that pass through
        // each other are not split.
        Shape shape{{}, (view * p.position).z, p.color};
        for (const Vec3& v : OutlinePoints(p)) {
            const Vec3 c = view * v;
            // Icon rows run downwards.
            shape.points.emplace_back(c.x, -c.y);
            // The bounds run over all parts, so a single scale and offset keep their proportions
            // and places.
            lo = glm::min(lo, shape.points.back());
            hi = glm::max(hi, shape.points.back());
        }
        shapes.push_back(std::move(shape));
    }
    // Far parts first; the view looks along its +z.
    std::stable_sort(shapes.begin(), shapes.end(),
                     [](const Shape& a, const Shape& b) { return a.depth > b.depth; });
    const float size = static_cast<float>(pixels);
    const float margin = 0.08f * size;
    // For 64 pixels the margin is 5.12 and 53.76 remain, so an item 2 wide and 1 high gets 26.88
    // pixels per unit. The 1e-6 prevents a division by zero.
    const float scale = (size - 2.0f * margin) / std::max({hi.x - lo.x, hi.y - lo.y, 1e-6f});
    const Vec2 offset = Vec2(size * 0.5f) - (lo + hi) * 0.5f * scale;
    Canvas canvas{pixels, std::vector<std::uint8_t>(static_cast<std::size_t>(pixels) * pixels * 4, 0)};
    for (Shape& shape : shapes) {
        for (Vec2& v : shape.points) {
            v = v * scale + offset;
        }
        // The hull is built after the flip of y, so its winding is what Inside expects.
        const std::vector<Vec2> hull = Hull(shape.points);
        const engine::Color edge{shape.color.r * 0.6f, shape.color.g * 0.6f, shape.color.b * 0.6f, 1.0f};
        for (int y = 0; y < pixels; ++y) {
            for (int x = 0; x < pixels; ++x) {
                // A part thinner than a pixel still shows as its outline.
                const float d =
                    Inside(hull, Vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
                // The fill starts one pixel inside the hull; the darker outline covers the band
                // from there to half a pixel outside.
                if (d >= 1.0f) {
                    canvas.Put(x, y, shape.color);
                } else if (d >= -0.5f) {
                    canvas.Put(x, y, edge);
                }
            }
        }
    }
    return std::make_shared<const engine::Texture>(pixels, pixels, std::move(canvas.rgba));
}

namespace {
/// The renderer only remembers textures weakly: the icons live as long as the world.
struct WorldIcons {
    // std::less<> lets FindItemIcon search with a string_view without building a string.
    std::map<std::string, std::shared_ptr<const engine::Texture>, std::less<>> textures;
};
}  // namespace

std::shared_ptr<const engine::Texture> FindItemIcon(engine::World& world, std::string_view iconName) {
    const WorldIcons& icons = world.ClassState<WorldIcons>();
    const auto it = icons.textures.find(iconName);
    return it == icons.textures.end() ? nullptr : it->second;
}

int RegisterItemIcons(engine::World& world, const ItemDatabase& db) {
    engine::ui::UiSystem& ui = engine::ui::GetUi(world);
    WorldIcons& icons = world.ClassState<WorldIcons>();
    engine::Renderer* renderer = engine::Renderer::Of(world);
    int count = 0;
    for (const ItemCategory& c : db.Categories()) {
        for (const ItemData& item : c.Items()) {
            if (item.m_Refused) {
                continue;
            }
            // Each room entry registers again; a picture already drawn in this world is reused.
            std::shared_ptr<const engine::Texture>& icon = icons.textures[item.Icon()];
            // The lookup above inserts an empty entry for a new name. Items that share an icon
            // name share the first picture drawn.
            if (!icon) {
                icon = DrawItemIcon(item);
            }
            if (!icon) {
                // Takes the empty entry out again. The reference icon is dead from here on, so the
                // loop must move on at once.
                icons.textures.erase(item.Icon());
                continue;
            }
            // Without a renderer the name is still registered, with handle 0, and still counted.
            ui.RegisterSprite(item.Icon(), renderer != nullptr ? renderer->TextureHandle(icon) : 0);
            ++count;
        }
    }
    return count;
}

}  // namespace game
