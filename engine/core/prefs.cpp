// prefs.cpp -- JSON file with typed values; a corrupt file is moved aside, never silently overwritten.
#include "engine/core/prefs.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "engine/core/log.h"

namespace engine {

using nlohmann::json;

// Keeps typed preferences in a map that is filled from a JSON file on first use and written back
// by Save(). The constructor touches no file; the getters, setters and deletes all go through
// Load() first. Changes stay in memory and set m_dirty, which Save() clears only after the new
// file is in place, so a failed save can be tried again.
Prefs::Prefs(std::filesystem::path file, Log* log) : m_file(std::move(file)), m_log(log) {}

void Prefs::Load() const {
    if (m_loaded) {
        return;
    }
    // Set before reading, so the file is tried once even if it is missing or corrupt; the store
    // then starts empty.
    m_loaded = true;
    std::error_code ec;
    if (!std::filesystem::exists(m_file, ec)) {
        return;
    }
    std::ifstream in(m_file, std::ios::binary);
    // With exceptions off, bad syntax gives a discarded value, which is not an object and so takes
    // the same path as a wrong top-level type.
    json doc = json::parse(in, nullptr, false);
    bool ok = doc.is_object();
    // Entries are gathered here and moved to m_values only if all of them pass; one bad entry
    // rejects the whole file.
    std::map<std::string, Value, std::less<>> values;
    if (ok) {
        for (auto& [key, entry] : doc.items()) {
            if (!entry.is_object() || !entry.contains("t") || !entry.contains("v")) {
                ok = false;
                break;
            }
            const auto& type = entry["t"];
            const auto& v = entry["v"];
            if (type == "i" && v.is_number_integer()) {
                values[key] = v.get<int>();
            } else if (type == "f" && v.is_number()) {
                values[key] = v.get<float>();
            } else if (type == "s" && v.is_string()) {
                values[key] = v.get<std::string>();
            } else {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        auto aside = m_file;
        aside += ".corrupt";
        std::filesystem::rename(m_file, aside, ec);
        if (m_log) {
            m_log->Error("Preference file {} is corrupt; moved to {}", m_file.string(), aside.string());
        }
        return;
    }
    m_values = std::move(values);
}

// The map's transparent comparison finds a string_view without building a string. The pointer is
// valid until the key is erased.
const Prefs::Value* Prefs::Find(std::string_view key) const {
    Load();
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

// True for a value of any type, so GetInt may still return its default.
bool Prefs::HasKey(std::string_view key) const {
    return Find(key) != nullptr;
}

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
    // Loading must come first: a later Load() would replace m_values and lose the new value.
    Load();
    m_values.insert_or_assign(std::string(key), value);
    m_dirty = true;
}

void Prefs::SetFloat(std::string_view key, float value) {
    Load();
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
    // Starts as an object so that an empty store is written as {} and not null, which Load() would
    // reject. A float 0.5 under "volume" becomes {"volume": {"t": "f", "v": 0.5}}.
    json doc = json::object();
    for (const auto& [key, value] : m_values) {
        if (const int* i = std::get_if<int>(&value)) {
            doc[key] = {{"t", "i"}, {"v", *i}};
        } else if (const float* f = std::get_if<float>(&value)) {
            doc[key] = {{"t", "f"}, {"v", *f}};
        } else {
            doc[key] = {{"t", "s"}, {"v", std::get<std::string>(value)}};
        }
    }
    std::error_code ec;
    // The error code is not tested here; an unusable directory shows up when the temporary file
    // cannot be written.
    std::filesystem::create_directories(m_file.parent_path(), ec);
    auto temp = m_file;
    // The temporary file sits beside the target, so the rename replaces the old file without
    // leaving it half written.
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
    // The block above has closed the stream by now, so its buffered text is handed over before the
    // rename.
    std::filesystem::rename(temp, m_file, ec);
    if (ec) {
        if (m_log) {
            m_log->Error("Cannot replace preference file {}: {}", m_file.string(), ec.message());
        }
        return false;
    }
    m_dirty = false;
    return true;
}

std::filesystem::path DefaultDataDirectory() {
    // An empty variable counts as unset. The directory is only named here, not created.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "kestrune";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "kestrune";
    }
    return std::filesystem::current_path() / "kestrune-data";
}

}  // namespace engine
