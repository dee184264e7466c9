// The one way to a bearer token for the backend. session_token hands out the cached
// access token while more than 60 seconds of it remain and otherwise refreshes the
// session at the sign-in service; refresh_session forces that refresh (after the backend
// answered "unauthorised"); auth_token_request is the only client of the service's token
// endpoint, also used by the sign-ins. A refresh token the service rejects for good ends
// the stored session (see rejects_token). Refreshes that overlap share one request, since
// the service rotates refresh tokens.
//
// Callers put the token into "Authorization" as "Bearer {}".
//
// Threads: every call blocks its caller (up to the 15-second exchange) and may be made
// from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "auth/auth_error.h"
#include "auth/auth_state.h"
#include "records/account_records.h"
#include "support/result.h"

namespace quorbel::auth {

// The user text of api_access_token for NotSignedIn.
inline constexpr std::string_view kSignInHint = "not signed in — open Settings to sign in";

AuthResult<std::string> session_token(AuthState& state);
AuthResult<std::string> refresh_session(AuthState& state);
// The token, or the user text of the failure (kSignInHint when nobody is signed in).
Result<std::string> api_access_token(AuthState& state);

// Whether a token request's answer rejects the refresh token it sent for good: a 4xx
// (not 408, 425 or 429) whose error is "invalid_grant", a code saying the refresh token
// or session is unknown, used or expired, or a text saying the refresh token is invalid,
// expired or already used. A refresh so rejected ends the stored session as sign_out
// does (unless a sign-in replaced it meanwhile) and calls the configuration's
// session_ended; any other failure leaves the session stored.
bool rejects_token(long status, std::string_view body);

// POSTs `body` (a JSON object, members written in ascending name order) to
// "{base}/auth/v1/token?grant_type={grant}" with the "apikey" header. 400 and 401 give
// InvalidCredentials, another non-2xx status Api, no answer or an unreadable 2xx answer
// Network. Stores nothing.
AuthResult<records::TokenResponse> auth_token_request(const AuthConfig& config,
                                                      std::string_view grant,
                                                      const nlohmann::json& body);

}  // namespace quorbel::auth
