// How much of an answer's body goes into a log line. Error answers of outside services
// can be long (whole HTML pages); a log keeps only their start.
//
// Threads: a pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbel::auth {

inline constexpr std::size_t kLoggedBodyLimit = 512;

// The body, scrubbed of secrets, as it is when it has at most kLoggedBodyLimit bytes; else
// its first bytes up to the limit followed by "…", a character cut in two replaced by
// U+FFFD.
std::string answer_excerpt(std::string_view body);

}  // namespace quorbel::auth
