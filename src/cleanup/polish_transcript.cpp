#include "cleanup/polish_transcript.h"

#include <fmt/format.h>

#include "auth/backend_url.h"
#include "cleanup/cleanup_checks.h"
#include "cleanup/cleanup_prompt.h"
#include "records/chat_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::cleanup {
namespace {

constexpr std::string_view kTarget = "merlisk::cleanup";

std::string_view strip_tags(std::string_view s) {
  while (s.starts_with(kTranscriptOpen)) s.remove_prefix(kTranscriptOpen.size());
  while (s.ends_with(kTranscriptClose)) s.remove_suffix(kTranscriptClose.size());
  return s;
}

}  // namespace

Result<std::string> polish_transcript(std::string_view token, std::string_view text) {
  return polish_transcript(auth::backend_base_url(), token, text);
}

Result<std::string> polish_transcript(std::string_view backend_base, std::string_view token,
                                      std::string_view text) {
  if (text::trim(text).empty()) return std::string(text);

  std::string user = std::string(kTranscriptOpen);
  user += text;
  user += kTranscriptClose;
  const records::ChatRequest body{
      kCleanupModel, 0.0f, {{"system", cleanup_instructions()}, {"user", user}}};

  http::Request request;
  request.method = "POST";
  request.url = std::string(backend_base) + "/v1/polish";
  request.timeout = kPolishTimeout;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  records::chat_request_body(request, body);

  auto sent = http::send(request);
  if (!sent.ok()) return sent.error();
  const http::Response& answer = *sent;
  if (answer.status < 200 || answer.status > 299) {
    return error(fmt::format("cleanup API {}: {}", http::status_text(answer.status), answer.body));
  }
  auto decoded = records::read_json<records::cleanup::ChatResponse>(answer.body);
  if (!decoded.ok()) return decoded.error();
  if (decoded->choices.empty() || decoded->choices.front().message.content.empty()) {
    return std::string(text);
  }

  const std::string stripped = strip_preamble(decoded->choices.front().message.content);
  const std::string cleaned = text::trim(strip_tags(stripped));

  const float ratio = static_cast<float>(cleaned.size()) / static_cast<float>(text.size());
  if (!(ratio >= 0.5f && ratio <= 2.0f)) {
    log::warn(kTarget, "cleanup output length wildly different; using original",
              {log::display("ratio", records::format_f32(ratio))});
    return std::string(text);
  }
  if (looks_like_reply(text, cleaned)) {
    log::warn(kTarget, "cleanup output looks like a response; using original");
    return std::string(text);
  }
  const float preserved = word_overlap_ratio(text, cleaned);
  if (preserved < 0.75f) {
    log::warn(kTarget, "cleanup dropped too much content; using original transcript",
              {log::display("preserved", records::format_f32(preserved))});
    return std::string(text);
  }
  return cleaned;
}

}  // namespace quorbel::cleanup
