#include "support/secret_scrubber.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "support/base64.h"
#include "support/text.h"

namespace quorbel::secrets {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::array<std::string, 2> current;           // by Current; guarded by mu
  std::map<std::uint64_t, std::string> scoped;  // guarded by mu
  std::uint64_t next_id = 1;                    // guarded by mu
  // Every registered secret in each form that is looked for as it stands (the plain bytes
  // and their base64 forms), without repeats; guarded by mu.
  std::vector<std::string> patterns;
};

// Lives for the whole process and is never destroyed, like the logger that uses it, so
// a thread that logs while the process exits never meets a destroyed lock.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// ---- base64 forms ----

std::string base64url(std::string_view bytes) {
  return crypto::base64url_nopad(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The standard alphabet differs from the URL-safe one in two characters only.
std::string standard_alphabet(std::string encoded) {
  for (char& c : encoded) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return encoded;
}

std::string padded(std::string encoded) {
  encoded.append((4 - encoded.size() % 4) % 4, '=');
  return encoded;
}

// Inside a longer base64 text (a whole request body encoded, say) the secret's characters
// depend on how many bytes before it share its first 3-byte group; only the characters
// made of the secret's bits alone are looked for. Pieces shorter than this would turn up
// in unrelated text.
constexpr std::size_t kMinEmbeddedBase64 = 7;

void add_forms(std::vector<std::string>& patterns, const std::string& secret) {
  if (secret.empty()) return;
  patterns.push_back(secret);
  std::vector<std::string> encoded;
  std::string whole = base64url(secret);
  encoded.push_back(padded(whole));
  encoded.push_back(std::move(whole));
  for (std::size_t before = 0; before < 3; ++before) {
    const std::string shifted = base64url(std::string(before, '\0') + secret);
    // With bytes before it, the first before + 1 characters hold some of their bits; the
    // last character holds bits of whatever follows.
    const std::size_t first = before == 0 ? 0 : before + 1;
    const std::size_t end = (before + secret.size()) * 8 / 6;
    if (end >= first + kMinEmbeddedBase64) encoded.push_back(shifted.substr(first, end - first));
  }
  for (std::string& e : encoded) {
    patterns.push_back(standard_alphabet(e));
    patterns.push_back(std::move(e));
  }
}

void rebuild(Registry& r) {
  std::vector<std::string> patterns;
  for (const std::string& s : r.current) add_forms(patterns, s);
  for (const auto& [id, s] : r.scoped) add_forms(patterns, s);
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  r.patterns = std::move(patterns);
}

// ---- readings with escapes undone ----

// The text with one kind of escape undone, so that a secret a peer escaped is found in its
// plain bytes: byte i of `text` stands for the bytes [from[i], to[i]) of the original.
struct Reading {
  std::string text;
  std::vector<std::size_t> from;
  std::vector<std::size_t> to;

  explicit Reading(std::size_t size) {
    text.reserve(size);
    from.reserve(size);
    to.reserve(size);
  }

  void put(std::string_view bytes, std::size_t start, std::size_t end) {
    text.append(bytes);
    from.insert(from.end(), bytes.size(), start);
    to.insert(to.end(), bytes.size(), end);
  }
  void put(char c, std::size_t start, std::size_t end) { put(std::string_view(&c, 1), start, end); }
};

bool hex_value(std::string_view text, std::size_t at, std::size_t digits, std::uint32_t& value) {
  if (digits == 0 || at + digits > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const char c = text[i];
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + d;
  }
  return true;
}

struct Unescaped {
  std::string bytes;
  std::size_t end = 0;
};

Unescaped code_point(char32_t c, std::size_t end) {
  Unescaped u{{}, end};
  text::append_utf8(u.bytes, c);
  return u;
}

bool surrogate(std::uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

// The "u" escape at `at`: four hex digits (a UTF-16 pair of them for a character beyond
// U+FFFF), or up to six in braces.
std::optional<Unescaped> unicode_escape(std::string_view t, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 2 < t.size() && t[at + 2] == '{') {
    const std::size_t close = t.find('}', at + 3);
    if (close == std::string_view::npos || close - (at + 3) > 6) return std::nullopt;
    if (!hex_value(t, at + 3, close - (at + 3), v) || v > 0x10FFFF || surrogate(v)) {
      return std::nullopt;
    }
    return code_point(v, close + 1);
  }
  if (!hex_value(t, at + 2, 4, v)) return std::nullopt;
  if (!surrogate(v)) return code_point(v, at + 6);
  std::uint32_t low = 0;
  if (v >= 0xDC00 || t.substr(at + 6, 2) != "\\u" || !hex_value(t, at + 8, 4, low) ||
      low < 0xDC00 || low > 0xDFFF) {
    return std::nullopt;
  }
  return code_point(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00), at + 12);
}

// The "U" escape at `at`: eight hex digits.
std::optional<Unescaped> long_unicode_escape(std::string_view t, std::size_t at) {
  std::uint32_t v = 0;
  if (!hex_value(t, at + 2, 8, v) || v > 0x10FFFF || surrogate(v)) return std::nullopt;
  return code_point(v, at + 10);
}

// The "x" escape at `at`, two hex digits: a byte. Several that spell one UTF-8 character
// are its bytes (a byte string's escapes); a lone one from 0x80 up is the character of that
// number (a text's).
std::optional<Unescaped> hex_escape(std::string_view t, std::size_t at) {
  std::uint32_t v = 0;
  if (!hex_value(t, at + 2, 2, v)) return std::nullopt;
  if (v < 0x80) return Unescaped{std::string(1, static_cast<char>(v)), at + 4};
  std::string bytes(1, static_cast<char>(v));
  std::size_t next = at + 4;
  std::uint32_t more = 0;
  while (bytes.size() < 4 && t.substr(next, 2) == "\\x" && hex_value(t, next + 2, 2, more) &&
         more >= 0x80 && more <= 0xBF) {
    bytes += static_cast<char>(more);
    next += 4;
  }
  std::size_t invalid = 0;
  const std::size_t length = text::utf8_sequence_length(bytes, &invalid);
  if (length >= 2) return Unescaped{bytes.substr(0, length), at + 4 * length};
  return code_point(v, at + 4);
}

// The backslash escape at `at`: JSON's, and those of other languages' string literals.
std::optional<Unescaped> backslash_escape(std::string_view t, std::size_t at) {
  if (at + 1 >= t.size()) return std::nullopt;
  const auto one = [&](char c) { return Unescaped{std::string(1, c), at + 2}; };
  switch (t[at + 1]) {
    case '"': return one('"');
    case '\\': return one('\\');
    case '/': return one('/');
    case '\'': return one('\'');
    case 'b': return one('\b');
    case 'f': return one('\f');
    case 'n': return one('\n');
    case 'r': return one('\r');
    case 't': return one('\t');
    case 'u': return unicode_escape(t, at);
    case 'U': return long_unicode_escape(t, at);
    case 'x': return hex_escape(t, at);
    default: return std::nullopt;
  }
}

Reading without_backslash_escapes(std::string_view t) {
  Reading r(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '\\') {
      if (std::optional<Unescaped> u = backslash_escape(t, i)) {
        r.put(u->bytes, i, u->end);
        i = u->end;
        continue;
      }
    }
    r.put(t[i], i, i + 1);
    ++i;
  }
  return r;
}

