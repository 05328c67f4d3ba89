// saved_map_format.cpp -- writing and reading the saved-map object lists.
#include "game/building/saved_map_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "game/building/item_database.h"
#include "net/protocol/room_model.h"

namespace game {

namespace {

// Three bytes in UTF-8, so it is matched as a string and not as one char.
constexpr std::string_view UnicodeMinus = "\xE2\x88\x92";  // U+2212

/// The text with a plain minus and a decimal point, so one reader serves every locale's writing.
std::string Canonical(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Near the end of the text substr returns fewer bytes, which simply do not match.
        if (text.substr(i, UnicodeMinus.size()) == UnicodeMinus) {
            out.push_back('-');
            // Skips two bytes here and the third through the loop's own step, so a text of U+2212
            // followed by "1,5" becomes "-1.5".
            i += UnicodeMinus.size() - 1;
        } else if (text[i] == ',') {
            out.push_back('.');
        } else {
            out.push_back(text[i]);
        }
    }
    // from_chars takes no leading plus sign.
    if (!out.empty() && out.front() == '+') {
        // Only the leading sign goes; the plus in "1E+10" stays, as from_chars accepts it in an
        // exponent.
        out.erase(0, 1);
    }
    return out;
}

std::string Escaped(std::string_view text) {
    return net::EscapeForLog(text);
}

}  // namespace

// Seven digits do not always restore the exact float, so a saved position may come back very
// slightly changed. 1234567 is written in full, while 12345678 becomes "1.234568E+07".
std::string FormatSavedFloat(float value) {
    // to_chars' general format with precision 7 switches to scientific exactly outside -5 < e < 7 and drops
    // trailing zeros; only the exponent's letter differs from the stored form.
    char buffer[32];
    // The longest output, such as "-1.234567e-38", has 13 characters, so the buffer cannot run out
    // and the error code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        }
    }
    // Negative zero is stored like plain zero.
    if (text == "-0") {
        text = "0";
    }
    return text;
}

