// The update check behind cmd_fetch_latest_version: asks three sources in a fixed order,
// each at most twice, for the newest released version and answers with the first one
// obtained. Installing an update is the updater's business, not this one's.
//
// Threads: every function may run on any thread; calls share nothing. The check blocks
// its thread for the requests and the pauses, so it runs as a task.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

#include "auth/backend_client.h"
#include "support/result.h"

namespace quorbel {
class AppHandle;
}

namespace quorbel::commands {

struct UpdateSource {
  std::string label;  // "update mirror", "GitHub API", "GitHub"; "MERLISK_UPDATE_URL"
  std::string url;
};

// The three sources in the order they are asked: the backend's release manifest (at the
// backend client's address), the release repository's latest-release record and the
// manifest attached to that release. With MERLISK_UPDATE_URL set, its latest.json
// (release::update_url_override) is the only source, as it is the updater's only endpoint.
std::vector<UpdateSource> update_sources(const auth::BackendClient& backend);

struct UpdateCheckOptions {
  std::string user_agent;  // "Quorbel/0.1.93"
  std::chrono::milliseconds timeout{10'000};
  std::chrono::milliseconds pause{400};
  std::size_t max_body = 1 << 20;
};

// Waits between two attempts at one source.
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Asks each source twice (pausing after a failed first attempt), logging every failed
// attempt at WARN "update check failed" with source, attempt, url (password hidden) and
// error. Fails with "couldn't reach the update service" when all attempts failed.
Result<std::string> fetch_latest_version(std::span<const UpdateSource> sources,
                                         const UpdateCheckOptions& options, const Sleep& sleep);

// The command: the sources above, the program's user agent, pauses on the app's clock.
Result<std::string> cmd_fetch_latest_version(const AppHandle& app,
                                             const auth::BackendClient& backend);

// The version of a source's answer: "version" when the object has that member, else
// "tag_name"; it must be a string; every leading "v" is removed. Otherwise "no version in
// response".
Result<std::string> parse_latest_version(const nlohmann::json& document);

// The display text of the innermost cause: `chain` holds an error's text followed by
// those of its causes, outermost first. Empty for an empty chain.
std::string root_cause_text(std::span<const std::string> chain);

// The address as it may be logged: a password in its user information becomes "***".
std::string redact_url_password(std::string_view url);

}  // namespace quorbel::commands
