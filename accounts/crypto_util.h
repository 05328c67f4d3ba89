// crypto_util.h -- random identifiers, hashes and the generated key files of the account backend.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "accounts/account_types.h"

namespace accounts {

/// Lower-case hex of `bytes` random bytes from the system's generator.
std::string RandomHex(std::size_t bytes);
/// Lower-case hex SHA-256 of data.
std::string Sha256Hex(std::string_view data);

/// The key in a key file: its hex text (64 characters for 32 bytes). A missing file is created with 32
/// random bytes and owner-only permissions (0600); a file that is readable by others, empty or not hex is
/// refused. The key is never logged.
Result<std::string> LoadOrCreateKeyFile(const std::filesystem::path& path);

}  // namespace accounts
