// prefs.h -- the plain key-value preference store, one file per profile.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class Log;

/// Integers, floats and texts by key. Reads load the file on first use; Save() writes it atomically.
/// A key holds one type: setting it with another type replaces it; getting it as another type gives the
/// default. Non-finite floats are refused (the file could not hold them).
class Prefs {
public:
    /// file is the store's path; log receives reports of a corrupt file (may be null).
    Prefs(std::filesystem::path file, Log* log);

    bool HasKey(std::string_view key) const;
    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);
    void DeleteAll();
    /// Writes the store when it has changed; false (and a log line) when the file cannot be written.
    bool Save();
    const std::filesystem::path& File() const { return m_file; }
    /// Whether the file was found damaged (set aside whole, or some entries dropped and a copy kept).
    bool Damaged() const {
        Load();
        return m_damaged;
    }

private:
    using Value = std::variant<int, float, std::string>;
    void Load() const;
    const Value* Find(std::string_view key) const;

    std::filesystem::path m_file;
    Log* m_log;
    mutable bool m_loaded = false;
    mutable bool m_damaged = false;
    mutable std::map<std::string, Value, std::less<>> m_values;
    mutable bool m_dirty = false;  // also set by a load that dropped entries: the next save cleans the file
};

/// The user's data directory: $XDG_DATA_HOME/kestrune, else $HOME/.local/share/kestrune, else
/// ./kestrune-data.
std::filesystem::path DefaultDataDirectory();

}  // namespace engine
