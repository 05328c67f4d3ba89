// map_grid.h -- the map grid and saved-map rows shared by the room creation window and the single-player
// panel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "game/maps/map_database.h"

namespace game {

/// One cell of a map grid: the map's id, icon and upper-cased title, and the button that chooses it.
class MapCellData : public engine::Component {
public:
    std::int32_t m_ID = 0;
    engine::Ref<engine::ui::Image> m_IconImage;
    engine::Ref<engine::ui::Text> m_TitleText;
    engine::Ref<engine::ui::Button> button;

    std::int32_t Id() const { return m_ID; }
    std::string Title() const;
    std::string Icon() const;

protected:
    /// Shows the map and makes a click call onClick (while this cell exists).
    void Fill(std::int32_t id, const std::string& title, const Sprite& icon, std::function<void()> onClick);
};

/// One row of a saved-map list: the saved name, its date and the icon of the map it was saved on.
class SavedMapRow : public engine::Component {
public:
    engine::Ref<engine::ui::Image> image;
    engine::Ref<engine::ui::Text> title;
    engine::Ref<engine::ui::Text> date;
    std::string mapName;

protected:
    void Show(const std::string& name, const std::string& dateText, const Sprite& icon);
};

/// Destroys every row of a list (at once out of the tree, so a list redrawn in the same frame starts empty).
void RemoveRows(engine::ui::RectTransform* list);

/// Height of one row of three map cells.
constexpr float MapGridRowHeight = 144.0f;

/// Makes one cell per catalogue map from the cell template under parent, named "Map <id>", gives each its
/// map through Cell::SetData(owner, id, title, icon), sizes parent for rows of three and returns each cell's
/// button (none where a cell could not be made).
template <class Cell, class Owner>
std::vector<engine::Ref<engine::ui::Button>> BuildMapGrid(Owner& owner, const MapDatabase& maps,
                                                          const std::string& cellTemplate,
                                                          engine::ui::RectTransform& parent) {
    engine::World& world = owner.GetWorld();
    std::vector<engine::Ref<engine::ui::Button>> buttons(maps.m_Maps.size());
    for (std::size_t i = 0; i < maps.m_Maps.size(); ++i) {
        const MapData& map = maps.m_Maps[i];
        engine::Object* cell = world.Instantiate(cellTemplate, parent.GetTransform().Position(),
                                                 parent.GetTransform().Rotation());
        if (cell == nullptr) {
            continue;
        }
        cell->GetTransform().SetParent(&parent.GetTransform(), false);
        cell->SetName("Map " + std::to_string(map.m_Id));
        if (Cell* data = cell->GetComponent<Cell>()) {
            buttons[i] = data->button;
            data->SetData(owner, map.m_Id, map.m_MapTitle, map.m_MapIcon);
        }
    }
    const int count = static_cast<int>(maps.m_Maps.size());
    parent.SetHeight(static_cast<float>((count - 1) / 3 + 1) * MapGridRowHeight);
    return buttons;
}

}  // namespace game
