// The program's one way to its own backend. Start-up builds one BackendClient over the
// base address it read once (backend_url.h) and the session's token source; every
// backend request goes through its one call path: the address and the bearer token are
// checked before anything is sent, the request is POSTed with its own time-out, an answer
// succeeds only with a 2xx status, an error answer becomes "<api> <status>: <body>" with
// the body scrubbed of secrets, and a successful answer is decoded.
//
// A failure keeps its kind, so that each caller can say it in its own words where its
// texts differ (the feedback command's, the transcription's error kinds); the text each
// kind carries is the one a caller that passes failures through shows.
//
// Threads: thread-safe; calls share nothing but the token source, which locks itself.
// Every call blocks its caller for up to the call's time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "auth/auth_state.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/http_client.h"
#include "support/result.h"

namespace quorbel::auth {

// The text of a request that cannot be formed: the address makes no http or https URL
// with a host, or the token is no header value. Nothing was sent.
inline constexpr std::string_view kUnformedRequestText = "builder error";
// The text of a 2xx answer that did not decode, for callers that name no decoder's detail.
inline constexpr std::string_view kUndecodableAnswerText = "error decoding response body";

inline constexpr std::size_t kWholeBody = std::numeric_limits<std::size_t>::max();

// How much of an error answer's body its status text quotes.
struct BodyQuote {
  bool trimmed = false;                // white space removed at both ends first
  std::size_t max_chars = kWholeBody;  // then cut to its first characters (not bytes)
};

// One request to the backend.
struct BackendCall {
  std::string_view api;    // names the API in the status text: "summarize API"
  std::string path;        // follows the base address, query included: "/v1/summarize"
  std::string_view token;  // sent as "Authorization: Bearer <token>"
  http::Body body;
  std::chrono::milliseconds timeout{0};  // the whole exchange
  http::Headers headers;                 // sent after the Authorization header
  BodyQuote quote;
};

struct BackendFailure {
  enum class Kind : std::uint8_t {
    Unformed,  // kUnformedRequestText; nothing was sent
    Sending,   // no answer (connection, TLS, time-out): the transport's own text
    Status,    // an answer outside 2xx: backend_status_text
    Decoding,  // a 2xx answer the decoder refused: the decoder's text
  };
  Kind kind = Kind::Sending;
  std::string text;
  std::string url;        // the request's address
  http::Response answer;  // Status only: the answer as it came (body unscrubbed)
};

template <class T>
using BackendResult = Result<T, BackendFailure>;

// "<api> <status> <reason phrase>: <body>": the body scrubbed of secrets (before any cut,
// which could leave a secret's start that no longer matches it), invalid UTF-8 replaced
// by U+FFFD, then trimmed and cut as `quote` says.
std::string backend_status_text(std::string_view api, long status, std::string_view body,
                                const BodyQuote& quote = {});

// The two bodies of backend requests, both compact JSON: a document built in place (a
// plain nlohmann object writes its members in ascending order of their names; invalid
// UTF-8 in its texts is replaced by U+FFFD), and a record in its field order.
http::JsonBody json_body(const nlohmann::json& document);
template <class T>
http::JsonBody record_body(const T& record) {
  return http::JsonBody{records::write_compact(record)};
}

// "error sending request for url (<url>)": the words of callers that report every
// failure to send, whatever the transport said, by the address.
std::string sending_error_text(std::string_view url);

// The failure as its outermost message alone, without the transport's or the decoder's
// detail: kUnformedRequestText, sending_error_text, the status text, or
// kUndecodableAnswerText.
std::string outermost_text(const BackendFailure& failure);

// Where the base address comes from: backend_url.h.
class BackendClient {
 public:
  // `tokens` must outlive the client.
  BackendClient(std::string base_url, AuthState& tokens);

  const std::string& base_url() const { return base_url_; }
  // The base address followed by `path`, joined as they are.
  std::string url(std::string_view path) const;
  // The session's token source (access_token.h takes it).
  AuthState& tokens() const { return tokens_; }

  // The 2xx answer of a POST of the call, or its failure.
  BackendResult<http::Response> post(BackendCall call) const;

  // The same with the answer's body decoded by `decode` (body → Result<T>).
  template <class T, class Decode>
  BackendResult<T> post_for(BackendCall call, Decode&& decode) const {
    std::string url = this->url(call.path);
    auto answer = post(std::move(call));
    if (!answer.ok()) return answer.error();
    Result<T> decoded = std::forward<Decode>(decode)(std::string_view(answer->body));
    if (!decoded.ok()) {
      return BackendFailure{BackendFailure::Kind::Decoding, decoded.error_text(), std::move(url)};
    }
    return std::move(decoded).value();
  }
  // Decoded by the strict record reader (records/json_read.h).
  template <class T>
  BackendResult<T> post_for(BackendCall call) const {
    return post_for<T>(std::move(call),
                       [](std::string_view body) { return records::read_json<T>(body); });
  }

 private:
  const std::string base_url_;
  AuthState& tokens_;
};

}  // namespace quorbel::auth
