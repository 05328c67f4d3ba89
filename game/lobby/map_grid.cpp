// map_grid.cpp -- the map cell shared by the creation window's grid and the single-player grid.
#include "game/lobby/map_grid.h"

#include "game/core/ui_kit.h"
#include "game/lobby/saved_maps.h"

namespace game {

// Fills and reads the widgets of map cells and saved-map rows, and empties the lists that hold
// them. The widget references are optional: filling skips one that is not set, and the getters
// then return an empty string. Title and Icon read the widgets back, so a cell filled with
// "Desert" reports "DESERT".
std::string MapCellData::Title() const {
    const engine::ui::Text* text = m_TitleText.Get();
    return text != nullptr ? text->GetText() : std::string();
}

std::string MapCellData::Icon() const {
    const engine::ui::Image* image = m_IconImage.Get();
    return image != nullptr ? image->Sprite() : std::string();
}

void MapCellData::Fill(std::int32_t id, const std::string& title, const Sprite& icon,
                       std::function<void()> onClick) {
    m_ID = id;
    if (engine::ui::Text* text = m_TitleText.Get()) {
        text->SetText(UpperCase(title));
    }
    if (engine::ui::Image* image = m_IconImage.Get()) {
        image->SetSprite(icon.name);
    }
    if (engine::ui::Button* b = button.Get()) {
        // onClick is called without a check, so the caller must pass a non-empty function.
        ui_kit::OnClick(*b, *this, [onClick = std::move(onClick)](MapCellData&) { onClick(); });
    }
}

void RemoveRows(engine::ui::RectTransform* list) {
    if (list == nullptr) {
        return;
    }
    // The children are copied first because detaching a row changes the child list this loop would
    // otherwise be walking.
    const std::vector<engine::Transform*> rows = list->GetTransform().Children();
    for (engine::Transform* row : rows) {
        row->SetParent(nullptr, false);
        row->GetObject().SetActive(false);
        list->GetWorld().Destroy(row->GetObject());
    }
}

void SavedMapRow::Show(const std::string& name, const std::string& dateText, const Sprite& icon) {
    mapName = name;
    if (engine::ui::Text* t = title.Get()) {
        t->SetText(name);
    }
    if (engine::ui::Text* d = date.Get()) {
        d->SetText(dateText);
    }
    if (engine::ui::Image* i = image.Get()) {
        i->SetSprite(icon.name);
    }
}

}  // namespace game
