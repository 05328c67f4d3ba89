// map_database.cpp -- the catalogue from the map content, with icons drawn from each map's terrain.
#include "game/maps/map_database.h"

#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "game/maps/map_content.h"

namespace game {

// Turns parsed map descriptions into the list that menus read. FromContent draws an icon for each
// map and then runs Validate, which makes ids follow list position; RegisterMapIcons later
// publishes the icons to one world's UI.
void MapDatabase::Validate() {
    for (std::size_t i = 0; i < m_Maps.size(); ++i) {
        m_Maps[i].m_Id = static_cast<int>(i) + 1;
    }
}

const MapData* MapDatabase::At(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &m_Maps[static_cast<std::size_t>(index)];
}

std::shared_ptr<const MapDatabase> MapDatabase::FromContent(const MapContent& content) {
    auto db = std::make_shared<MapDatabase>();
    for (const MapDesc& m : content.maps) {
        // The sprite name is the key that screens use to find the picture, for example
        // "Maps/GrassIsland".
        db->m_Maps.push_back(MapData{m.title, Sprite{"Maps/" + m.scene, m.DrawIcon()}, m.id});
    }
    db->Validate();
    return db;
}

std::shared_ptr<const MapDatabase> MapDatabase::BuiltIn() {
    // Shared immutable asset: every world reads the same catalogue.
    static const std::shared_ptr<const MapDatabase> db = FromContent(MapContent::BuiltIn());
    return db;
}

void RegisterMapIcons(engine::World& world, const MapDatabase& db) {
    engine::ui::UiSystem& ui = engine::ui::GetUi(world);
    engine::Renderer* renderer = engine::Renderer::Of(world);
    for (const MapData& map : db.m_Maps) {
        // Without a renderer or a texture the name is still registered, with handle 0, so the UI
        // table has an entry for each map either way.
        const engine::ui::TextureId handle =
            renderer != nullptr && map.m_MapIcon.texture ? renderer->TextureHandle(map.m_MapIcon.texture) : 0;
        ui.RegisterSprite(map.m_MapIcon.name, handle);
    }
}

}  // namespace game
