/*
 * Guards the text that goes into a request's header lines and turns an answer's header lines into
 * name and value pairs. Validation refuses what would break a line, while form names are escaped
 * instead, so the two must be used together. Header names are matched by one ASCII-only
 * comparison, both when looking for a request header and when reading an answer.
 */
#include "support/http_request_checks.h"

#include <algorithm>

#include "support/text.h"

namespace quorbel::http {
namespace {

// CR and LF would end a header line early and start one of the caller's choosing; NUL
// would cut the text short inside the transport library.
bool breaks_header_line(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only A to Z are folded, independent of the locale; bytes of 0x80 and above must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A percent sign passes unchanged, so the result cannot be decoded unambiguously: a quote and a
// literal %22 both come out as %22.
std::string escape_form_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

Status validate(const Request& request) {
  if (request.method.empty() || breaks_header_line(request.method) ||
      request.method.find(' ') != std::string::npos) {
    return error("invalid HTTP method");
  }
  for (const auto& [name, value] : request.headers) {
    // A colon would end the name early: "A:B" with value "c" would be read as header "A" with
    // value "B: c".
    if (name.empty() || breaks_header_line(name) || name.find(':') != std::string::npos) {
      return error("invalid HTTP header name");
    }
    if (breaks_header_line(value)) return error("invalid value of HTTP header " + name);
  }
  if (const auto* raw = std::get_if<RawBody>(&request.body)) {
    if (breaks_header_line(raw->content_type)) return error("invalid content type");
  }
  if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
    if (breaks_header_line(stream->content_type)) return error("invalid content type");
    if (!stream->read) return error("HTTP client setup failed");
  }
  if (const auto* form = std::get_if<MultipartBody>(&request.body)) {
    for (const Part& part : form->parts) {
      // Quotes, CR and LF are let through here because escape_form_name rewrites them; NUL has no
      // escape there, so it is refused.
      if (part.name.find('\0') != std::string::npos) return error("invalid form part name");
      if (part.content_type && breaks_header_line(*part.content_type)) {
        return error("invalid content type of form part " + part.name);
      }
    }
  }
  return {};
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return ascii_iequal(h.first, name); });
}

void add_answer_header_line(Headers& headers, std::string_view line) {
  if (line.empty()) return;
  if (line.front() == ' ' || line.front() == '\t') {
    // A continuation joins the last value with one space: "X: a" followed by a line of tab and "b"
    // gives "a b". With no header before it, the line is dropped.
    if (!headers.empty()) {
      headers.back().second += ' ';
      headers.back().second += text::trim_blanks(line);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(line.substr(0, colon)),
                         std::string(text::trim_blanks(line.substr(colon + 1))));
  }
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequal(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace quorbel::http
