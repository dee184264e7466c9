/*
 * Keeps a session in two places: the refresh token and e-mail as encoded JSON in the credential
 * store, the access token with its expiry in the in-memory cache. Saving, loading and removing
 * build the same target from session_account(), so they meet at one entry. Loading does not fill
 * the cache, so a stored session alone yields an e-mail but no access token.
 */
#include "auth/session_store.h"

#include "auth/credential_entry.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/secret_scrubber.h"

namespace quorbel::auth {

AuthResult<std::optional<records::StoredSession>> load_session(AuthState& state) {
  const std::string target = credential_target(session_account());
  auto secret = state.credentials().read(target);
  if (!secret.ok()) return Keyring{secret.error_text()};
  if (!secret->has_value()) return std::optional<records::StoredSession>{};
  // Bytes that cannot be decoded are an error, unlike decoded text that does not parse.
  auto text = decode_secret(**secret);
  if (!text.ok()) return Keyring{text.error_text()};
  auto session = records::read_json<records::StoredSession>(*text);
  // An unreadable entry counts as signed out; it stays until a sign-in or sign-out
  // replaces it.
  if (!session.ok()) return std::optional<records::StoredSession>{};
  // Must precede the return, which moves the session and its token away.
  secrets::set_current(secrets::Current::RefreshToken, session->refresh_token);
  return std::optional<records::StoredSession>(std::move(session).value());
}

AuthResult<std::string> save_session(AuthState& state, const records::TokenResponse& answer,
                                     const std::string& fallback_email) {
  // Only an absent e-mail falls back; a present but empty one is kept.
  std::string email = answer.user.email.value_or(fallback_email);
  const std::string text =
      records::write_compact(records::StoredSession{answer.refresh_token, email});
  auto secret = encode_secret(text);
  if (!secret.ok()) return Keyring{secret.error_text()};

  const std::string account = session_account();
  platform::Credential entry{credential_target(account), account, credential_comment(),
                             std::move(secret).value()};
  if (auto written = state.credentials().write(entry); !written.ok()) {
    return Keyring{written.error_text()};
  }
  secrets::set_current(secrets::Current::RefreshToken, answer.refresh_token);

  // With now 1000 and a lifetime of 3600 the expiry is 4600, and fresh_token hands the token out
  // through second 4539.
  const std::uint64_t now = unix_now_seconds(state.clock());
  state.cache().replace(
      CachedSession{answer.access_token, email, records::token_expiry_unix(now, answer)});
  return email;
}

AuthStatus sign_out(AuthState& state) {
  // Goes first so that a failed removal still leaves no access token cached; signed_in_email can
  // then still find the stored entry.
  state.cache().clear();
  auto removed = state.credentials().remove(credential_target(session_account()));
  if (!removed.ok()) return Keyring{removed.error_text()};
  return {};
}

std::optional<std::string> signed_in_email(AuthState& state) {
  if (auto cached = state.cache().email()) return cached;
  auto stored = load_session(state);
  if (!stored.ok() || !stored.value()) return std::nullopt;
  return stored.value()->email;
}

Status cmd_logout(AuthState& state) {
  auto done = sign_out(state);
  if (!done.ok()) return error(auth_error_message(done.error()));
  return {};
}

std::optional<std::string> cmd_auth_status(AuthState& state) { return signed_in_email(state); }

}  // namespace quorbel::auth
