#include "wiki/wiki_llm.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "auth/backend_url.h"
#include "records/chat_records.h"
#include "records/json_read.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::wiki {
namespace {

constexpr std::string_view kTarget = "merlisk::wiki";

bool visible_ascii(std::string_view s) {
  for (const char c : s) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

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
    if (starts_with_ascii_nocase(url, scheme)) rest = url.substr(scheme.size());
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  std::string_view port;
  if (host.starts_with('[')) {
    // An IPv6 literal: its colons are not the port's.
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty() && !port.starts_with(':')) return false;
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty()) port.remove_prefix(1);
  const auto forbidden_in_host = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f ||
           std::string_view("<>[]^|\\%\"").find(c) != std::string_view::npos;
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !host.empty() && std::none_of(host.begin(), host.end(), forbidden_in_host) &&
         std::all_of(port.begin(), port.end(), digit);
}

}  // namespace

std::string wiki_request_body(std::string_view system_prompt, std::string_view user_prompt,
                              std::uint32_t max_tokens) {
  // nlohmann::json keeps object keys sorted, which is the order this body is written in.
  nlohmann::json body;
  body["max_tokens"] = max_tokens;
  body["messages"] = nlohmann::json::array({
      {{"content", system_prompt}, {"role", "system"}},
      {{"content", user_prompt}, {"role", "user"}},
  });
  body["model"] = kWikiModel;
  body["response_format"] = {{"type", "json_object"}};
  body["temperature"] = 0.3;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> wiki_llm_call(std::string_view token, std::string_view system_prompt,
                                  std::string_view user_prompt, std::uint32_t max_tokens,
                                  const Sleeper& sleep) {
  if (!visible_ascii(token)) return error("builder error");
  const std::string body = wiki_request_body(system_prompt, user_prompt, max_tokens);

  http::Request request;
  request.method = "POST";
  request.timeout = kWikiCallTimeout;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = http::JsonBody{body};

  int retries = 0;
  for (;;) {
    request.url = fmt::format("{}/v1/notes", auth::backend_base_url());
    if (!well_formed_http_url(request.url)) return error("builder error");
    auto sent = http::send(request);
    if (!sent.ok()) return error(fmt::format("error sending request for url ({})", request.url));
    const http::Response& answer = *sent;

    if (answer.status == 429 && retries < kWikiRetryLimit) {
      ++retries;
      log::debug(kTarget, "wiki LLM rate-limited; backing off", {{"attempt", retries}});
      if (!sleep(std::chrono::milliseconds(20'000) * retries)) return error(std::string(kWikiCallStopped));
      continue;
    }
    if (answer.status >= 200 && answer.status <= 299) {
      auto decoded = records::read_json<records::wiki::Resp>(answer.body);
      if (!decoded.ok()) return error("error decoding response body");
      if (decoded->choices.empty()) return std::string();
      return std::move(decoded->choices.front().message.content);
    }
    return error(fmt::format("wiki API {}: {}", http::status_text(answer.status),
                             text::repair_utf8(answer.body)));
  }
}

std::string_view extract_json_object(std::string_view answer) {
  const std::string_view trimmed = text::trim_view(answer);
  const std::size_t open = trimmed.find('{');
  const std::size_t close = trimmed.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return trimmed;
  }
  return trimmed.substr(open, close - open + 1);
}

Result<records::PlanResponse> read_plan_response(std::string_view answer) {
  return records::read_json<records::PlanResponse>(extract_json_object(answer));
}

Result<records::WriteResponse> read_write_response(std::string_view answer) {
  return records::read_json<records::WriteResponse>(extract_json_object(answer));
}

}  // namespace quorbel::wiki