std::optional<float> ParseSavedFloat(std::string_view text) {
    const std::string canonical = Canonical(text);
    if (canonical.empty()) {
        return std::nullopt;
    }
    float value = 0.0f;
    const char* end = canonical.data() + canonical.size();
    const auto result = std::from_chars(canonical.data(), end, value, std::chars_format::general);
    // Requiring the whole text to be consumed rejects "1.5x" and also "1.234,5", which turns into
    // "1.234.5". The finite check is needed because from_chars accepts "inf" and "nan".
    if (result.ec != std::errc{} || result.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Canonical turns a comma into a point here too, so "1,5" stops at the point and is refused rather
// than read as 1.
std::optional<std::int32_t> ParseSavedInt(std::string_view text) {
    const std::string canonical = Canonical(text);
    std::int32_t value = 0;
    const char* end = canonical.data() + canonical.size();
    const auto result = std::from_chars(canonical.data(), end, value);
    if (canonical.empty() || result.ec != std::errc{} || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The pieces are views into text, which must outlive them. Empty text gives one empty piece, and
// "a/b/" gives "a", "b" and an empty one.
std::vector<std::string_view> SplitPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// An object at (1, 2.5, 0) without rotation, first in the vector, adds "0/" to the ids, "1/2.5/0|"
// to the positions and "0/0/0/1|" to the rotations. The ids are only running numbers; no objects
// give five empty strings.
SavedMapLists WriteSavedObjects(const std::vector<SavedObject>& objects) {
    SavedMapLists lists;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const SavedObject& o = objects[k];
        lists.ids += std::to_string(k) + "/";
        lists.items += std::to_string(o.item) + "/";
        lists.categories += std::to_string(o.category) + "/";
        lists.positions += FormatSavedFloat(o.position.x) + "/" + FormatSavedFloat(o.position.y) + "/" +
                           FormatSavedFloat(o.position.z) + "|";
        // Stored as x, y, z, w, although the Quat constructor used by the reader takes w first.
        lists.rotations += FormatSavedFloat(o.rotation.x) + "/" + FormatSavedFloat(o.rotation.y) + "/" +
                           FormatSavedFloat(o.rotation.z) + "/" + FormatSavedFloat(o.rotation.w) + "|";
    }
    return lists;
}

namespace {

/// Parts 0..n-1 of piece as floats; none when one of them is not a finite number.
std::optional<std::vector<float>> Floats(const std::vector<std::string_view>& parts, std::size_t n) {
    // parts is indexed without a size check, so callers make sure it holds at least n pieces.
    std::vector<float> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<float> v = ParseSavedFloat(parts[i]);
        if (!v) {
            return std::nullopt;
        }
        out.push_back(*v);
    }
    return out;
}

}  // namespace

// Entries are matched by their place in the five lists. A bad one is reported and skipped without
// stopping the rest, so the result can be shorter than the lists.
std::vector<SavedObject> ReadSavedObjects(const SavedMapLists& lists, const ItemDatabase& db,
                                          SavedMapProblems& problems) {
    std::vector<SavedObject> objects;
    // Empty ids mean no objects, whatever the other lists contain, and this is not reported as a
    // problem.
    if (lists.ids.empty()) {
        return objects;
    }
    // Every list ends with its separator, so its last piece is the empty one after it.
    auto entries = [](std::string_view text, char separator) {
        std::vector<std::string_view> pieces = SplitPieces(text, separator);
        // Drops one empty piece at most, so "0/1/" and "0/1" both give two entries, while an empty
        // entry in the middle keeps its place and the lists stay aligned.
        if (!pieces.empty() && pieces.back().empty()) {
            pieces.pop_back();
        }
        return pieces;
    };
    const auto ids = entries(lists.ids, '/');
    const auto items = entries(lists.items, '/');
    const auto categories = entries(lists.categories, '/');
    const auto positions = entries(lists.positions, '|');
    const auto rotations = entries(lists.rotations, '|');
    const std::size_t common =
        std::min({ids.size(), items.size(), categories.size(), positions.size(), rotations.size()});
    const std::size_t longest =
        std::max({ids.size(), items.size(), categories.size(), positions.size(), rotations.size()});
    // With 3 ids but 2 items, entries 0 and 1 are still read and a single line reports the
    // mismatch.
    if (common != longest) {
        problems.push_back("the object lists differ in length (" + std::to_string(ids.size()) + ", " +
                           std::to_string(items.size()) + ", " + std::to_string(categories.size()) + ", " +
                           std::to_string(positions.size()) + ", " + std::to_string(rotations.size()) +
                           "); entries past " + std::to_string(common) + " skipped");
    }
    for (std::size_t k = 0; k < common; ++k) {
        // An empty id marks an absent entry and is passed over without a problem line.
        if (ids[k].empty()) {
            continue;
        }
        const std::string where = "entry " + std::to_string(k) + ": ";
        const std::optional<std::int32_t> item = ParseSavedInt(items[k]);
        const std::optional<std::int32_t> category = ParseSavedInt(categories[k]);
        // The order matters: both numbers are known to exist before they are dereferenced for the
        // lookup.
        if (!item || !category || db.FindPlaceable(*category, *item) == nullptr) {
            problems.push_back(where + "no placeable item (" + Escaped(categories[k]) + ", " +
                               Escaped(items[k]) + ")");
            continue;
        }
        SavedObject o;
        o.category = *category;
        o.item = *item;
        const auto pos = SplitPieces(positions[k], '/');
        // Parts beyond the third are ignored. With fewer, o keeps the default from SavedObject,
        // but three parts with an unreadable number cost the whole entry.
        if (pos.size() >= 3) {
            const auto v = Floats(pos, 3);
            if (!v) {
                problems.push_back(where + "position is not finite: " + Escaped(positions[k]));
                continue;
            }
            o.position = {(*v)[0], (*v)[1], (*v)[2]};
        }
        const auto rot = SplitPieces(rotations[k], '/');
        if (rot.size() >= 4) {
            const auto v = Floats(rot, 4);
            // Reorders the stored x, y, z, w into the constructor's w, x, y, z.
            const engine::Quat q = v ? engine::Quat((*v)[3], (*v)[0], (*v)[1], (*v)[2]) : engine::Quat{};
            const float length = v ? std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) : 0.0f;
            // Finite parts can still overflow when squared, for example 1e30, so the length is
            // tested as well. The lower limit keeps the division below away from zero.
            if (!v || !std::isfinite(length) || length < 1e-6f) {
                problems.push_back(where + "rotation is not a finite turn: " + Escaped(rotations[k]));
                continue;
            }
            // A stored "0/0/0/2" has length 2 and becomes the identity with w = 1.
            o.rotation = engine::Quat(q.w / length, q.x / length, q.y / length, q.z / length);
        }
        objects.push_back(o);
    }
    return objects;
}

}  // namespace game
