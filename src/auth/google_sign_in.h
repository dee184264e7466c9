// Google sign-in through the sign-in service's browser flow with a proof key (PKCE,
// method S256): the user's browser opens the authorize page, the service sends it back
// to our loopback listener with a one-time code, and the code is exchanged together
// with the secret verifier for a token answer, stored like any sign-in. The verifier
// lives only in memory for one sign-in and is never logged.
//
// Threads: sign_in_with_google blocks its caller for up to the wait limit (180 s) plus
// the exchange; call it from a task, never from the main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "auth/auth_error.h"
#include "auth/auth_state.h"
#include "platform/browser.h"
#include "support/result.h"

namespace quorbel::auth {

inline constexpr std::string_view kVerifierAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
inline constexpr std::size_t kVerifierLength = 64;

// `n` characters, each drawn uniformly from kVerifierAlphabet with the system's secure
// generator; an error when the generator fails.
Result<std::string> random_verifier(std::size_t n);

// Base64url without padding of SHA-256 of the verifier's bytes (43 characters).
std::string code_challenge(std::string_view verifier);

// "{base}/auth/v1/authorize?provider=google&flow_type=pkce&code_challenge={}
// &code_challenge_method=s256&redirect_to={percent-encoded redirect}".
std::string authorize_url(std::string_view auth_base_url, std::string_view challenge,
                          std::string_view redirect);

// The whole pass: listener on the first free configured port (OauthNoPort, and no
// browser, when none is), browser on the authorize page, wait for the callback within
// the configured limit, listener closed, code exchanged with the "pkce" grant, session
// stored with the empty fallback e-mail.
AuthResult<std::string> sign_in_with_google(AuthState& state, platform::Browser& browser);

// The signed-in e-mail (possibly empty), or the error's user text.
Result<std::string> cmd_login_with_google(AuthState& state, platform::Browser& browser);

}  // namespace quorbel::auth
