/*
 * Turns an account error into text for the user or for logs, and scrubs the texts it carries. The
 * user form hides the transport's details behind fixed sentences, while the debug form names the
 * variant and quotes its fields.
 */
#include "auth/auth_error.h"

#include <fmt/format.h>

#include "support/log.h"
#include "support/secret_scrubber.h"

namespace quorbel::auth {

std::string auth_error_message(const AuthError& error) {
  // There is no catch-all overload, so a variant added to AuthError won't compile until it gets a
  // text here and in auth_error_debug.
  struct Visitor {
    std::string operator()(const NotSignedIn&) const { return std::string(kNotSignedInText); }
    std::string operator()(const InvalidCredentials&) const { return "invalid email or password"; }
    std::string operator()(const Network&) const {
      return "couldn't reach the sign-in service — check your connection";
    }
    // Shown word for word, so whoever builds an Api error must put a sentence fit for the user in
    // it.
    std::string operator()(const Api& e) const { return e.message; }
    std::string operator()(const Keyring& e) const { return "keyring error: " + e.description; }
    std::string operator()(const OauthCancelled&) const { return "Google sign-in was cancelled"; }
    std::string operator()(const OauthTimeout&) const {
      return "Google sign-in timed out — try again";
    }
    std::string operator()(const OauthNoPort&) const {
      return "couldn't open the sign-in window — no free local port";
    }
  };
  return std::visit(Visitor{}, error);
}

AuthError scrubbed(AuthError error) {
  // get_if gives null unless the error holds that type, so at most one of these three lines acts;
  // variants without text pass through unchanged.
  if (auto* e = std::get_if<Network>(&error)) e->description = secrets::scrub(e->description);
  if (auto* e = std::get_if<Api>(&error)) e->message = secrets::scrub(e->message);
  if (auto* e = std::get_if<Keyring>(&error)) e->description = secrets::scrub(e->description);
  return error;
}

std::string auth_error_debug(const AuthError& error) {
  struct Visitor {
    std::string operator()(const NotSignedIn&) const { return "NotSignedIn"; }
    std::string operator()(const InvalidCredentials&) const { return "InvalidCredentials"; }
    std::string operator()(const Network& e) const {
      return "Network(" + log::debug_quote(e.description) + ")";
    }
    std::string operator()(const Api& e) const {
      // Doubled braces are fmt's escape for literal ones; the single pairs take the status and the
      // quoted message.
      return fmt::format("Api {{ status: {}, message: {} }}", e.status,
                         log::debug_quote(e.message));
    }
    std::string operator()(const Keyring& e) const {
      return "Keyring(" + log::debug_quote(e.description) + ")";
    }
    std::string operator()(const OauthCancelled&) const { return "OauthCancelled"; }
    std::string operator()(const OauthTimeout&) const { return "OauthTimeout"; }
    std::string operator()(const OauthNoPort&) const { return "OauthNoPort"; }
  };
  return std::visit(Visitor{}, error);
}

}  // namespace quorbel::auth