// How "+" reads in URL encoding: a blank in a form's encoding, itself elsewhere.
enum class Plus : std::uint8_t { Blank, Kept };

Reading without_percent_encoding(std::string_view t, Plus plus) {
  Reading r(t.size());
  for (std::size_t i = 0; i < t.size();) {
    std::uint32_t v = 0;
    if (t[i] == '%' && hex_value(t, i + 1, 2, v)) {
      r.put(static_cast<char>(v), i, i + 3);
      i += 3;
      continue;
    }
    r.put(t[i] == '+' && plus == Plus::Blank ? ' ' : t[i], i, i + 1);
    ++i;
  }
  return r;
}

// The characters of a bearer token (RFC 6750's b64token), then its "=" padding.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

struct Match {
  std::size_t start = std::string_view::npos;
  std::size_t end = 0;
  std::size_t keep = 0;  // bytes at the start that stay ("Bearer " and its blanks)
};

// The next "Bearer" (any case), blanks and a token at or after `from`.
Match find_bearer(std::string_view text, std::size_t from) {
  constexpr std::string_view kWord = "bearer";
  for (std::size_t i = from; i + kWord.size() < text.size(); ++i) {
    if (lower(text[i]) != 'b') continue;
    std::size_t k = 1;
    while (k < kWord.size() && lower(text[i + k]) == kWord[k]) ++k;
    if (k < kWord.size()) continue;
    std::size_t j = i + kWord.size();
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j == i + kWord.size()) continue;
    std::size_t end = j;
    while (end < text.size() && token_char(text[end])) ++end;
    if (end == j) continue;
    while (end < text.size() && text[end] == '=') ++end;
    return Match{i, end, j - i};
  }
  return Match{};
}

