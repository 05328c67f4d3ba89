// protected_prefs.h -- a key-value preference store whose entries are encrypted and authenticated on disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace anticheat {

/// What happened when the store read its files.
struct PrefsLoadReport {
    enum class Status {
        Fresh,           ///< No data file yet.
        Loaded,          ///< Every entry authenticated.
        EntriesDropped,  ///< Some entries failed authentication or were unreadable; they read as missing.
        FileSetAside,    ///< The whole file was unreadable and was renamed to setAsidePath.
        NoKey,           ///< The key file could not be read or created; the store works in memory only.
    };
    Status status = Status::Fresh;
    std::size_t droppedEntries = 0;
    std::filesystem::path setAsidePath;
};

/// Same operations as the plain preference store. Each value is sealed with AES-256-GCM under a per-device
/// key kept in "prefs.key" (32 random bytes, mode 0600) beside "prefs.dat"; the entry's key name is the
/// associated data, so an entry moved under another name fails authentication. Values are written to disk
/// by Save() (atomically: temporary file, then rename) and by the destructor when something changed.
/// Main thread only.
class ProtectedPrefs {
public:
    /// Reads (or starts) the store in profileDirectory, which is created when missing. Never throws for
    /// damaged files: see Report().
    explicit ProtectedPrefs(std::filesystem::path profileDirectory);
    ~ProtectedPrefs();
    ProtectedPrefs(const ProtectedPrefs&) = delete;
    ProtectedPrefs& operator=(const ProtectedPrefs&) = delete;

    const PrefsLoadReport& Report() const { return m_report; }

    bool HasKey(std::string_view key) const;
    std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view fallback = {}) const;
    bool GetBool(std::string_view key, bool fallback = false) const;

    // Key names longer than MaxKeyLength and strings longer than MaxStringLength are refused (false).
    bool SetInt(std::string_view key, std::int32_t value);
    bool SetFloat(std::string_view key, float value);
    bool SetString(std::string_view key, std::string_view value);
    bool SetBool(std::string_view key, bool value);

    void DeleteKey(std::string_view key);
    void DeleteAll();

    /// Writes the store if it changed since the last save; false (and logged) when the write failed.
    bool Save();

    static constexpr std::size_t MaxKeyLength = 256;
    static constexpr std::size_t MaxStringLength = 1 << 20;

    std::filesystem::path DataPath() const { return m_directory / "prefs.dat"; }
    std::filesystem::path KeyPath() const { return m_directory / "prefs.key"; }

private:
    using Bytes = std::vector<unsigned char>;

    bool LoadKey();
    void LoadData();
    void SetAside(const std::string& why);
    bool Put(std::string_view key, char type, const void* data, std::size_t size);
    /// The decrypted payload of key if it has the given type.
    bool Open(std::string_view key, char type, Bytes& payload) const;

    std::filesystem::path m_directory;
    std::array<unsigned char, 32> m_key{};
    bool m_hasKey = false;
    bool m_dirty = false;
    std::map<std::string, Bytes, std::less<>> m_sealed;  ///< name -> nonce | ciphertext | tag
    PrefsLoadReport m_report;
};

}  // namespace anticheat
