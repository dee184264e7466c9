// What every implementation of the HTTP client does the same way before a request
// leaves: the refusal of texts that would add header lines, and the escaping of form-data
// names. For http_client.cpp and its Windows counterpart only.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "support/http_client.h"
#include "support/result.h"

namespace quorbel::http {

// Equal, without regard to ASCII case.
bool ascii_iequal(std::string_view a, std::string_view b);

// The escaping browsers apply to form-data names and file names, so that a file name
// taken from the user's disk can neither close the quoted parameter nor add a line.
std::string escape_form_name(std::string_view name);

// Refuses a request whose method, header names or values, content types or part names
// could end a header line early (the texts of http_client.h's `send`).
Status validate(const Request& request);

// Whether `headers` has one of that name, compared without regard to ASCII case.
bool has_header(const Headers& headers, std::string_view name);

// Takes one header line of an answer (without its line end) into `headers`: "Name:
// value" with the value trimmed, or an obsolete folded continuation of the last value.
// Other lines are ignored.
void add_answer_header_line(Headers& headers, std::string_view line);

}  // namespace quorbel::http
