// crypto_util.cpp -- OpenSSL random bytes and SHA-256; key files written with O_EXCL and mode 0600.
#include "accounts/crypto_util.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace accounts {
namespace {

std::string Hex(const unsigned char* data, std::size_t size) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(Digits[data[i] >> 4]);
        out.push_back(Digits[data[i] & 0x0f]);
    }
    return out;
}

bool IsHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        // Without randomness there is no safe ticket or id; stop rather than hand out guessable ones.
        spdlog::critical("random generator failed");
        std::abort();
    }
    return Hex(buffer.data(), buffer.size());
}

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

Result<std::string> LoadOrCreateKeyFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string key = RandomHex(32);
        const std::string text = key + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!written || !synced) {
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
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return MakeError(ErrorCode::Internal,
                         "Key file " + path.string() + " is accessible by other users; set its mode to 0600");
    }
    std::ifstream in(path);
    std::string key;
    in >> key;
    if (key.size() < 32 || !IsHex(key)) {
        return MakeError(ErrorCode::Internal, "Key file " + path.string() + " does not hold a hex key");
    }
    return key;
}

}  // namespace accounts
