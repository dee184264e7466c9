/*
 * Finds the newest released version by asking a list of sources in turn until one gives a usable
 * answer. update_sources builds the list, fetch_latest_version walks it, and attempt turns one
 * HTTP exchange into a version or an error text, with parse_latest_version reading the body. The
 * reasons for single failures go to the log, while the caller gets one general message once the
 * list is used up. cmd_fetch_latest_version supplies the user agent and the waiting, so the loop
 * itself does not depend on the application.
 */
#include "commands/update_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/release_site.h"
#include "framework/app_handle.h"
#include "support/http_client.h"
#include "support/http_status.h"
#include "support/log.h"
#include "support/update_site.h"

namespace quorbel::commands {
namespace {

constexpr std::string_view kTarget = "merlisk::ipc";
constexpr std::string_view kNoVersion = "no version in response";

// Library messages start with their own bracketed code ("[json.exception.parse_error.101]
// parse error at ..."); the page and the log want the message itself.
std::string without_library_code(std::string_view what) {
  if (what.starts_with('[')) {
    const auto close = what.find("] ");
    // The 2 covers the bracket and the space after it. A text that opens with a bracket but has no
    // "] " is kept whole.
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// One attempt at one source: the version text, or the attempt's error text.
Result<std::string> attempt(const UpdateSource& source, const UpdateCheckOptions& options) {
  http::Request request;
  request.method = "GET";
  request.url = source.url;
  request.headers = {{"User-Agent", options.user_agent}};
  request.timeout = options.timeout;
  // GitHub answers a releases/latest/download address with a redirect to the attached file, so
  // that source depends on this.
  request.follow_redirects = true;
  request.max_body = options.max_body;

  auto response = http::send(request);
  if (!response.ok()) {
    const std::string chain[] = {response.error_text()};
    return error(root_cause_text(chain));
  }
  // A redirect status that still arrives here counts as a failure, like any other status outside
  // 200 to 299.
  if (response->status < 200 || response->status > 299) {
    return error("HTTP " + http::status_text(response->status));
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(response->body);
  } catch (const std::exception& e) {
    // root_cause_text keeps the last entry, so the log shows the parser's message and not the
    // general one before it. Catching the exception here lets the caller go on to its next
    // attempt.
    const std::string chain[] = {"error decoding response body", without_library_code(e.what())};
    return error(root_cause_text(chain));
  }
  return parse_latest_version(document);
}

}  // namespace

std::vector<UpdateSource> update_sources(const auth::BackendClient& backend) {
  using namespace release_site;
  if (auto site = release::update_url_override()) {
    return {{std::string(release::kUpdateUrlVariable), std::move(*site)}};
  }
  return {
      {"update mirror", backend.url("/updates/latest.json")},
      {"GitHub API", fmt::format("{}/repos/{}/{}/releases/latest", kRepositoryApiHost,
                                 kRepositoryOwner, kRepositoryName)},
      {"GitHub", fmt::format("{}/{}/{}/releases/latest/download/latest.json", kRepositoryHost,
                             kRepositoryOwner, kRepositoryName)},
  };
}

Result<std::string> fetch_latest_version(std::span<const UpdateSource> sources,
                                         const UpdateCheckOptions& options, const Sleep& sleep) {
  for (const UpdateSource& source : sources) {
    for (int n = 0; n < 2; ++n) {
      auto version = attempt(source, options);
      if (version.ok()) return version;
      log::warn(kTarget, "update check failed",
                {{"source", source.label},
                 {"attempt", n},
                 {"url", redact_url_password(source.url)},
                 {"error", version.error_text()}});
      // Waits only between the two attempts at one source; after the second failure the next
      // source is asked at once. With three failing sources that makes six requests and three
      // pauses. An empty sleep function means no waiting.
      if (n == 0 && sleep) sleep(options.pause);
    }
  }
  return error("couldn't reach the update service");
}

Result<std::string> cmd_fetch_latest_version(const AppHandle& app,
                                             const auth::BackendClient& backend) {
  const PackageInfo& info = app.package_info();
  UpdateCheckOptions options;
  options.user_agent = info.product_name + "/" + info.version;
  platform::Clock& clock = app.clock();
  // The clock is captured by reference, which is enough because the callback is used only during
  // this call.
  return fetch_latest_version(update_sources(backend), options,
                              [&clock](std::chrono::milliseconds d) { clock.sleep_for(d); });
}

Result<std::string> parse_latest_version(const nlohmann::json& document) {
  const nlohmann::json* member = nullptr;
  if (document.is_object()) {
    auto it = document.find("version");
    // GitHub's release record carries its tag here. The fallback depends on "version" being
    // absent: one that is present but not a string fails below, without a look at "tag_name".
    if (it == document.end()) it = document.find("tag_name");
    if (it != document.end()) member = &*it;
  }
  if (member == nullptr || !member->is_string()) return error(std::string(kNoVersion));
  const auto& text = member->get_ref<const std::string&>();
  // "v0.1.93" gives "0.1.93". For an empty text or one of nothing but "v" the search returns npos,
  // and the limit to size() makes substr give an empty text instead of throwing.
  return text.substr(std::min(text.find_first_not_of('v'), text.size()));
}

std::string root_cause_text(std::span<const std::string> chain) {
  return chain.empty() ? std::string() : chain.back();
}

std::string redact_url_password(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto authority_begin = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority_begin);
  // The search stays within the authority, so an "@" or ":" in the path or the query is not taken
  // for user information.
  const std::string_view authority = url.substr(
      authority_begin, authority_end == std::string_view::npos ? std::string_view::npos
                                                               : authority_end - authority_begin);
  // The last "@" ends the user information, so a password that itself contains "@" is hidden
  // whole. The first ":" before it starts the password, which leaves a port out of the search.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  // For the authority "u:pw@h:80", at is 4 and colon is 1: the copy runs through "u:", then come
  // "***" and the rest from "@h:80".
  std::string out(url.substr(0, authority_begin + colon + 1));
  out += "***";
  out += url.substr(authority_begin + at);
  return out;
}

}  // namespace quorbel::commands
