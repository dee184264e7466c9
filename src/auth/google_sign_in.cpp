/*
 * Signs the user in through the browser and trades the code that comes back for a stored session.
 * A random verifier stays in this process while its hash travels in the authorize address; the
 * verifier itself goes out only with the code, in the token request. The order matters: the
 * listener must hold its port before the address naming that port is opened. Each step's failure
 * ends the sign-in at once.
 */
#include "auth/google_sign_in.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "auth/access_token.h"
#include "auth/callback_listener.h"
#include "auth/session_store.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/log.h"
#include "support/percent_encoding.h"
#include "support/secret_scrubber.h"

namespace quorbel::auth {
namespace {

constexpr std::string_view kTarget = "merlisk::auth";

Result<std::string> user_text(AuthResult<std::string> r) {
  if (r.ok()) return std::move(r).value();
  return error(auth_error_message(r.error()));
}

}  // namespace

Result<std::string> random_verifier(std::size_t n) {
  // Bytes at or above the largest multiple of the alphabet's size are drawn again, so
  // that every character is equally likely.
  constexpr unsigned kSize = kVerifierAlphabet.size();
  // With 66 characters this is 256 / 66 * 66 = 198. Bytes 198 to 255 are dropped; otherwise the
  // first 58 characters would each match four byte values and the rest three.
  constexpr unsigned kAccept = 256 / kSize * kSize;
  std::string out;
  out.reserve(n);
  std::array<std::uint8_t, 128> pool{};
  while (out.size() < n) {
    if (auto filled = crypto::random_bytes(pool); !filled.ok()) return filled.error();
    for (std::uint8_t b : pool) {
      if (b >= kAccept) continue;
      out += kVerifierAlphabet[b % kSize];
      // Ends the loop over the pool in mid-pass; the outer condition then stops too. Leftover
      // random bytes are discarded.
      if (out.size() == n) break;
    }
  }
  return out;
}

std::string code_challenge(std::string_view verifier) {
  const crypto::Sha256Digest digest = crypto::sha256(verifier);
  return crypto::base64url_nopad(digest);
}

std::string authorize_url(std::string_view auth_base_url, std::string_view challenge,
                          std::string_view redirect) {
  // Only the redirect is encoded, since its colons and slashes sit inside a query value. The
  // challenge is already base64url text, and the base address goes in as it stands.
  return fmt::format(
      "{}/auth/v1/authorize?provider=google&flow_type=pkce&code_challenge={}"
      "&code_challenge_method=s256&redirect_to={}",
      auth_base_url, challenge, net::percent_encode(redirect));
}

AuthResult<std::string> sign_in_with_google(AuthState& state, platform::Browser& browser) {
  const AuthConfig& config = state.config();
  auto verifier = random_verifier(kVerifierLength);
  if (!verifier.ok()) return Network{verifier.error_text()};
  const std::string challenge = code_challenge(*verifier);

  std::optional<CallbackListener> listener = CallbackListener::open_first(config.callback_ports);
  if (!listener) return OauthNoPort{};
  auto port = listener->local_port();
  if (!port.ok()) return Network{port.error_text()};

  // The port is asked of the socket because the listener may have passed over busy ports earlier
  // in the list.
  const std::string redirect = fmt::format("http://127.0.0.1:{}/callback", *port);
  if (auto opened = browser.open_url(authorize_url(config.auth_base_url, challenge, redirect));
      !opened.ok()) {
    return Network{opened.error_text()};
  }

  // The wait is counted from after the browser call, so a slow browser start does not shorten it.
  const auto deadline = std::chrono::steady_clock::now() + config.callback_wait;
  auto code = listener->serve_oauth_callback(deadline, config.callback_read_timeout);
  // The port is free again from here on, whatever follows.
  listener.reset();
  if (!code.ok()) return code.error();

  // Both values stay registered until the function returns, so an error that quotes either of them
  // is scrubbed while they are still known.
  const secrets::ScopedSecret sent_code(code.value());
  const secrets::ScopedSecret sent_verifier(*verifier);
  auto answer = auth_token_request(
      config, "pkce", nlohmann::json{{"auth_code", code.value()}, {"code_verifier", *verifier}});
  if (!answer.ok()) return scrubbed(answer.error());
  auto saved = save_session(state, answer.value(), "");
  if (!saved.ok()) return saved.error();
  log::info(kTarget, fmt::format("signed in with Google as {}", saved.value()));
  return std::move(saved).value();
}

Result<std::string> cmd_login_with_google(AuthState& state, platform::Browser& browser) {
  return user_text(sign_in_with_google(state, browser));
}

}  // namespace quorbel::auth
