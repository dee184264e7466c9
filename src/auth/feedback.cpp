/*
 * Sends one feedback message to the backend and turns each failure into a sentence for the user.
 * The checks run from cheapest to dearest: the text's length, then a session token, then the
 * request, so a message that is too short never touches the session or the network.
 */
#include "auth/feedback.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "support/program_version.h"
#include "support/text.h"

namespace quorbel::auth {

Status cmd_send_feedback(const BackendClient& backend, const std::string& kind,
                         const std::string& message) {
  const std::string text = text::trim(message);
  // The size counts UTF-8 bytes after trimming: "okay" is refused and "okay!" passes, as do two
  // characters of three bytes each.
  if (text.size() <= 4) return error("Please write a little more so we can act on it.");

  auto token = session_token(backend.tokens());
  if (!token.ok()) {
    if (std::holds_alternative<NotSignedIn>(token.error())) {
      return error("Sign in first so we can reply.");
    }
    return error(auth_error_message(token.error()));
  }

  // nlohmann's plain object keeps its members sorted by name, the order the backend
  // expects.
  const nlohmann::json body{{"app_version", program_version()},
                            {"kind", kind},
                            {"message", text},
                            {"platform", kFeedbackPlatform}};
  auto sent = backend.post({.api = "feedback API",
                            .path = "/v1/feedback",
                            .token = token.value(),
                            .body = json_body(body),
                            .timeout = backend.tokens().config().feedback_timeout});
  if (sent.ok()) return {};
  const BackendFailure& failure = sent.error();
  // Only a Status failure carries an answer, so the other kinds must leave before the status is
  // read below.
  if (failure.kind != BackendFailure::Kind::Status) {
    return error("Couldn't reach Quorbel — check your connection.");
  }
  const long status = failure.answer.status;
  if (status == 429) return error("That's a lot of feedback for one day — try again tomorrow.");
  return error(fmt::format("Couldn't send feedback (HTTP {}).", status));
}

}  // namespace quorbel::auth
