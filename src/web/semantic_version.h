// Semantic versions ("0.1.93", "1.2.0-beta.1+build.5"), as the updater compares them.
//
// Threads: plain values.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::web {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"; empty when none
  std::string build;        // without the "+"; never takes part in ordering

  // Precedence: numbers first, then a version with a pre-release part is older than
  // the same version without one; pre-release identifiers compare numerically when
  // both are numbers, else as text.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }

  std::string text() const;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; one leading "v" is accepted.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace quorbel::web
