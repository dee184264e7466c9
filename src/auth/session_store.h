// The lasting session (refresh token and e-mail in the credential store) and the
// operations over it: storing a token answer, reading the stored session, signing out
// and the signed-in e-mail; with the two commands of the account view that use them.
//
// Threads: every call may be made from any thread; credential-store calls run on the
// caller's thread and are never made while the cache lock is held.
#pragma once

#include <optional>
#include <string>

#include "auth/auth_error.h"
#include "auth/auth_state.h"
#include "records/account_records.h"
#include "support/result.h"

namespace quorbel::auth {

// The stored session; none when there is no entry or its text is not a StoredSession
// (the entry is then left as it is); Keyring when the store fails.
AuthResult<std::optional<records::StoredSession>> load_session(AuthState& state);

// Stores {refresh token, e-mail} and then caches the access token until now +
// expires_in. The e-mail is the answer's user e-mail, else `fallback_email` as given.
// A store failure gives Keyring and leaves the cache as it was.
AuthResult<std::string> save_session(AuthState& state, const records::TokenResponse& answer,
                                     const std::string& fallback_email);

// Empties the cache (whatever follows), then deletes the stored entry; a missing entry
// is success.
AuthStatus sign_out(AuthState& state);

// The cached e-mail, else the stored session's; none otherwise. Never fails, never uses
// the network.
std::optional<std::string> signed_in_email(AuthState& state);

// null, or the error's user text.
Status cmd_logout(AuthState& state);
// The e-mail or null; no network.
std::optional<std::string> cmd_auth_status(AuthState& state);

}  // namespace quorbel::auth
