// protected_prefs.cpp -- AES-256-GCM sealed entries, the key file, damage handling and atomic saves.
#include "kits/anticheat/protected_prefs.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/crypto/crypto.h"

namespace anticheat {
namespace {

// File layout: a header line, then one line per entry: hex(key name) ' ' hex(nonce | ciphertext | tag).
// One line per entry keeps damage local: a flipped byte costs one entry, not the file.
constexpr std::string_view Header = "KPREFS 1";
// Part of the data each entry's tag covers, so changing it makes every entry saved before fail
// authentication.
constexpr std::string_view AadPrefix = "kestrune-prefs/1:";
constexpr std::size_t NonceSize = base::crypto::aead::NonceSize;
constexpr std::size_t TagSize = base::crypto::aead::TagSize;
// 64 << 20 is 67,108,864 bytes (64 MiB); a larger data file is set aside without being read.
constexpr std::uintmax_t MaxFileSize = 64u << 20;

// The type letter is the first plaintext byte of an entry, so it is sealed along with the value.
// Open compares it, and a value read through the wrong getter gives the fallback. Saved files
// contain these letters, so they must keep their meaning.
constexpr char TypeInt = 'i';
constexpr char TypeFloat = 'f';
constexpr char TypeString = 's';
constexpr char TypeBool = 'b';

using Bytes = std::vector<unsigned char>;
namespace crypto = base::crypto;

// Ties a sealed value to its key name: bytes copied to another name's line no longer authenticate.
// For "WIPED" the result is "kestrune-prefs/1:WIPED".
std::string Aad(std::string_view name) {
    std::string aad(AadPrefix);
    aad.append(name);
    return aad;
}

bool Seal(const std::array<unsigned char, 32>& key, std::string_view name, const Bytes& plain, Bytes& out) {
    // A fresh random nonce per write: the same key seals many entries and many versions of each.
    unsigned char nonce[NonceSize];
    if (!crypto::RandomBytes(nonce, sizeof(nonce))) {
        return false;
    }
    auto sealed = crypto::aead::Seal(key, nonce, plain.data(), plain.size(), Aad(name));
    if (!sealed) {
        return false;
    }
    // The nonce goes in front in the clear, because Unseal needs it to open the rest and it is not
    // secret.
    out.assign(nonce, nonce + NonceSize);
    out.insert(out.end(), sealed->begin(), sealed->end());
    return true;
}

bool Unseal(const std::array<unsigned char, 32>& key, std::string_view name, const Bytes& sealed,
            Bytes& plain) {
    // The shortest entry is a nonce, a tag and the type letter, which is what an empty string
    // seals to. The test also keeps the subtraction below from wrapping around.
    if (sealed.size() < NonceSize + TagSize + 1) {
        return false;
    }
    auto opened = crypto::aead::Open(key, sealed.data(), sealed.data() + NonceSize, sealed.size() - NonceSize,
                                     Aad(name));
    if (!opened) {
        return false;
    }
    plain = std::move(*opened);
    return true;
}

bool Unhex(std::string_view text, Bytes& out) {
    auto bytes = crypto::FromHex(text);
    if (!bytes) {
        return false;
    }
    out = std::move(*bytes);
    return true;
}

// Key names come from the file and may be anything: keep the log line printable and short.
std::string Printable(std::string_view name) {
    std::string out;
    for (const char c : name.substr(0, 64)) {
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return out;
}

// Loops because write() may take only part of the data. An interrupted call is repeated, and a
// result of 0 counts as failure so the loop cannot spin without progress.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Lowest byte first whatever the machine's own order, so 0x01020304 is stored as 04 03 02 01.
void PutU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// Reads four bytes without a check; callers must make sure the payload has that size.
std::uint32_t GetU32(const Bytes& in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(in[static_cast<std::size_t>(i)]) << (8 * i);
    }
    return value;
}

}  // namespace

ProtectedPrefs::ProtectedPrefs(std::filesystem::path profileDirectory)
    : m_directory(std::move(profileDirectory)) {
    std::error_code ec;
    // The error is not examined: if the folder cannot be made, creating the key file in LoadKey
    // fails and reports it.
    std::filesystem::create_directories(m_directory, ec);
    if (!LoadKey()) {
        // Keep the game playable: values live for this run under a throwaway key and are not saved.
        crypto::RandomBytes(m_key.data(), m_key.size());
        m_report.status = PrefsLoadReport::Status::NoKey;
        spdlog::error("protected preferences: no usable key in {}; values will not be saved",
                      m_directory.string());
        // Leaves before the data file is read. Its entries cannot open under a throwaway key, so
        // LoadData would move it aside as damaged; this way it stays where it is.
        return;
    }
    LoadData();
}

ProtectedPrefs::~ProtectedPrefs() {
    // Writes changes made since the last Save. Without a usable key Save returns false and they
    // are lost.
    if (m_dirty) {
        Save();
    }
    crypto::Cleanse(m_key.data(), m_key.size());
}

// Takes the existing key when the file holds exactly 32 bytes. A file of another size is moved to
// ".bad", and a new key is made as for a missing file. Entries sealed under the old key then fail
// to open, and LoadData sets that data file aside.
bool ProtectedPrefs::LoadKey() {
    const auto path = KeyPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        // 077 selects the group and other bits: mode 0644 leaves 044, so the file is restricted,
        // while 0600 leaves 0.
        if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) {
            spdlog::warn("protected preferences: key file {} was readable by others; restricting it",
                         path.string());
            ::fchmod(fd, 0600);
        }
        // One byte longer than the key, so an overlong file reads as 33 bytes and is rejected
        // instead of being cut to its first 32.
        unsigned char buffer[33];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        ::close(fd);
        if (n == static_cast<ssize_t>(m_key.size())) {
            std::memcpy(m_key.data(), buffer, m_key.size());
            crypto::Cleanse(buffer, sizeof(buffer));
            m_hasKey = true;
            return true;
        }
        crypto::Cleanse(buffer, sizeof(buffer));
        auto aside = path;
        aside += ".bad";
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        spdlog::warn("protected preferences: key file {} is damaged; moved to {}", path.string(),
                     aside.string());
    }
    // O_EXCL fails when the path still exists, so a key file that could not be opened or moved
    // away is not overwritten; the store then runs without saving.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = crypto::RandomBytes(m_key.data(), m_key.size()) &&
                    WriteAll(fd, std::string(reinterpret_cast<const char*>(m_key.data()), m_key.size())) &&
                    ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        std::error_code ec;
        // A partly written key would be taken for a damaged one at the next start.
        std::filesystem::remove(path, ec);
        return false;
    }
    m_hasKey = true;
    return true;
}

