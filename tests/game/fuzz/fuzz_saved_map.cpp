// fuzz_saved_map.cpp -- any five texts as a saved map's object lists: only placeable items with finite
// positions and unit rotations come out, and what comes out is written and read back to the same objects.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "game/building/item_catalogue.h"
#include "game/building/saved_map_format.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

const game::ItemDatabase& Catalogue() {
    static const std::shared_ptr<const game::ItemDatabase> db =
        game::LoadCatalogue(game::BuiltInCatalogueJson()).database;
    return *db;
}

bool Near(float a, float b) {
    return std::abs(a - b) <= 1e-5f * std::max(1.0f, std::max(std::abs(a), std::abs(b)));
}

void CheckValid(const std::vector<game::SavedObject>& objects) {
    for (const game::SavedObject& o : objects) {
        Check(Catalogue().FindPlaceable(o.category, o.item) != nullptr);
        Check(std::isfinite(o.position.x) && std::isfinite(o.position.y) && std::isfinite(o.position.z));
        const engine::Quat& q = o.rotation;
        Check(std::abs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) < 1e-4f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input holds the five lists in order, separated by newlines.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parts = game::SplitPieces(text, '\n');
    game::SavedMapLists lists;
    std::string* fields[] = {&lists.ids, &lists.items, &lists.categories, &lists.positions, &lists.rotations};
    for (std::size_t i = 0; i < parts.size() && i < 5; ++i) {
        *fields[i] = std::string(parts[i]);
    }
    game::SavedMapProblems problems;
    const auto objects = game::ReadSavedObjects(lists, Catalogue(), problems);
    CheckValid(objects);

    const game::SavedMapLists written = game::WriteSavedObjects(objects);
    game::SavedMapProblems again;
    const auto back = game::ReadSavedObjects(written, Catalogue(), again);
    Check(again.empty());
    Check(back.size() == objects.size());
    for (std::size_t k = 0; k < back.size(); ++k) {
        Check(back[k].category == objects[k].category && back[k].item == objects[k].item);
        for (int c = 0; c < 3; ++c) {
            Check(Near(back[k].position[c], objects[k].position[c]));
        }
        for (int c = 0; c < 4; ++c) {
            Check(Near(back[k].rotation[c], objects[k].rotation[c]));
        }
    }

    // A single number: what parses is finite and travels through the saved form.
    if (const auto f = game::ParseSavedFloat(text)) {
        Check(std::isfinite(*f));
        const auto round = game::ParseSavedFloat(game::FormatSavedFloat(*f));
        Check(round && Near(*round, *f));
    }
    return 0;
}
