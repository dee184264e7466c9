// Signing in with e-mail and password, and creating an account with the same two
// values. Both end in save_session, which stores the session and caches the token. The
// values go to the service exactly as received: the account view trims and checks them.
//
// Threads: blocking calls (up to the 15-second exchange), from any thread.
#pragma once

#include <string>

#include "auth/auth_error.h"
#include "auth/auth_state.h"
#include "support/result.h"

namespace quorbel::auth {

// The text of a refused sign-up whose answer names no reason.
inline constexpr std::string_view kSignUpRefused = "could not create account";

AuthResult<std::string> sign_in_with_password(AuthState& state, const std::string& email,
                                              const std::string& password);
AuthResult<std::string> sign_up(AuthState& state, const std::string& email,
                                const std::string& password);

// The reason a refused sign-up gives: of "msg", "message", "error_description" the
// first present member of a JSON object, when it is a string; otherwise
// kSignUpRefused.
std::string sign_up_error_message(std::string_view body);

// The signed-in e-mail, or the error's user text.
Result<std::string> cmd_login(AuthState& state, const std::string& email,
                              const std::string& password);
Result<std::string> cmd_signup(AuthState& state, const std::string& email,
                               const std::string& password);

}  // namespace quorbel::auth
