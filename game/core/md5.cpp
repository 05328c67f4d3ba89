// md5.cpp -- MD5 digests through the crypto wrapper.
#include "game/core/md5.h"

#include "base/crypto/crypto.h"

namespace game {

std::string Md5Hex(std::string_view text) {
    return base::crypto::HashHex(base::crypto::Digest::Md5, text);
}

std::optional<std::string> Md5Sum(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return Md5Hex(text);
}

}  // namespace game
