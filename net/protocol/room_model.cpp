// room_model.cpp -- the shared room model and the property rule.
#include "net/protocol/room_model.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include <algorithm>
#include <cstdio>

namespace net {

// Small changes go through the table's own Erase and Set; larger ones build a key index, mark
// removals, then compact once. Changes apply in list order, so for a repeated key the last one
// decides.
void ApplyPropertyChanges(TextTable& table, const TextTable& changes) {
    constexpr std::size_t LinearBelow = 8;  // a look-up table costs more than a few scans
    if (changes.entries.size() < LinearBelow) {
        for (const auto& e : changes.entries) {
            if (e.value.IsNull()) {
                table.Erase(e.key);
            } else {
                table.Set(e.key, e.value);
            }
        }
        return;
    }
    // One pass with an index, so a large change costs linear time rather than a scan per key. Reserving
    // first keeps the keys in place while the index points at them.
    auto& entries = table.entries;
    // The index holds string_views into these entries. A reallocation during push_back would move
    // short keys stored inside their strings and leave those views dangling, so there must be room
    // for every change to append.
    entries.reserve(entries.size() + changes.entries.size());
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(entries.size() + changes.entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        index.emplace(entries[i].key, i);
    }
    // One flag per slot that could exist after all appends, so appended entries can be marked too.
    std::vector<bool> erased(entries.size() + changes.entries.size(), false);
    for (const auto& e : changes.entries) {
        auto it = index.find(e.key);
        if (e.value.IsNull()) {
            if (it != index.end()) {
                erased[it->second] = true;
                // Once the key is forgotten, a later set of it appends a new entry instead of
                // writing to the slot marked for removal. With entries a, b, removing a and then
                // setting it again yields b, a.
                index.erase(it);
            }
        } else if (it != index.end()) {
            entries[it->second].value = e.value;
        } else {
            entries.push_back(TextEntry{e.key, e.value});
            index.emplace(entries.back().key, entries.size() - 1);
        }
    }
    // Survivors slide down in order. This moves the keys the index views, so the index must not be
    // used from here on.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!erased[i]) {
            // Skips moving an entry onto itself, which could lose its contents.
            if (kept != i) {
                entries[kept] = std::move(entries[i]);
            }
            ++kept;
        }
    }
    entries.resize(kept);
}

std::size_t EncodedSize(const TextTable& table) {
    MeasureStream m;
    // The serializer also serves reading, so it takes a mutable table; for MeasureStream its
    // resizing branches are compiled out. An empty table measures one byte, its zero count.
    SerializeTable(m, const_cast<TextTable&>(table), ValueLimits::MaxCount);
    return m.Size();
}

std::size_t EncodedSize(const ValueArray& values) {
    MeasureStream m;
    SerializeArray(m, const_cast<ValueArray&>(values), ValueLimits::MaxCount);
    return m.Size();
}

std::uint32_t MethodTable::Find(std::string_view name) const {
    auto it = m_ids.find(std::string(name));
    return it == m_ids.end() ? 0 : it->second;
}

// The pointer refers into m_names, so a later Assign, Record or Clear can invalidate it.
const std::string* MethodTable::Name(std::uint32_t id) const {
    if (id == 0 || id > m_names.size()) {
        return nullptr;
    }
    return &m_names[id - 1];
}

std::uint32_t MethodTable::Assign(std::string_view name, std::size_t limit) {
    // Looked up before the limits, so a known name keeps its id even when the table is full.
    if (const std::uint32_t id = Find(name); id != 0) {
        return id;
    }
    if (m_names.size() >= limit || m_names.size() >= MaxMethodId || name.empty()) {
        return 0;
    }
    m_names.emplace_back(name);
    // The size after the append is the id: the first name gets 1, which leaves 0 free to mean
    // none.
    const auto id = static_cast<std::uint32_t>(m_names.size());
    m_ids.emplace(m_names.back(), id);
    return id;
}

bool MethodTable::Record(std::uint32_t id, std::string_view name) {
    if (id == 0 || name.empty()) {
        return false;
    }
    // Repeating an identical announcement succeeds and changes nothing.
    if (const std::string* known = Name(id)) {
        return *known == name;
    }
    // With three names held, only id 4 with a new name is accepted; a gap would break the id - 1
    // indexing.
    if (Find(name) != 0 || id != m_names.size() + 1) {
        return false;  // the server hands ids out in order, each name once
    }
    m_names.emplace_back(name);
    m_ids.emplace(m_names.back(), id);
    return true;
}

