// login_type.h -- the kinds of sign-in, stored by number in the protected store.
#pragma once

#include <cstdint>

namespace game {

enum class LoginType : std::int32_t { None = 0, Facebook = 1, GooglePlay = 2, Backend = 3, Device = 4 };

}  // namespace game