void ProtectedPrefs::LoadData() {
    const auto path = DataPath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        m_report.status = PrefsLoadReport::Status::Fresh;
        return;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MaxFileSize) {
        SetAside("too large or unreadable");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != Header) {
        SetAside("unknown header");
        return;
    }
    std::size_t total = 0;
    std::size_t lineNumber = 1;
    Bytes name;
    Bytes sealed;
    Bytes plain;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        // Counts good and bad entries alike. It lets the check after the loop tell a file whose
        // entries all failed from one with only a header, as saved after DeleteAll.
        ++total;
        const auto space = line.find(' ');
        // The order matters: the space must be found before its position is used, and the name
        // decoded before its length is checked.
        if (space == std::string::npos || !Unhex(std::string_view(line).substr(0, space), name) ||
            !Unhex(std::string_view(line).substr(space + 1), sealed) || name.empty() ||
            name.size() > MaxKeyLength) {
            ++m_report.droppedEntries;
            spdlog::warn("protected preferences: unreadable entry on line {} dropped", lineNumber);
            continue;
        }
        std::string key(name.begin(), name.end());
        if (!Unseal(m_key, key, sealed, plain)) {
            ++m_report.droppedEntries;
            spdlog::warn("protected preferences: entry \"{}\" failed authentication and reads as missing",
                         Printable(key));
            continue;
        }
        // The first entry of a name wins and a later one counts as dropped. The map keeps the
        // sealed bytes, so getters decrypt on each read and Save needs no encryption.
        if (!m_sealed.emplace(std::move(key), sealed).second) {
            ++m_report.droppedEntries;
            spdlog::warn("protected preferences: duplicate entry on line {} dropped", lineNumber);
        }
    }
    crypto::Cleanse(plain.data(), plain.size());
    if (total > 0 && m_sealed.empty()) {
        // Nothing authenticates: the wrong key or a rewritten file. Keep it for inspection, start over.
        m_report.droppedEntries = 0;
        SetAside("no entry could be authenticated");
        return;
    }
    m_report.status = m_report.droppedEntries > 0 ? PrefsLoadReport::Status::EntriesDropped
                                                  : PrefsLoadReport::Status::Loaded;
}

