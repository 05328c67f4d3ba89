// auth_token.h -- the multiplayer token as the room server's code names it; it lives in base/token.
#pragma once

#include "base/token/auth_token.h"

namespace net {

using base::token::SignToken;
using base::token::TokenClaims;
using base::token::VerifyToken;

}  // namespace net