// Where a secret was found, in bytes of the original text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Every occurrence of every pattern in `text`, overlapping ones included; `text` is the
// original, or `reading`'s text.
void find_patterns(const std::vector<std::string>& patterns, std::string_view text,
                   const Reading* reading, std::vector<Span>& found) {
  for (const std::string& p : patterns) {
    for (std::size_t at = text.find(p); at != std::string_view::npos; at = text.find(p, at + 1)) {
      if (reading == nullptr) {
        found.push_back({at, at + p.size()});
      } else {
        found.push_back({reading->from[at], reading->to[at + p.size() - 1]});
      }
    }
  }
}

}  // namespace

void set_current(Current kind, std::string_view value) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  std::string& slot = r.current[static_cast<std::size_t>(kind)];
  if (slot == value) return;
  slot.assign(value);
  rebuild(r);
}

ScopedSecret::ScopedSecret(std::string_view value) {
  if (value.empty()) return;
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  id_ = r.next_id++;
  r.scoped.emplace(id_, std::string(value));
  rebuild(r);
}

ScopedSecret::~ScopedSecret() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  r.scoped.erase(id_);
  rebuild(r);
}

std::string scrub(std::string_view text) {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  std::vector<Span> found;
  find_patterns(r.patterns, text, nullptr, found);
  if (!r.patterns.empty()) {
    // A peer may have escaped what it echoes; the readings only matter where the text holds
    // an escape (without a "%", the reading that keeps "+" is the text itself).
    const bool percent = text.find('%') != std::string_view::npos;
    if (text.find('\\') != std::string_view::npos) {
      const Reading reading = without_backslash_escapes(text);
      find_patterns(r.patterns, reading.text, &reading, found);
    }
    if (percent || text.find('+') != std::string_view::npos) {
      const Reading reading = without_percent_encoding(text, Plus::Blank);
      find_patterns(r.patterns, reading.text, &reading, found);
      if (percent) {
        const Reading kept = without_percent_encoding(text, Plus::Kept);
        find_patterns(r.patterns, kept.text, &kept, found);
      }
    }
  }
  for (Match m = find_bearer(text, 0); m.start != std::string_view::npos;
       m = find_bearer(text, m.end)) {
    found.push_back({m.start + m.keep, m.end});
  }
  if (found.empty()) return std::string(text);

  std::sort(found.begin(), found.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < found.size();) {
    const std::size_t start = found[i].start;
    std::size_t end = found[i].end;
    for (++i; i < found.size() && found[i].start < end; ++i) end = std::max(end, found[i].end);
    out.append(text.substr(pos, start - pos));
    out += kRedacted;
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace quorbel::secrets
