// UTF-8 checks used where the exact bytes matter: whether a file's text is valid
// UTF-8, and the lossy repair the writer applies (each maximal invalid subsequence
// becomes one U+FFFD, as the usual lossy conversion does).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbel::records {

bool is_valid_utf8(std::string_view bytes);

// Length of the valid UTF-8 sequence starting at `bytes[0]`, or 0 when it is not the
// start of one; `*invalid_len` then gets the length of the maximal invalid subpart
// (at least 1) that one replacement character stands for.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t* invalid_len);

}  // namespace quorbel::records
