// The one scrubber of secrets: whatever a peer sends back (an error body that repeats the
// password, a header dump with the bearer token), no secret reaches a log line or a page.
// The logger runs every message and field through scrub(), and the page host every error
// text it gives a page. The secrets are registered where they are known: the current
// access and refresh tokens by the token cache and the stored session (each replacing the
// one before, which is then forgotten), a secret used only for one exchange (the password
// being sent, a sign-in code and its verifier, the service key) for as long as a
// ScopedSecret lives.
//
// Besides the registered secrets, whatever follows "Bearer " (any case) is replaced: a
// token in an Authorization header is a secret whether or not it is registered.
//
// Threads: every call is thread-safe; one lock guards the registered secrets, held only
// to change them or while one text is scrubbed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::secrets {

inline constexpr std::string_view kRedacted = "[redacted]";

// The secrets that have exactly one current value in the process.
enum class Current : std::uint8_t { AccessToken, RefreshToken };

// Registers the current value of `kind`, forgetting the value it replaces; an empty
// value only forgets.
void set_current(Current kind, std::string_view value);

// A secret remembered while the object lives (several may hold the same value).
class [[nodiscard]] ScopedSecret {
 public:
  explicit ScopedSecret(std::string_view value);
  ~ScopedSecret();
  ScopedSecret(const ScopedSecret&) = delete;
  ScopedSecret& operator=(const ScopedSecret&) = delete;

 private:
  std::uint64_t id_ = 0;  // 0: nothing registered (an empty value)
};

// `text` with every registered secret replaced by kRedacted, in each form a peer may echo
// it in:
//   - its plain bytes;
//   - with backslash escapes: JSON's (\" \\ \/ \b \f \n \r \t and "u" with four hex
//     digits, UTF-16 pairs beyond U+FFFF), "u" with hex digits in braces, "U" with eight,
//     \' and "x" with two hex digits (the bytes of a character, or a character up to
//     U+00FF), in either case of hex and escaped or not character by character;
//   - URL-encoded: "%" and two hex digits of either case, "+" or "%20" for a blank, again
//     escaped or not character by character;
//   - in base64 and base64url, with or without padding, standing alone or as the characters
//     of a longer base64 text that only the secret's bytes decide (for a secret of six
//     bytes or more, at each of the three alignments to the 3-byte groups; at most three
//     characters at the start and one at the end stay);
// and with the token after each "Bearer " (one or more blanks, then the characters a
// bearer token is made of) replaced by kRedacted. Overlapping matches are replaced
// together by one kRedacted. Nothing else changes. Escapes nested in one another (a
// URL-encoded JSON text, say) and base64 broken into lines are not undone.
std::string scrub(std::string_view text);

}  // namespace quorbel::secrets
