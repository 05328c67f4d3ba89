// fuzz_prefs.cpp -- any bytes as the plain or the protected preference file: the store opens, answers and
// saves without crashing; what it keeps reads back the same after a save; a damaged file is kept aside.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/log.h"
#include "engine/core/prefs.h"
#include "kits/anticheat/protected_prefs.h"

namespace {

namespace fs = std::filesystem;

// Aborting ends the process on the spot, and libFuzzer then keeps the input that caused it. Unlike
// assert, this check stays in builds that define NDEBUG.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The path is worked out once and carries the process id, so fuzzers running side by side do not
// overwrite each other's files. It only names the directory; LLVMFuzzerInitialize creates it and
// PlainStore recreates it.
const fs::path& Directory() {
    static const fs::path dir = [] {
        const char* shm = "/dev/shm";
        fs::path base = fs::exists(shm) ? fs::path(shm) : fs::temp_directory_path();
        return base / ("kestrune-fuzz-prefs-" + std::to_string(::getpid()));
    }();
    return dir;
}

// Truncation drops the tail of a longer earlier input. The parent directory must already exist,
// because an ofstream does not create one.
void Write(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

const char* const Keys[] = {"nickname", "sensitivity", "draw_distance", "show_fps", "dollars", "sel-skin",
                            ""};

void PlainStore(const std::uint8_t* data, std::size_t size) {
    static engine::Log log("fuzz", false);
    const fs::path file = Directory() / "prefs.json";
    Write(file, data, size);
    {
        engine::Prefs prefs(file, &log);
        for (const char* key : Keys) {
            (void)prefs.GetInt(key);
            (void)prefs.GetString(key);
            const float f = prefs.GetFloat(key, 1.0f);
            (void)f;
        }
        // Whatever was loaded must survive a save and a fresh read unchanged.
        prefs.SetInt("fuzz-probe", 7);
        Check(prefs.Save());
        engine::Prefs again(file, &log);
        Check(again.GetInt("fuzz-probe") == 7);
        for (const char* key : Keys) {
            // The fallbacks -1, "-" and 0.5 differ from 0 and empty text, so a stored 0 or "" that
            // got lost in the save would not compare equal to its fallback.
            Check(prefs.HasKey(key) == again.HasKey(key));
            Check(prefs.GetInt(key, -1) == again.GetInt(key, -1));
            Check(prefs.GetString(key, "-") == again.GetString(key, "-"));
            const float a = prefs.GetFloat(key, 0.5f);
            const float b = again.GetFloat(key, 0.5f);
            // NaN is unequal even to itself, so two NaNs have to be accepted as the same value
            // explicitly.
            Check(a == b || (std::isnan(a) && std::isnan(b)));
        }
    }
    std::error_code ec;
    // Both stores are out of scope by now. Clearing the whole directory keeps files left by one
    // input from affecting the next, and it must be recreated at once because Write needs it.
    fs::remove_all(Directory(), ec);
    fs::create_directories(Directory(), ec);
}

void ProtectedStore(const std::uint8_t* data, std::size_t size) {
    // A fixed key, so entries sealed by a seed file (written by the store itself) still open.
    const fs::path dir = Directory() / "protected";
    std::error_code ec;
    fs::create_directories(dir, ec);
    {
        // The inner scope closes the stream, so the key is on disk before the store opens the
        // directory.
        std::ofstream key(dir / "prefs.key", std::ios::binary | std::ios::trunc);
        key << std::string(32, 'k');
    }
    fs::permissions(dir / "prefs.key", fs::perms::owner_read | fs::perms::owner_write, ec);
    Write(dir / "prefs.dat", data, size);
    {
        anticheat::ProtectedPrefs prefs(dir);
        using Status = anticheat::PrefsLoadReport::Status;
        const auto& report = prefs.Report();
        // The key file was written just above, so NoKey here would mean the store failed to take
        // it up.
        Check(report.status != Status::NoKey);
        if (report.status == Status::FileSetAside) {
            Check(fs::exists(report.setAsidePath));
        }
        for (const char* key : Keys) {
            (void)prefs.GetInt(key);
            (void)prefs.GetString(key);
            (void)prefs.GetBool(key);
            (void)prefs.GetFloat(key);
        }
        Check(prefs.SetString("fuzz-probe", "kept"));
        Check(prefs.Save());
        anticheat::ProtectedPrefs again(dir);
        // Whatever state the first open found, even a file set aside, one successful save must
        // leave a file that loads normally.
        Check(again.Report().status == Status::Loaded);
        Check(again.GetString("fuzz-probe") == "kept");
        for (const char* key : Keys) {
            Check(prefs.HasKey(key) == again.HasKey(key));
            Check(prefs.GetString(key, "-") == again.GetString(key, "-"));
            Check(prefs.GetInt(key, -1) == again.GetInt(key, -1));
        }
    }
    fs::remove_all(dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libFuzzer calls this once before the first input. Logging is off because malformed files
    // could otherwise produce output on every run.
    spdlog::set_level(spdlog::level::off);
    std::error_code ec;
    fs::create_directories(Directory(), ec);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the store; the rest is its file.
    if (size == 0) {
        return 0;
    }
    // Only the lowest bit counts: 0x31 goes to the protected store, 0x30 to the plain one. A
    // one-byte input therefore tests an empty file.
    if (data[0] & 1) {
        ProtectedStore(data + 1, size - 1);
    } else {
        PlainStore(data + 1, size - 1);
    }
    return 0;
}
