/*
 * Sends the tagged transcript with the fixed instructions, cuts preamble and tags from the answer,
 * then tests it for length, reply-like opening and kept words, in that order. The first test that
 * fails ends the call with the caller's text, so a caller cannot tell from the result alone
 * whether the clean-up was used.
 */
#include "cleanup/polish_transcript.h"

#include "cleanup/cleanup_checks.h"
#include "cleanup/cleanup_prompt.h"
#include "records/chat_records.h"
#include "records/json_write.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::cleanup {
namespace {

constexpr std::string_view kTarget = "merlisk::cleanup";

// Loops because a tag may be echoed more than once; tags inside the text stay.
std::string_view strip_tags(std::string_view s) {
  while (s.starts_with(kTranscriptOpen)) s.remove_prefix(kTranscriptOpen.size());
  while (s.ends_with(kTranscriptClose)) s.remove_suffix(kTranscriptClose.size());
  return s;
}

}  // namespace

Result<std::string> polish_transcript(const auth::BackendClient& backend, std::string_view token,
                                      std::string_view text) {
  if (text::trim(text).empty()) return std::string(text);

  std::string user = std::string(kTranscriptOpen);
  user += text;
  user += kTranscriptClose;
  const records::ChatRequest body{
      kCleanupModel, 0.0f, {{"system", cleanup_instructions()}, {"user", user}}};

  auto decoded = backend.post_for<records::cleanup::ChatResponse>({.api = "cleanup API",
                                                                   .path = "/v1/polish",
                                                                   .token = token,
                                                                   .body = auth::record_body(body),
                                                                   .timeout = kPolishTimeout});
  if (!decoded.ok()) return error(decoded.error().text);
  // The order matters: front() on an empty list is undefined.
  if (decoded->choices.empty() || decoded->choices.front().message.content.empty()) {
    return std::string(text);
  }

  // The preamble goes first, since a "Sure!" line ahead of the opening tag would hide it from
  // strip_tags. The second trim takes the blanks that stood just inside the tags.
  const std::string stripped = strip_preamble(decoded->choices.front().message.content);
  const std::string cleaned = text::trim(strip_tags(stripped));

  // Sizes are in bytes, and text.size() is not zero because blank text returned above. For 400
  // bytes, 200 to 800 are accepted; an answer stripped to nothing gives 0 and is refused here.
  const float ratio = static_cast<float>(cleaned.size()) / static_cast<float>(text.size());
  if (!(ratio >= 0.5f && ratio <= 2.0f)) {
    log::warn(kTarget, "cleanup output length wildly different; using original",
              {log::display("ratio", records::format_f32(ratio))});
    return std::string(text);
  }
  // Compares with the untagged `text`, as the opening tag would hide how the dictation itself
  // begins.
  if (looks_like_reply(text, cleaned)) {
    log::warn(kTarget, "cleanup output looks like a response; using original");
    return std::string(text);
  }
  const float preserved = word_overlap_ratio(text, cleaned);
  // Exactly 0.75 passes: of 8 counted words, 6 found keep the clean-up, while 5 (0.625) bring back
  // the original.
  if (preserved < 0.75f) {
    log::warn(kTarget, "cleanup dropped too much content; using original transcript",
              {log::display("preserved", records::format_f32(preserved))});
    return std::string(text);
  }
  return cleaned;
}

}  // namespace quorbel::cleanup
