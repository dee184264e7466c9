/*
 * Finds a newer release, downloads its package and passes it to the install function once the
 * signature, the signed comment and the version have been tested. add_plugins() opens both steps
 * to pages: the check stores what it found under a handle of the calling window, and the install
 * command takes that handle back, so the check must come first. The spawned work refers to the
 * Updater and the router without owning them, so both must outlive it.
 */
#include "web/updater.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/log.h"
#include "support/text.h"
#include "support/update_site.h"
#include "web/invoke_router.h"
#include "web/page_channel.h"
#include "web/permissions.h"
#include "web/semantic_version.h"
#include "web/update_signature.h"

namespace quorbel::web {

namespace {

using nlohmann::json;

// Limits handed to the fetch function: 1 MiB for a description, 512 MiB for a package.
constexpr std::size_t kMaxDescription = 1 << 20;
constexpr std::size_t kMaxPackage = std::size_t{512} << 20;

Result<UpdateInfo> parse_description(const std::string& text, const UpdaterOptions& options) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object())
    return error("the update description is not a JSON object");
  // A missing key and a value that is not a string both become empty text. Date and notes may stay
  // empty; version, url and signature are tested below.
  auto text_of = [&](const json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  UpdateInfo info;
  info.version = text_of(doc, "version");
  info.current_version = options.current_version;
  info.date = text_of(doc, "pub_date");
  info.body = text_of(doc, "notes");
  auto platforms = doc.find("platforms");
  // The order matters: operator[] on a json that may be changed would insert a null entry for an
  // absent target, so contains() has to run before it.
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(options.target) ||
      !(*platforms)[options.target].is_object()) {
    return error("the update description has no package for " + options.target);
  }
  const json& package = (*platforms)[options.target];
  info.url = text_of(package, "url");
  info.signature = text_of(package, "signature");
  // Refusing a version that does not parse is what lets check() dereference the parsed result
  // without a test of its own. The signature only has to be present here; it is verified after the
  // download.
  if (!parse_semantic_version(info.version) || info.url.empty() || info.signature.empty()) {
    return error("the update description is incomplete");
  }
  return info;
}

}  // namespace

UpdaterConfig updater_config_from_environment(const UpdaterConfig& built_in) {
  UpdaterConfig config = built_in;
  // The override replaces the whole endpoint list, so the built-in endpoints do not remain as a
  // fallback.
  if (auto site = release::update_url_override()) config.endpoints = {std::move(*site)};
  // Not text cannot be a key: counts as unset, as for every other setting.
  const char* key = std::getenv(std::string(kUpdateKeyVariable).c_str());
  if (key != nullptr && text::is_valid_utf8(key)) {
    // A key that cannot verify anything would refuse every update without a word; the
    // built-in one keeps updates working.
    if (Status form = check_update_public_key(key); form) {
      config.pubkey = key;
    } else {
      log::warn("merlisk::updater", "MERLISK_UPDATE_KEY refused; the built-in update key is used",
                {{"error", form.error_text()}});
    }
  }
  return config;
}

UpdateFetch http_update_fetch() {
  return [](const std::string& url, std::size_t max_size,
            const std::function<void(std::size_t)>& on_chunk) -> Result<std::string> {
    http::Request request;
    request.url = url;
    request.timeout = std::chrono::minutes(5);
    request.follow_redirects = true;
    request.max_body = max_size;
    auto response = http::send(request);
    if (!response) return response.error();
    if (response->status < 200 || response->status > 299) {
      return error("the update server answered HTTP " + std::to_string(response->status));
    }
    // The body is already complete, so the callback runs once with the full size, and not at all
    // after a failure. check() passes an empty function, and calling that would throw, hence the
    // test.
    if (on_chunk) on_chunk(response->body.size());
    return std::move(response->body);
  };
}

Updater::Updater(UpdaterOptions options, UpdateFetch fetch, UpdateInstall install)
    : options_(std::move(options)), fetch_(std::move(fetch)), install_(std::move(install)) {}

Result<std::optional<UpdateInfo>> Updater::check() const {
  auto current = parse_semantic_version(options_.current_version);
  if (!current) return current.error();
  for (const auto& endpoint : options_.endpoints) {
    // Its own cap: a description is small, and one that is not is refused before it has
    // been read whole.
    auto body = fetch_(endpoint, kMaxDescription, {});
    if (!body) {
      log::warn("merlisk::updater", "update endpoint failed",
                {{"url", endpoint}, {"error", body.error_text()}});
      continue;
    }
    auto info = parse_description(*body, options_);
    if (!info) {
      log::warn("merlisk::updater", "update description refused",
                {{"url", endpoint}, {"error", info.error_text()}});
      continue;
    }
    if (*parse_semantic_version(info->version) > *current)
      return std::optional<UpdateInfo>(std::move(*info));
    return std::optional<UpdateInfo>();
  }
  return error("Could not fetch a valid release JSON from the remote");
}

