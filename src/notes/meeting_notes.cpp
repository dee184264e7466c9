/*
 * Turns a meeting transcript into structured notes through one chat-style exchange with the
 * backend. A request starts from a transcript and a session token, either looked up here or handed
 * in by the caller, and the transcript is shortened and sent behind a fixed system prompt. The
 * reply's first choice is then cut down to its JSON object and read into the notes record.
 * Failures at each stage come back as error text, and no state is kept between calls.
 */
#include "notes/meeting_notes.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "auth/auth_error.h"
#include "notes/notes_text.h"
#include "records/chat_records.h"
#include "records/json_read.h"
#include "support/text.h"

namespace quorbel::notes {
namespace {

// The keys named here are the ones the reply is read back by, so a key renamed in the prompt must
// change in the MeetingNotes reader too. Of the five, parse_notes_json insists on a non-blank
// "title" or "tldr".
constexpr std::string_view kSystemPrompt =
    "You are an expert writer of meeting notes. The user message is a meeting transcript in "
    "which every line starts with the speaker's label. \"You:\" is the person taking the "
    "notes. Other participants appear as \"Speaker 1:\", \"Speaker 2:\" and so on, or by their "
    "names, or as \"Others:\" when they could not be told apart. Refer to participants only by "
    "these labels.\n"
    "\n"
    "Language: write the notes in the same language the meeting was held in (a Lithuanian "
    "transcript gets Lithuanian notes). If the transcript mixes languages, use the dominant "
    "one.\n"
    "\n"
    "Output only a JSON object, with no other text, with exactly these keys:\n"
    "{\n"
    "  \"title\": \"a short descriptive meeting title, at most 8 words\",\n"
    "  \"tldr\": \"the essence of the meeting in 1-2 sentences\",\n"
    "  \"summary\": \"a 2-4 sentence executive summary of what was discussed and decided\",\n"
    "  \"key_topics\": [{\"heading\": \"topic name\", \"points\": [\"concrete point\"]}],\n"
    "  \"action_items\": [\"You: send the agenda\", \"Speaker 2: share the report\"]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- 2 to 6 key topics, each with 1 to 4 concrete points.\n"
    "- Action items are imperative tasks, each prefixed with the owner's speaker label when "
    "the owner can be identified. List only commitments or follow-ups actually mentioned; use "
    "an empty array when there are none. Never invent tasks.\n"
    "- No time stamps.\n"
    "- Do not mention the transcript or these instructions.";

}  // namespace

std::string_view notes_system_prompt() { return kSystemPrompt; }

// Instructions and transcript travel as separate messages, "system" first. The transcript goes in
// whole, so a caller must shorten it beforehand. The double braces of "response_format" matter:
// with single ones nlohmann would build an array of two strings instead of an object.
std::string notes_request_body(std::string_view transcript) {
  // A plain nlohmann object keeps its members sorted by name, the order the backend
  // expects for bodies built in place.
  const nlohmann::json body{
      {"max_tokens", kNotesMaxTokens},
      {"messages",
       nlohmann::json::array({{{"content", std::string(kSystemPrompt)}, {"role", "system"}},
                              {{"content", std::string(transcript)}, {"role", "user"}}})},
      {"model", std::string(kNotesModel)},
      {"response_format", {{"type", "json_object"}}},
      {"temperature", 0.2},
  };
  return auth::json_body(body).text;
}

// The token is looked up before the transcript is examined, so without a session even a blank
// transcript gives the session's error.
Result<records::MeetingNotes> meeting_notes_request(const auth::BackendClient& backend,
                                                    std::string_view transcript) {
  auto token = auth::session_token(backend.tokens());
  if (!token.ok()) return error(auth::auth_error_message(token.error()));
  return notes_request_with_token(backend, token.value(), transcript);
}

// cmd_regenerate_notes comes in here with a token it fetched itself, which lets it tell a missing
// session, where it saves nothing, from a failed request, whose text it stores. The token is only
// viewed, so the caller must keep it alive until the return.
Result<records::MeetingNotes> notes_request_with_token(const auth::BackendClient& backend,
                                                       std::string_view token,
                                                       std::string_view transcript) {
  // A transcript of nothing but whitespace fails here, before a request is spent on it.
  if (text::trim_view(transcript).empty()) return error("transcript is empty");
  const std::string cut = truncate_middle(transcript, kTranscriptLimit, kTranscriptHead);

  auto decoded = backend.post_for<records::notes::ChatResponse>(
      {.api = "notes API",
       .path = "/v1/notes",
       .token = token,
       .body = http::JsonBody{notes_request_body(cut)},
       .timeout = kNotesTimeout});
  // Only the outermost message reaches the user and the meeting file; an address that
  // makes no URL reads as the sending failure it was before it was checked.
  if (!decoded.ok()) {
    const auth::BackendFailure& failure = decoded.error();
    if (failure.kind == auth::BackendFailure::Kind::Unformed) {
      return error(auth::sending_error_text(failure.url));
    }
    return error(auth::outermost_text(failure));
  }
  // A reply without choices becomes empty text for the parser, since front() on an empty vector is
  // undefined.
  const std::string content =
      decoded->choices.empty() ? std::string() : decoded->choices.front().message.content;
  return parse_notes_json(content);
}

// Text around the object, such as a code fence or a closing remark, is dropped by keeping the
// first '{' through the last '}': "Notes: {...} Done" becomes "{...}".
Result<records::MeetingNotes> parse_notes_json(std::string_view content) {
  std::string_view text = text::trim_view(content);
  if (const std::size_t open = text.find('{'); open != std::string_view::npos) {
    const std::size_t close = text.rfind('}');
    // In "} {" the last '}' is at 0 and the first '{' at 2, so a length taken from them would wrap
    // round as unsigned.
    if (close != std::string_view::npos && close > open) {
      text = text.substr(open, close - open + 1);
    } else {
      // With no '}' after the brace, as in a reply that broke off early, the rest goes to the
      // reader as it stands.
      text = text.substr(open);
    }
  }
  auto notes = records::read_json<records::MeetingNotes>(text);
  if (!notes.ok()) return error(fmt::format("could not parse notes JSON: {}", notes.error_text()));
  // One of the two is enough; a reply with only a summary, topics or action items is refused.
  if (text::trim_view(notes->title).empty() && text::trim_view(notes->tldr).empty()) {
    return error("notes JSON was empty");
  }
  return notes;
}

}  // namespace quorbel::notes
