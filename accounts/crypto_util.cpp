// crypto_util.cpp -- random hex and SHA-256 text; key files written with O_EXCL and mode 0600.
#include "accounts/crypto_util.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/crypto/crypto.h"

namespace accounts {

// Two hex digits come out per byte, so RandomHex(8) gives 16 characters and RandomHex(32) gives
// 64. The process ends on failure, so callers have no error to check.
std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (!base::crypto::RandomBytes(buffer.data(), buffer.size())) {
        // Without randomness there is no safe ticket or id; stop rather than hand out guessable ones.
        spdlog::critical("random generator failed");
        std::abort();
    }
    return base::crypto::Hex(buffer);
}

std::string Sha256Hex(std::string_view data) {
    return base::crypto::HashHex(base::crypto::Digest::Sha256, data);
}

Result<std::string> LoadOrCreateKeyFile(const std::filesystem::path& path) {
    // O_EXCL makes the existence test and the creation one step: when several processes start
    // together, one creates the file and the others get EEXIST and read it below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string key = RandomHex(32);
        const std::string text = key + "\n";
        // A short write counts as a failure too, since part of a key must not stay on disk.
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!written || !synced) {
            // Removing the file lets the next start create a fresh one; a truncated key left here
            // would take the EEXIST path from then on.
            std::filesystem::remove(path);
            return MakeError(ErrorCode::Internal, "Could not write key file " + path.string());
        }
        spdlog::info("created key file {}", path.string());
        return key;
    }
    if (errno != EEXIST) {
        return MakeError(ErrorCode::Internal,
                         "Could not create key file " + path.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return MakeError(ErrorCode::Internal, "Could not read key file " + path.string());
    }
    // Any group or other permission bit refuses the file: 0640 leaves 040 after the mask, while
    // 0600 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return MakeError(ErrorCode::Internal,
                         "Key file " + path.string() + " is accessible by other users; set its mode to 0600");
    }
    std::ifstream in(path);
    std::string key;
    in >> key;
    // The extraction stops at the trailing newline, so the length counts hex digits alone. An
    // empty file yields an empty key and fails here.
    if (key.size() < 32 || !base::crypto::IsHex(key)) {
        return MakeError(ErrorCode::Internal, "Key file " + path.string() + " does not hold a hex key");
    }
    return key;
}

}  // namespace accounts