// Moves the data file to the first free name, ".corrupt", then ".corrupt-1" up to ".corrupt-999",
// and empties the map so the store starts over.
void ProtectedPrefs::SetAside(const std::string& why) {
    const auto path = DataPath();
    m_sealed.clear();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto aside = path;
        aside += attempt == 0 ? std::string(".corrupt") : ".corrupt-" + std::to_string(attempt);
        std::error_code ec;
        // rename() would replace an existing file, so names already taken by earlier damaged
        // copies are skipped.
        if (std::filesystem::exists(aside, ec)) {
            continue;
        }
        std::filesystem::rename(path, aside, ec);
        if (!ec) {
            m_report.status = PrefsLoadReport::Status::FileSetAside;
            m_report.setAsidePath = aside;
            spdlog::warn("protected preferences: {} is damaged ({}); moved to {}", path.string(), why,
                         aside.string());
            return;
        }
        break;
    }
    // Could not move it: refuse to overwrite it either.
    m_hasKey = false;
    // NoKey is reported although a key may have loaded: with m_hasKey false, Save stops before it
    // touches the file.
    m_report.status = PrefsLoadReport::Status::NoKey;
    spdlog::error("protected preferences: {} is damaged ({}) and could not be moved; not saving",
                  path.string(), why);
}

// Seals the type letter and the value together and keeps the result in memory; the file changes
// only in Save. A refused key or failed encryption returns false and leaves an earlier value as it
// was.
bool ProtectedPrefs::Put(std::string_view key, char type, const void* data, std::size_t size) {
    if (key.empty() || key.size() > MaxKeyLength) {
        spdlog::warn("protected preferences: refused key of {} bytes", key.size());
        return false;
    }
    Bytes plain;
    // With the full size reserved, the buffer does not move while it is filled, so the Cleanse
    // below reaches the one copy made here.
    plain.reserve(size + 1);
    plain.push_back(static_cast<unsigned char>(type));
    const auto* bytes = static_cast<const unsigned char*>(data);
    plain.insert(plain.end(), bytes, bytes + size);
    Bytes sealed;
    const bool ok = Seal(m_key, key, plain, sealed);
    crypto::Cleanse(plain.data(), plain.size());
    if (!ok) {
        spdlog::error("protected preferences: encryption failed");
        return false;
    }
    auto it = m_sealed.find(key);
    if (it == m_sealed.end()) {
        m_sealed.emplace(std::string(key), std::move(sealed));
    } else {
        it->second = std::move(sealed);
    }
    m_dirty = true;
    return true;
}

// Decrypts one entry, checks its type letter and strips it, leaving just the value. On false the
// payload may hold leftover bytes, so callers must not use it.
bool ProtectedPrefs::Open(std::string_view key, char type, Bytes& payload) const {
    const auto it = m_sealed.find(key);
    if (it == m_sealed.end() || !Unseal(m_key, key, it->second, payload) || payload.empty() ||
        payload[0] != static_cast<unsigned char>(type)) {
        return false;
    }
    payload.erase(payload.begin());
    return true;
}

// Looks only at the name: an entry of any type counts, and one dropped during loading does not.
bool ProtectedPrefs::HasKey(std::string_view key) const {
    return m_sealed.find(key) != m_sealed.end();
}