// Downloads, verifies and installs in that order, reporting only the download through on_event.
// "Finished" is sent before the package is verified, so it does not mean that the update was
// accepted; the returned Status tells that.
Status Updater::download_and_install(const UpdateInfo& update,
                                     const std::function<void(std::string)>& on_event) const {
  auto emit = [&](const json& event) {
    if (on_event) on_event(event.dump());
  };
  bool started = false;
  // "Started" has to precede the first "Progress", so the first chunk sends it. The total is not
  // known to this callback, hence the null length.
  auto package = fetch_(update.url, kMaxPackage, [&](std::size_t chunk) {
    if (!started) {
      emit({{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
      started = true;
    }
    emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  });
  if (!package) return package.error();
  // Covers a fetch that succeeded without reporting a chunk; the package is here by now, so its
  // real length can be given.
  if (!started) emit({{"event", "Started"}, {"data", {{"contentLength", package->size()}}}});
  emit({{"event", "Finished"}});

  auto refused = [&](std::string text) -> Status {
    log::error("merlisk::updater", "update package refused",
               {{"version", update.version}, {"error", text}});
    return error(std::move(text));
  };
  auto comment = verify_update_signature(*package, update.signature, options_.pubkey);
  if (!comment) {
    return refused("the update's signature does not match the configured key: " +
                   comment.error_text());
  }
  // The description is anyone's who answers at an endpoint; the comment is the
  // publisher's, so an old archive, genuinely signed, cannot pass for a new release.
  const std::string offered = "quorbel " + update.version + " " + options_.target;
  // The match is exact, with single spaces between name, version and target, so the signed comment
  // must be written in just this form.
  if (*comment != offered) {
    return refused("the update's signature names \"" + *comment + "\", not the offered \"" +
                   offered + "\"");
  }
  // Tested again because this method takes whatever UpdateInfo it is given. After the comment test
  // the number compared is one that was signed. Running 1.2.0 refuses 1.2.0 and also 1.2.0+5,
  // since build text does not count in the order.
  auto version = parse_semantic_version(update.version);
  auto current = parse_semantic_version(options_.current_version);
  if (!version || !current || !(*version > *current)) {
    return refused("the update's version " + update.version +
                   " is not newer than the running version " + options_.current_version);
  }
  return install_(*package);
}

void Updater::add_plugins(InvokeRouter& router, Spawn spawn) const {
  router.add_plugin(command_key("updater", "check"),
                    [this, &router, spawn](const json&, const Caller& caller, Reply reply) {
                      // The work may run after the handler has returned, so the label and the
                      // reply are captured as copies and not through caller.
                      spawn([this, &router, label = caller.label, reply] {
                        auto found = check();
                        if (!found) return reply.reject(found.error_text());
                        if (!*found) return reply.resolve("null");
                        const UpdateInfo& info = **found;
                        // The page receives the handle and the descriptive fields only. The url
                        // and signature stay in the stored UpdateInfo, so the install step uses
                        // the values check() read.
                        const std::uint64_t rid =
                            router.resources().add(label, std::make_shared<UpdateInfo>(info));
                        reply.resolve(json{
                            {"rid", rid},
                            {"currentVersion", info.current_version},
                            {"version", info.version},
                            {"date", info.date},
                            {"body",
                             info.body}}.dump());
                      });
                    });
  router.add_plugin(
      command_key("updater", "download_and_install"),
      [this, &router, spawn](const json& args, const Caller& caller, Reply reply) {
        const std::string key = command_key("updater", "download_and_install");
        auto rid = args.find("rid");
        auto on_event = args.find("onEvent");
        // A rid of 1 passes; -1, 1.5 and the text "1" are refused with the same message as an
        // absent one.
        if (rid == args.end() || !rid->is_number_unsigned()) {
          return reply.reject("invalid args for command " + key + ": missing required key rid");
        }
        // The lookup uses the caller's label, so a handle given to another window counts as
        // invalid. The shared pointer goes into the spawned work and keeps the UpdateInfo alive if
        // the window closes during the download.
        auto update = router.resources().get<UpdateInfo>(caller.label, rid->get<std::uint64_t>());
        if (!update)
          return reply.reject("resource id " + std::to_string(rid->get<std::uint64_t>()) +
                              " is invalid");
        // Without a string in onEvent there is no channel: the install still runs and its events
        // are dropped.
        std::optional<PageChannel> channel;
        if (on_event != args.end() && on_event->is_string()) {
          channel =
              PageChannel::from_argument(router.sink(), caller.label, on_event->get<std::string>());
        }
        spawn([this, update, channel, reply]() mutable {
          Status s = download_and_install(*update, [&](std::string event) {
            if (channel) channel->send(event);
          });
          // Closed on success and failure alike, and before the reply, when the last event has
          // already been sent.
          if (channel) channel->close();
          if (!s) return reply.reject(s.error_text());
          reply.resolve("null");
        });
      });
}

}  // namespace quorbel::web