void MethodTable::Clear() {
    m_names.clear();
    m_ids.clear();
}

const Player* RoomModel::FindPlayer(std::int32_t actor) const {
    // The binary search relies on players being sorted by actor, which AddPlayer maintains. The
    // returned pointer lasts only until the vector changes.
    auto it = std::lower_bound(players.begin(), players.end(), actor,
                               [](const Player& p, std::int32_t a) { return p.actor < a; });
    return it != players.end() && it->actor == actor ? &*it : nullptr;
}

Player* RoomModel::FindPlayer(std::int32_t actor) {
    return const_cast<Player*>(static_cast<const RoomModel*>(this)->FindPlayer(actor));
}

void RoomModel::AddPlayer(Player player) {
    // Finds either the player to replace or the place that keeps the order: with actors 1, 3 and
    // 7, actor 5 goes before 7.
    auto it = std::lower_bound(players.begin(), players.end(), player.actor,
                               [](const Player& p, std::int32_t a) { return p.actor < a; });
    if (it != players.end() && it->actor == player.actor) {
        *it = std::move(player);
    } else {
        players.insert(it, std::move(player));
    }
}

// Leaves masterActor and the views alone; Controller gives the master any view whose owner is no
// longer listed.
bool RoomModel::RemovePlayer(std::int32_t actor) {
    return std::erase_if(players, [actor](const Player& p) { return p.actor == actor; }) != 0;
}

const ViewInfo* RoomModel::FindView(std::uint32_t viewId) const {
    auto it = views.find(viewId);
    return it == views.end() ? nullptr : &it->second;
}

ViewInfo* RoomModel::FindView(std::uint32_t viewId) {
    auto it = views.find(viewId);
    return it == views.end() ? nullptr : &it->second;
}

std::int32_t RoomModel::Controller(std::uint32_t viewId) const {
    const ViewInfo* view = FindView(viewId);
    if (view == nullptr) {
        return masterActor;
    }
    return ViewController(view->owner, FindPlayer(view->owner) != nullptr, masterActor);
}

void RoomModel::Clear() {
    // Restores the defaults, which are not all zero: level returns to -1 and the room to open and
    // visible.
    info = RoomInfo{};
    masterActor = 0;
    players.clear();
    views.clear();
    methods.Clear();
}

namespace {

// Code points a log viewer acts on instead of showing: C1 controls (U+009B starts a terminal escape
// sequence), the marks that turn the text's direction, and the line and paragraph separators. Returns the
// code point of the UTF-8 sequence at text[i] and its length, or 0 for any other.
char32_t HiddenCodePoint(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const std::size_t left = text.size() - i;
    if (left >= 2 && byte(0) == 0xc2 && byte(1) >= 0x80 && byte(1) <= 0x9f) {
        length = 2;
        // For lead byte 0xc2 the second byte equals the code point, so no decoding is needed.
        return byte(1);  // U+0080..U+009F
    }
    if (left >= 2 && byte(0) == 0xd8 && byte(1) == 0x9c) {
        length = 2;
        return 0x061c;  // Arabic letter mark
    }
    if (left >= 3 && byte(0) == 0xe2 && (byte(1) == 0x80 || byte(1) == 0x81) && (byte(2) & 0xc0) == 0x80) {
        // Decodes the three-byte form: e2 80 ae gives 0x2000 + 0 + 0x2e = U+202E, and e2 81 a6
        // gives 0x2000 + 0x40 + 0x26 = U+2066.
        const char32_t cp = 0x2000 + ((byte(1) & 0x3fu) << 6) + (byte(2) & 0x3fu);
        if (cp == 0x200e || cp == 0x200f || (cp >= 0x2028 && cp <= 0x202e) ||
            (cp >= 0x2066 && cp <= 0x2069)) {
            length = 3;
            return cp;
        }
    }
    return 0;
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        std::size_t length = 0;
        // Escaping the backslash itself keeps a typed backslash and n distinct from a real newline
        // in the output.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (const char32_t cp = c >= 0x80 ? HiddenCodePoint(text, i, length) : 0; cp != 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\u{%04x}", static_cast<unsigned>(cp));
            out += hex;
            // The loop's own increment steps over the last byte of the sequence.
            i += length - 1;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace net
