// crypto.h -- the project's one door to OpenSSL: hex, digests, HMAC, AES-256-GCM, random bytes, compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::crypto {

using Bytes = std::vector<unsigned char>;

/// Lower-case hex of the bytes.
std::string Hex(const unsigned char* data, std::size_t size);
std::string Hex(std::string_view bytes);
inline std::string Hex(const Bytes& bytes) {
    return Hex(bytes.data(), bytes.size());
}
/// The bytes of lower- or upper-case hex text; none for an odd length or any other character.
std::optional<Bytes> FromHex(std::string_view text);
bool IsHex(std::string_view text);

enum class Digest { Md5, Sha256 };
/// The raw digest of data (16 bytes for MD5, 32 for SHA-256).
Bytes Hash(Digest digest, std::string_view data);
std::string HashHex(Digest digest, std::string_view data);

/// HMAC-SHA256 of data under key (any length), 32 bytes.
Bytes HmacSha256(std::string_view key, std::string_view data);

/// Fills the buffer from the system's generator; false (buffer unusable) if it failed.
bool RandomBytes(unsigned char* out, std::size_t size);

/// Equality in time that depends only on the lengths, for secrets and signatures.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

/// Overwrites memory so the compiler cannot drop it as a dead store.
void Cleanse(void* data, std::size_t size);

/// AES-256-GCM with a 96-bit nonce and a 128-bit tag.
namespace aead {
constexpr std::size_t KeySize = 32;
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;
using Key = std::array<unsigned char, KeySize>;

/// ciphertext | tag of plain under key and nonce, authenticating aad too; none if OpenSSL failed.
std::optional<Bytes> Seal(const Key& key, const unsigned char* nonce, const unsigned char* plain,
                          std::size_t plainSize, std::string_view aad);
/// The plain text of ciphertext | tag; none when the tag, the key, the nonce or aad do not match.
std::optional<Bytes> Open(const Key& key, const unsigned char* nonce, const unsigned char* sealed,
                          std::size_t sealedSize, std::string_view aad);
}  // namespace aead

}  // namespace base::crypto
