#include "auth/feedback.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "auth/backend_url.h"
#include "framework/app_handle.h"
#include "support/http_client.h"
#include "support/program_version.h"
#include "support/text.h"

namespace quorbel::auth {

Status send_feedback(AuthState& state, const std::string& backend_base, const std::string& kind,
                     const std::string& message) {
  const std::string text = text::trim(message);
  if (text.size() <= 4) return error("Please write a little more so we can act on it.");

  auto token = session_token(state);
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
  http::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/v1/feedback", backend_base);
  request.headers = {{"Authorization", fmt::format("Bearer {}", token.value())}};
  request.body =
      http::JsonBody{body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  request.timeout = state.config().feedback_timeout;

  auto response = http::send(request);
  if (!response.ok()) return error("Couldn't reach Quorbel — check your connection.");
  const long status = response->status;
  if (status == 429) return error("That's a lot of feedback for one day — try again tomorrow.");
  if (status >= 200 && status <= 299) return {};
  return error(fmt::format("Couldn't send feedback (HTTP {}).", status));
}

Status cmd_send_feedback(const AppHandle& app, const std::string& kind,
                         const std::string& message) {
  return send_feedback(*auth_state(app), backend_base_url(), kind, message);
}

}  // namespace quorbel::auth
