// The updater behind the pages' "plugin:updater|..." calls: reads the update description
// "latest.json" from the configured endpoints in order, offers a newer version as a
// resource handle, and downloads and installs it only when the package's signature
// verifies against the configured public key and its signed trusted comment is
// "quorbel <version> <platform>" for exactly the version offered and this platform (as
// scripts/package signs it), a version newer than the running one. A description can
// claim any version; only the signed comment says which release the archive is.
//
// latest.json: {"version": "0.2.0", "notes": "...", "pub_date": "...",
//               "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
// where "signature" is the base64 of the package's minisign signature file, and the
// platform name is `UpdaterOptions::target`.
//
// Threads: check() and download_and_install() block on the network; the plugin handlers
// run them as tasks through `spawn`. Everything else is immutable after construction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "web/manifest.h"

namespace quorbel::web {

class InvokeRouter;
using Spawn = std::function<void(std::function<void()>)>;

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::string target = "windows-x86_64";
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
};

// The environment variable that replaces the updater's public key (the base64 of a
// minisign public key file, as the manifest holds its own).
inline constexpr std::string_view kUpdateKeyVariable = "MERLISK_UPDATE_KEY";

// The updater's endpoints and key: `built_in` (the manifest's), with
// MERLISK_UPDATE_URL's latest.json as the only endpoint when that is set
// (release::update_url_override), and MERLISK_UPDATE_KEY's key when that is set and
// valid UTF-8. A value of MERLISK_UPDATE_KEY that is not a key of the updater's form is
// refused with one WARN line (the value itself is not logged) and the built-in key stays.
UpdaterConfig updater_config_from_environment(const UpdaterConfig& built_in);

// Fetches a URL whole, failing as soon as more than `max_size` bytes arrive; `on_chunk`
// (may be empty) hears the size of each received piece.
using UpdateFetch =
    std::function<Result<std::string>(const std::string& url, std::size_t max_size,
                                      const std::function<void(std::size_t)>& on_chunk)>;
// Hands a verified package to the installer.
using UpdateInstall = std::function<Status(const std::string& package)>;

// A fetch over the program's HTTP client (HTTPS, time-out, redirects followed).
UpdateFetch http_update_fetch();

class Updater {
 public:
  Updater(UpdaterOptions options, UpdateFetch fetch, UpdateInstall install);

  // The first endpoint that answers with a valid description decides: an update when its
  // version is newer than the current one, else none. Fails when no endpoint gives a
  // valid description.
  Result<std::optional<UpdateInfo>> check() const;

  // Downloads the package, verifies its signature and installs it. A package whose
  // signature does not verify, whose trusted comment names another release than
  // "quorbel <update.version> <target>", or whose version is not newer than the running
  // one is never installed.
  Status download_and_install(const UpdateInfo& update,
                              const std::function<void(std::string)>& on_event) const;

  // Adds "plugin:updater|check" and "plugin:updater|download_and_install" to the router;
  // the updater and the router must outlive every call they take.
  void add_plugins(InvokeRouter& router, Spawn spawn) const;

 private:
  UpdaterOptions options_;
  UpdateFetch fetch_;
  UpdateInstall install_;
};

}  // namespace quorbel::web
