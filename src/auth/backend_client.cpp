/*
 * Sends authorised POST requests to the backend and sorts their failures into kinds. A request is
 * first checked for a usable address and token, then sent, then judged by its status, so each
 * failure shows how far it got. The failure keeps the address and a detailed text, from which
 * outermost_text picks the short form.
 */
#include "auth/backend_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/http_status.h"
#include "support/secret_scrubber.h"
#include "support/text.h"

namespace quorbel::auth {
namespace {

// Keeps spaces, line breaks and other control characters out of the Authorization header, where a
// line break would end the header early. An empty string passes.
bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

// The prefix must already be in lower case, as only the characters of `s` are folded.
bool starts_with_ascii_nocase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// Whether `url` is an absolute http or https address with a host that can be named and a
// numeric port, when it gives one. The transport would otherwise guess a scheme for "not
// a url/v1/notes", try to resolve it and report a sending failure, as if a setting that
// can never work were a network fault.
bool well_formed_http_url(std::string_view url) {
  std::string_view rest;
  for (const std::string_view scheme : {"http://", "https://"}) {
    // With any other scheme `rest` stays empty, so the host is empty too and the final test
    // refuses the address.
    if (starts_with_ascii_nocase(url, scheme)) rest = url.substr(scheme.size());
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // Drops a user name and password, whose colon would otherwise be taken for the port's:
  // "user:pw@host:80" leaves "host:80".
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  std::string_view port;
  if (host.starts_with('[')) {
    // An IPv6 literal: its colons are not the port's.
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    // "[::1]:8080" splits into host "::1" and port ":8080"; in "[::1]x" the rest doesn't start
    // with a colon and is refused.
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty() && !port.starts_with(':')) return false;
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  // The port still has its colon here. "host:" leaves an empty port, which passes the digit test
  // just like an address without one.
  if (!port.empty()) port.remove_prefix(1);
  const auto forbidden_in_host = [](char c) {
    // Made unsigned so that bytes from 0x80 up don't compare as negative and fall under the
    // control character test; non-ASCII host names therefore pass.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f ||
           std::string_view("<>[]^|\\%\"").find(c) != std::string_view::npos;
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !host.empty() && std::none_of(host.begin(), host.end(), forbidden_in_host) &&
         std::all_of(port.begin(), port.end(), digit);
}

}  // namespace

std::string backend_status_text(std::string_view api, long status, std::string_view body,
                                const BodyQuote& quote) {
  // Scrubbed before it is shortened, because a secret cut in two would no longer be recognised.
  // `text` owns the bytes that `quoted` views, so it must outlive the formatting.
  const std::string text = text::repair_utf8(secrets::scrub(body));
  std::string_view quoted = quote.trimmed ? text::trim_view(text) : std::string_view(text);
  if (quote.max_chars != kWholeBody) quoted = text::first_code_points(quoted, quote.max_chars);
  return fmt::format("{} {}: {}", api, http::status_text(status), quoted);
}

http::JsonBody json_body(const nlohmann::json& document) {
  return http::JsonBody{document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string sending_error_text(std::string_view url) {
  return fmt::format("error sending request for url ({})", url);
}

std::string outermost_text(const BackendFailure& failure) {
  switch (failure.kind) {
    case BackendFailure::Kind::Unformed: return std::string(kUnformedRequestText);
    // Built from the address alone; the transport's own text stays in failure.text.
    case BackendFailure::Kind::Sending: return sending_error_text(failure.url);
    case BackendFailure::Kind::Status: return failure.text;
    case BackendFailure::Kind::Decoding: return std::string(kUndecodableAnswerText);
  }
  return failure.text;
}

BackendClient::BackendClient(std::string base_url, AuthState& tokens)
    : base_url_(std::move(base_url)), tokens_(tokens) {}

std::string BackendClient::url(std::string_view path) const {
  std::string url = base_url_;
  url += path;
  return url;
}

BackendResult<http::Response> BackendClient::post(BackendCall call) const {
  http::Request request;
  request.method = "POST";
  request.url = url(call.path);
  // Checked before anything is sent, and on the joined address, since base and path are put
  // together without a separator being added.
  if (!well_formed_http_url(request.url) || !visible_ascii(call.token)) {
    using enum BackendFailure::Kind;
    return BackendFailure{Unformed, std::string(kUnformedRequestText), std::move(request.url)};
  }
  request.timeout = call.timeout;
  request.headers.reserve(call.headers.size() + 1);
  request.headers.emplace_back("Authorization", fmt::format("Bearer {}", call.token));
  for (auto& header : call.headers) request.headers.push_back(std::move(header));
  request.body = std::move(call.body);

  auto sent = http::send(request);
  if (!sent.ok()) {
    return BackendFailure{BackendFailure::Kind::Sending, sent.error_text(), std::move(request.url)};
  }
  if (sent->status < 200 || sent->status > 299) {
    // Made before the answer is moved into the failure, as it reads the status and body. The
    // caller gets the whole answer along with the text.
    std::string text = backend_status_text(call.api, sent->status, sent->body, call.quote);
    return BackendFailure{BackendFailure::Kind::Status, std::move(text), std::move(request.url),
                          std::move(sent).value()};
  }
  return std::move(sent).value();
}

}  // namespace quorbel::auth
