#include "support/secret_scrubber.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "support/json_string.h"

namespace quorbel::secrets {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::array<std::string, 2> current;           // by Current; guarded by mu
  std::map<std::uint64_t, std::string> scoped;  // guarded by mu
  std::uint64_t next_id = 1;                    // guarded by mu
  // Every registered secret in each of its forms, without repeats; guarded by mu.
  std::vector<std::string> patterns;
};

// Lives for the whole process and is never destroyed, like the logger that uses it, so
// a thread that logs while the process exits never meets a destroyed lock.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The secret as a JSON writer puts it inside a string.
std::string json_form(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  json_string::append_escaped(out, s);
  return out;
}

void add_forms(std::vector<std::string>& patterns, const std::string& secret) {
  if (secret.empty()) return;
  patterns.push_back(secret);
  std::string json = json_form(secret);
  if (json != secret) patterns.push_back(std::move(json));
}

void rebuild(Registry& r) {
  std::vector<std::string> patterns;
  for (const std::string& s : r.current) add_forms(patterns, s);
  for (const auto& [id, s] : r.scoped) add_forms(patterns, s);
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  r.patterns = std::move(patterns);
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
  const std::vector<std::string>& patterns = r.patterns;
  // Where each pattern occurs next, found again only once the scan has passed it.
  std::vector<std::size_t> next(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) next[i] = text.find(patterns[i]);
  Match bearer = find_bearer(text, 0);

  std::string out;
  std::size_t pos = 0;
  for (;;) {
    Match best;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (next[i] != std::string_view::npos && next[i] < pos) next[i] = text.find(patterns[i], pos);
      if (next[i] == std::string_view::npos) continue;
      const std::size_t end = next[i] + patterns[i].size();
      if (next[i] < best.start || (next[i] == best.start && end > best.end)) {
        best = Match{next[i], end, 0};
      }
    }
    if (bearer.start != std::string_view::npos && bearer.start < pos) {
      bearer = find_bearer(text, pos);
    }
    if (bearer.start != std::string_view::npos &&
        (bearer.start < best.start || (bearer.start == best.start && bearer.end > best.end))) {
      best = bearer;
    }
    if (best.start == std::string_view::npos) break;
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(pos, best.start - pos + best.keep));
    out += kRedacted;
    pos = best.end;
  }
  if (pos == 0) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

}  // namespace quorbel::secrets
