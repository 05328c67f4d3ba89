// saved_map_format.h -- the saved-map object lists as text: numbers written with a decimal point, read
// under any decimal separator, and every entry checked against the catalogue before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace game {

class ItemDatabase;

/// One placed object as a saved map keeps it.
struct SavedObject {
    std::int32_t category = 0;
    std::int32_t item = 0;
    engine::Vec3 position{0.0f};
    engine::Quat rotation = engine::math::Identity;
};

/// The five object lists of one saved map, as stored under "OBJID", "OBJITEM", "OBJCAT", "OBJPOS" and
/// "OBJROT" + name.
struct SavedMapLists {
    std::string ids;
    std::string items;
    std::string categories;
    std::string positions;
    std::string rotations;
};

/// The general format with at most 7 significant digits and a decimal point whatever the device's locale:
/// fixed notation for decimal exponents -5 < e < 7, else scientific with a signed two-digit exponent
/// ("1E-05"); trailing zeros dropped. Non-finite values have no saved form (the writer never passes them).
std::string FormatSavedFloat(float value);
/// A number written by FormatSavedFloat or under any locale's general format: "." or "," as the decimal
/// separator, "-" or U+2212 as the minus sign. None when the text is not a finite float.
std::optional<float> ParseSavedFloat(std::string_view text);
/// A decimal integer (U+2212 accepted as the minus sign); none when it does not fit in 32 bits.
std::optional<std::int32_t> ParseSavedInt(std::string_view text);

/// The lists of these objects, element k of every list describing objects[k].
SavedMapLists WriteSavedObjects(const std::vector<SavedObject>& objects);

/// What reading a saved map left out, one line per skipped entry or mismatch (texts escaped).
using SavedMapProblems = std::vector<std::string>;

/// The objects of the lists, in order. An entry is kept only when it is present in all five lists, names a
/// placeable item of db, and has a finite position and a rotation of non-zero length (normalised here). A
/// position or rotation piece with too few parts reads as the origin or the identity, as older maps wrote
/// them. Whatever is left out is named in problems.
std::vector<SavedObject> ReadSavedObjects(const SavedMapLists& lists, const ItemDatabase& db,
                                          SavedMapProblems& problems);

/// Pieces of text between separators; the piece after the last separator is included (often empty).
std::vector<std::string_view> SplitPieces(std::string_view text, char separator);

}  // namespace game
