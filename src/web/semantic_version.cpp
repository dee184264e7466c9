/*
 * Parses version text into numbers and identifier lists, and orders the results. Parsing peels the
 * text from the right, build part first, then pre-release, until three numbers remain. Comparison
 * splits the pre-release text again at its dots, and build text is left out, so 1.0.0+a equals
 * 1.0.0+b.
 */
#include "web/semantic_version.h"

#include <charconv>
#include <vector>

namespace quorbel::web {

namespace {

// Accepts "0" but not "01", an empty text or a sign. The end test refuses trailing characters as
// in "1x", and a number beyond 64 bits fails through ec.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Gives at least one part, and keeps empty ones: "a..b" yields three. The parts are views, so the
// text must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = text.find(sep, start);
    parts.push_back(
        text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

bool valid_identifiers(std::string_view text) {
  for (std::string_view id : split(text, '.')) {
    if (id.empty()) return false;
    for (char c : id) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
  }
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // True sorts above false, so 1.2.0 (empty is true) is greater than 1.2.0-beta; two empty parts
  // are equal.
  if (pre_release.empty() || other.pre_release.empty()) {
    return pre_release.empty() <=> other.pre_release.empty();
  }
  auto a = split(pre_release, '.');
  auto b = split(other.pre_release, '.');
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    if (an && bn) {
      // The digit count decides first: 9 sorts before 10 because 1 is less than 2. Nothing is
      // converted, so long digit runs cannot overflow.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
    } else if (an != bn) {
      // Numeric identifiers sort before alphanumeric ones.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list is greater: beta comes before beta.1.
  return a.size() <=> b.size();
}

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const std::string original(text);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  SemanticVersion v;
  // The build part goes first because it may contain a dash: in "1.0.0+a-b" the search for a
  // pre-release would otherwise cut inside it.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
    if (!valid_identifiers(v.build)) return error("invalid version: " + original);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    if (!valid_identifiers(v.pre_release)) return error("invalid version: " + original);
  }
  auto nums = split(text, '.');
  if (nums.size() != 3 || !parse_number(nums[0], v.major) || !parse_number(nums[1], v.minor) ||
      !parse_number(nums[2], v.patch)) {
    return error("invalid version: " + original);
  }
  return v;
}

}  // namespace quorbel::web
