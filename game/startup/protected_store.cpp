// protected_store.cpp -- opening the protected store per world, and the profile's device identity with its
// backup copy.
#include "game/startup/protected_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>

#include "base/crypto/crypto.h"
#include "engine/core/world.h"
#include "game/core/message_manager.h"

namespace game {
namespace {

// Opens a world's protected store on first use and yields the profile's device identity, which is
// held twice: under this key in the store and in a small backup file. DeviceIdentity reads both
// copies, lets a valid store copy win, falls back to the backup, and makes a new identity when
// neither is usable. It records the outcome in a per-world IdentityState, which StoreDamageNotice
// then turns into the text for the player. Damage can be judged once the store has been opened, so
// both functions reach it through GetProtectedPrefs.
constexpr const char* DeviceIdKey = "DEVICE_ID";
constexpr std::size_t DeviceIdLength = 32;

// Identities this build makes are 32 hex digits; anything the backend accepts is kept as it is.
bool ValidId(const std::string& id) {
    // The limit is inclusive: 128 characters pass, 129 fail.
    constexpr std::size_t MaxLength = 128;
    if (id.empty() || id.size() > MaxLength) {
        return false;
    }
    for (const char c : id) {
        // Printable ASCII without the space. Whitespace must stay out because ReadBackup reads a
        // single word with >>. Bytes from 0x80 up fail with either kind of char: they are negative
        // when it is signed and above '~' when it is not.
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

/// What the identity step found, kept per world so the player is told once.
struct IdentityState {
    // Replaced differs from Created by a sign of an earlier identity: a damaged store or a backup
    // file on disk.
    enum class Origin { Kept, Restored, Created, Replaced };
    Origin origin = Origin::Kept;
    bool noticeShown = false;
};

bool StoreDamaged(const anticheat::ProtectedPrefs& prefs) {
    using Status = anticheat::PrefsLoadReport::Status;
    const auto status = prefs.Report().status;
    // A missing key counts as damage too, so an identity made in that case is a replacement, not a
    // first one.
    return status == Status::EntriesDropped || status == Status::FileSetAside || status == Status::NoKey;
}

std::filesystem::path BackupPath(engine::World& world) {
    return world.ProfileDirectory() / DeviceIdBackupFile;
}

/// The backup's identity; none when missing or unreadable. `present` tells whether a file was there.
std::optional<std::string> ReadBackup(engine::World& world, bool& present) {
    const auto path = BackupPath(world);
    std::error_code ec;
    present = std::filesystem::exists(path, ec);
    std::ifstream in(path);
    std::string id;
    // A file that exists but holds no valid identity still leaves `present` true, which
    // DeviceIdentity takes as a sign that the profile had an identity.
    if (!present || !(in >> id) || !ValidId(id)) {
        return std::nullopt;
    }
    return id;
}

/// Written to a temporary owner-only file and renamed over the old copy, so a crash leaves one whole copy.
bool WriteBackup(engine::World& world, const std::string& id) {
    const auto path = BackupPath(world);
    auto temporary = path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string text = id + "\n";
    // A short write counts as failure. fsync comes before the rename so that the data is on disk
    // by the time the final name points at it.
    const bool ok =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temporary, path, ec);
    }
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

std::string NewIdentity() {
    // Drawn from the system, not the world's generator: seeded test worlds must not share an account.
    unsigned char bytes[DeviceIdLength / 2];
    // 16 random bytes give 32 hex digits.
    if (base::crypto::RandomBytes(bytes, sizeof(bytes))) {
        return base::crypto::Hex(bytes, sizeof(bytes));
    }
    std::random_device device;
    std::string id;
    // Without those bytes, four rounds (32 / 8) add 8 digits each. %08x pads with zeros, so 0x2a
    // becomes 0000002a and the length stays 32; the ninth char holds the terminator.
    for (std::size_t i = 0; i < DeviceIdLength / 8; ++i) {
        char chunk[9];
        std::snprintf(chunk, sizeof(chunk), "%08x", static_cast<unsigned>(device()));
        id += chunk;
    }
    return id;
}

IdentityState& State(engine::World& world) {
    if (auto* state = world.GetService<IdentityState>()) {
        return *state;
    }
    return world.SetService(std::make_unique<IdentityState>());
}

}  // namespace

anticheat::ProtectedPrefs& GetProtectedPrefs(engine::World& world) {
    if (auto* prefs = world.GetService<anticheat::ProtectedPrefs>()) {
        return *prefs;
    }
    auto& prefs = world.SetService(std::make_unique<anticheat::ProtectedPrefs>(world.ProfileDirectory()));
    using Status = anticheat::PrefsLoadReport::Status;
    // Reached when the store is created, since later calls return above; this keeps the damage to
    // one report in the log.
    const auto& report = prefs.Report();
    switch (report.status) {
        case Status::EntriesDropped:
            world.GetLog().Warning("Protected store: {} entries failed their check and were dropped",
                                   report.droppedEntries);
            break;
        case Status::FileSetAside:
            world.GetLog().Warning("Protected store unreadable; set aside as {}",
                                   report.setAsidePath.string());
            break;
        case Status::NoKey:
            world.GetLog().Error("Protected store has no key file; values are kept in memory only");
            break;
        default:
            break;
    }
    return prefs;
}

std::string DeviceIdentity(engine::World& world) {
    auto& prefs = GetProtectedPrefs(world);
    auto& state = State(world);
    bool backupPresent = false;
    const auto backup = ReadBackup(world, backupPresent);
    std::string id = prefs.GetString(DeviceIdKey);
    if (ValidId(id)) {
        state.origin = IdentityState::Origin::Kept;
        // An empty optional differs from any string, so this writes a missing or unreadable backup
        // as well as one that holds another identity.
        if (backup != id && !WriteBackup(world, id)) {
            world.GetLog().Warning("Could not write the backup copy of the device identity");
        }
    } else if (backup) {
        // The only credential of the account: never replace it while a copy survives.
        id = *backup;
        state.origin = IdentityState::Origin::Restored;
        world.GetLog().Warning("Device identity missing from the protected store; restored from {}",
                               DeviceIdBackupFile);
        prefs.SetString(DeviceIdKey, id);
        prefs.Save();
    } else {
        id = NewIdentity();
        // A fresh profile has neither sign and counts as Created, without a warning.
        const bool hadOne = StoreDamaged(prefs) || backupPresent;
        state.origin = hadOne ? IdentityState::Origin::Replaced : IdentityState::Origin::Created;
        if (hadOne) {
            world.GetLog().Warning("Device identity lost with the damaged store; a new one was made");
        }
        prefs.SetString(DeviceIdKey, id);
        prefs.Save();
        if (!WriteBackup(world, id)) {
            world.GetLog().Warning("Could not write the backup copy of the device identity");
        }
    }
    // Asked after origin is set, because the text depends on it. The flag goes up even without a
    // message box, so the log line also comes once.
    if (auto notice = StoreDamageNotice(world); notice && !state.noticeShown) {
        state.noticeShown = true;
        if (MessageManager* messages = MessageManager::Instance(world)) {
            messages->Show(StoreDamagedTitle, *notice);
        } else {
            world.GetLog().Warning("No message box for the damaged-store notice");
        }
    }
    return id;
}

// Origin is tested before the store's damage: a damaged store with a recovered identity must yield
// the recovery text, not the one that says the account is unaffected. Before DeviceIdentity has
// run there is no state, and damage alone decides.
std::optional<std::string> StoreDamageNotice(engine::World& world) {
    const auto* state = world.GetService<IdentityState>();
    if (state && state->origin == IdentityState::Origin::Restored) {
        return std::string(StoreDamagedIdentityRestored);
    }
    if (state && state->origin == IdentityState::Origin::Replaced) {
        return std::string(StoreDamagedIdentityLost);
    }
    if (StoreDamaged(GetProtectedPrefs(world)) || world.GetPrefs().Damaged()) {
        return std::string(StoreDamagedIdentityKept);
    }
    return std::nullopt;
}

}  // namespace game
