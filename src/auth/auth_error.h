// The error of every account operation, with the texts the user sees and a debug form
// for logs (which never carries a token or password: no variant holds one).
//
// Threads: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.h"

namespace quorbel::auth {

struct NotSignedIn {};
struct InvalidCredentials {};
struct Network {
  std::string description;  // the transport's or decoder's text; not shown to the user
};
struct Api {
  std::uint16_t status = 0;
  std::string message;  // shown to the user as it is
};
struct Keyring {
  std::string description;  // the credential store's text
};
struct OauthCancelled {};
struct OauthTimeout {};
struct OauthNoPort {};

using AuthError = std::variant<NotSignedIn, InvalidCredentials, Network, Api, Keyring,
                               OauthCancelled, OauthTimeout, OauthNoPort>;

// An account operation's value or its AuthError; success alone is an AuthStatus.
template <class T>
using AuthResult = Result<T, AuthError>;
using AuthStatus = Result<void, AuthError>;

// The user text: "not signed in", "invalid email or password", ...
std::string auth_error_message(const AuthError& error);

// The error with the secret scrubber run over every text it carries: for an error made
// while a secret it may quote (the password just sent) is still registered.
AuthError scrubbed(AuthError error);

// For logs: `NotSignedIn`, `Network("...")`, `Api { status: 503, message: "..." }`.
std::string auth_error_debug(const AuthError& error);

// Texts of AuthError's user messages that other code compares against.
inline constexpr std::string_view kNotSignedInText = "not signed in";

}  // namespace quorbel::auth