std::int32_t ProtectedPrefs::GetInt(std::string_view key, std::int32_t fallback) const {
    Bytes payload;
    // The size test protects GetU32, which reads four bytes unchecked.
    if (!Open(key, TypeInt, payload) || payload.size() != 4) {
        return fallback;
    }
    return static_cast<std::int32_t>(GetU32(payload));
}

float ProtectedPrefs::GetFloat(std::string_view key, float fallback) const {
    Bytes payload;
    if (!Open(key, TypeFloat, payload) || payload.size() != 4) {
        return fallback;
    }
    const std::uint32_t bits = GetU32(payload);
    float value;
    // Copies the bit pattern instead of converting the number, so the value returns exactly as it
    // was stored.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string ProtectedPrefs::GetString(std::string_view key, std::string_view fallback) const {
    Bytes payload;
    if (!Open(key, TypeString, payload)) {
        return std::string(fallback);
    }
    return std::string(payload.begin(), payload.end());
}

bool ProtectedPrefs::GetBool(std::string_view key, bool fallback) const {
    Bytes payload;
    if (!Open(key, TypeBool, payload) || payload.size() != 1) {
        return fallback;
    }
    return payload[0] != 0;
}

bool ProtectedPrefs::SetInt(std::string_view key, std::int32_t value) {
    Bytes bytes;
    PutU32(bytes, static_cast<std::uint32_t>(value));
    return Put(key, TypeInt, bytes.data(), bytes.size());
}

bool ProtectedPrefs::SetFloat(std::string_view key, float value) {
    std::uint32_t bits;
    // 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof(bits));
    Bytes bytes;
    PutU32(bytes, bits);
    return Put(key, TypeFloat, bytes.data(), bytes.size());
}

bool ProtectedPrefs::SetString(std::string_view key, std::string_view value) {
    // Only strings need this limit; the other types have a fixed size.
    if (value.size() > MaxStringLength) {
        spdlog::warn("protected preferences: refused a {}-byte value", value.size());
        return false;
    }
    return Put(key, TypeString, value.data(), value.size());
}

bool ProtectedPrefs::SetBool(std::string_view key, bool value) {
    const unsigned char byte = value ? 1 : 0;
    return Put(key, TypeBool, &byte, 1);
}

void ProtectedPrefs::DeleteKey(std::string_view key) {
    const auto it = m_sealed.find(key);
    // Deleting an absent key leaves the store unchanged, so it does not cause a write.
    if (it != m_sealed.end()) {
        m_sealed.erase(it);
        m_dirty = true;
    }
}

void ProtectedPrefs::DeleteAll() {
    m_sealed.clear();
    m_dirty = true;
}

bool ProtectedPrefs::Save() {
    // Nothing to write counts as success, even for a store without a key file.
    if (!m_dirty) {
        return true;
    }
    if (!m_hasKey) {
        return false;
    }
    std::string text(Header);
    text.push_back('\n');
    for (const auto& [name, sealed] : m_sealed) {
        // Hex keeps spaces and line breaks in a key name from upsetting the one-line-per-entry
        // layout.
        text += crypto::Hex(name);
        text.push_back(' ');
        text += crypto::Hex(sealed);
        text.push_back('\n');
    }
    const auto path = DataPath();
    auto temporary = path;
    temporary += ".tmp";
    // The temporary file sits in the same folder as the store, so the rename stays within one file
    // system and can replace the old file in one step.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        spdlog::error("protected preferences: cannot write {}: {}", temporary.string(), std::strerror(errno));
        return false;
    }
    // Synced before the rename, so the store's name does not point at content that a crash could
    // still lose.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (!written) {
        std::filesystem::remove(temporary, ec);
        spdlog::error("protected preferences: writing {} failed", temporary.string());
        return false;
    }
    // rename() replaces the old file in one step: a crash leaves either the old or the new store.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        spdlog::error("protected preferences: cannot replace {}: {}", path.string(), ec.message());
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // Syncing the folder makes the rename itself last through a power loss. Failure to open it is
    // not an error, since the new file is already in place.
    const int dir = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // Cleared only after the replacement, so after a failed save the next Save or the destructor
    // tries again.
    m_dirty = false;
    return true;
}

}  // namespace anticheat
