// prefs.cpp -- JSON file with typed values; a corrupt file is moved aside, never silently overwritten.
#include "engine/core/prefs.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>

#include "engine/core/log.h"

namespace engine {

using nlohmann::json;

// Keeps typed preferences in memory and mirrors them to one JSON file. Getters and setters first
// go through Load, which reads the file at most once; setters then change only the map and mark it
// dirty, and nothing reaches the disk until Save. The constructor does no file access, and a null
// log just silences the messages.
Prefs::Prefs(std::filesystem::path file, Log* log) : m_file(std::move(file)), m_log(log) {}

void Prefs::Load() const {
    if (m_loaded) {
        return;
    }
    // Set before any exit, so a missing or corrupt file also counts as loaded and a later call
    // cannot replace values set in the meantime.
    m_loaded = true;
    std::error_code ec;
    if (!std::filesystem::exists(m_file, ec)) {
        return;
    }
    std::ifstream in(m_file, std::ios::binary);
    // With exceptions off, a syntax error yields a discarded value, which fails the object check
    // below just as a top-level array does.
    json doc = json::parse(in, nullptr, false);
    in.close();
    if (!doc.is_object()) {
        auto aside = m_file;
        aside += ".corrupt";
        std::filesystem::rename(m_file, aside, ec);
        m_damaged = true;
        if (m_log) {
            m_log->Error("Preference file {} is corrupt; moved to {}", m_file.string(), aside.string());
        }
        return;
    }
    // One bad entry costs only itself: the others load, and the file as it was is copied aside.
    std::map<std::string, Value, std::less<>> values;
    std::size_t dropped = 0;
    for (auto& [key, entry] : doc.items()) {
        const json* type = entry.is_object() && entry.contains("t") ? &entry["t"] : nullptr;
        const json* v = entry.is_object() && entry.contains("v") ? &entry["v"] : nullptr;
        // The unsigned check catches numbers beyond the 64-bit signed range: 18446744073709551615
        // would convert to -1 and pass the two range tests before it.
        if (type && v && *type == "i" && v->is_number_integer() &&
            v->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
            v->get<std::int64_t>() <= std::numeric_limits<int>::max() &&
            (!v->is_number_unsigned() || v->get<std::uint64_t>() <= std::numeric_limits<int>::max())) {
            values[key] = v->get<int>();
        } else if (type && v && *type == "f" && v->is_number() && std::isfinite(v->get<double>()) &&
                   std::abs(v->get<double>()) <= std::numeric_limits<float>::max()) {
            values[key] = v->get<float>();
        } else if (type && v && *type == "s" && v->is_string()) {
            values[key] = v->get<std::string>();
        } else {
            ++dropped;
        }
    }
    if (dropped > 0) {
        auto aside = m_file;
        aside += ".corrupt";
        // Copied rather than moved, so the original stays in place until a Save replaces it.
        std::filesystem::copy_file(m_file, aside, std::filesystem::copy_options::overwrite_existing, ec);
        m_damaged = true;
        // Makes the next Save rewrite the file without the dropped entries, even if no setter is
        // called.
        m_dirty = true;
        if (m_log) {
            m_log->Error("Preference file {} is corrupt: {} entries dropped, the rest kept; copied to {}",
                         m_file.string(), dropped, aside.string());
        }
    }
    m_values = std::move(values);
}

// The pointer leads into the map and is good only until that entry is erased.
const Prefs::Value* Prefs::Find(std::string_view key) const {
    Load();
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

bool Prefs::HasKey(std::string_view key) const {
    return Find(key) != nullptr;
}

// The stored type must match exactly: a key written by SetFloat gives the default here, with no
// conversion.
int Prefs::GetInt(std::string_view key, int defaultValue) const {
    const Value* v = Find(key);
    return v && std::holds_alternative<int>(*v) ? std::get<int>(*v) : defaultValue;
}

float Prefs::GetFloat(std::string_view key, float defaultValue) const {
    const Value* v = Find(key);
    return v && std::holds_alternative<float>(*v) ? std::get<float>(*v) : defaultValue;
}

std::string Prefs::GetString(std::string_view key, std::string_view defaultValue) const {
    const Value* v = Find(key);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v)
                                                        : std::string(defaultValue);
}

void Prefs::SetInt(std::string_view key, int value) {
    // Loading first matters: a later first load would replace the whole map and lose this value.
    Load();
    m_values.insert_or_assign(std::string(key), value);
    m_dirty = true;
}

void Prefs::SetFloat(std::string_view key, float value) {
    Load();
    if (!std::isfinite(value)) {
        // JSON has no such number: written, it would damage the file for the next start.
        if (m_log) {
            m_log->Warning("Preference {} refused a value that is not a finite number", key);
        }
        return;
    }
    m_values.insert_or_assign(std::string(key), value);
    m_dirty = true;
}

void Prefs::SetString(std::string_view key, std::string_view value) {
    Load();
    m_values.insert_or_assign(std::string(key), std::string(value));
    m_dirty = true;
}

void Prefs::DeleteKey(std::string_view key) {
    Load();
    // Deleting an absent key leaves the dirty flag alone and so causes no write.
    if (const auto it = m_values.find(key); it != m_values.end()) {
        m_values.erase(it);
        m_dirty = true;
    }
}

void Prefs::DeleteAll() {
    Load();
    m_values.clear();
    m_dirty = true;
}

bool Prefs::Save() {
    Load();
    if (!m_dirty) {
        return true;
    }
    json doc = json::object();
    for (const auto& [key, value] : m_values) {
        if (const int* i = std::get_if<int>(&value)) {
            // The nested braces build an object, such as {"t": "i", "v": 5}; the tags must match
            // those Load tests for.
            doc[key] = {{"t", "i"}, {"v", *i}};
        } else if (const float* f = std::get_if<float>(&value)) {
            doc[key] = {{"t", "f"}, {"v", *f}};
        } else {
            doc[key] = {{"t", "s"}, {"v", std::get<std::string>(value)}};
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    // Written beside the target first, so a failed write leaves the previous file as it was.
    auto temp = m_file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << doc.dump(1);
        if (!out) {
            if (m_log) {
                m_log->Error("Cannot write preference file {}", temp.string());
            }
            return false;
        }
    }
    std::filesystem::rename(temp, m_file, ec);
    if (ec) {
        if (m_log) {
            m_log->Error("Cannot replace preference file {}: {}", m_file.string(), ec.message());
        }
        // The dirty flag is still set on failure, so calling Save again retries.
        return false;
    }
    m_dirty = false;
    return true;
}

std::filesystem::path DefaultDataDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "kestrune";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "kestrune";
    }
    return std::filesystem::current_path() / "kestrune-data";
}

}  // namespace engine
