// The error of every account operation, with the texts the user sees and a debug form
// for logs (which never carries a token or password: no variant holds one).
//
// Threads: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

// An account operation's value or its AuthError.
template <class T>
class [[nodiscard]] AuthResult {
 public:
  AuthResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  AuthResult(AuthError e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class E>
    requires std::is_constructible_v<AuthError, E> && (!std::is_convertible_v<E, T>)
  AuthResult(E e) : v_(std::in_place_index<1>, AuthError(std::move(e))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const AuthError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AuthError> v_;
};

// Success, or an AuthError.
class [[nodiscard]] AuthStatus {
 public:
  AuthStatus() = default;
  AuthStatus(AuthError e) : error_(std::move(e)), failed_(true) {}
  template <class E>
    requires std::is_constructible_v<AuthError, E>
  AuthStatus(E e) : error_(AuthError(std::move(e))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const AuthError& error() const { return error_; }

 private:
  AuthError error_;
  bool failed_ = false;
};

// The user text: "not signed in", "invalid email or password", ...
std::string auth_error_message(const AuthError& error);

// For logs: `NotSignedIn`, `Network("...")`, `Api { status: 503, message: "..." }`.
std::string auth_error_debug(const AuthError& error);

// Texts of AuthError's user messages that other code compares against.
inline constexpr std::string_view kNotSignedInText = "not signed in";

}  // namespace quorbel::auth
