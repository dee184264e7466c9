/*
 * Wires the parts behind the program's pages together and puts them behind the desktop's web view
 * interface. A page call is wrapped in a Reply that passes on only its first answer, then goes to
 * the router; events go to the bus, which reaches pages through a sink over the desktop.
 * Construction ends by attaching to the desktop, and destruction starts by detaching.
 */
#include "web/page_host.h"

#include <atomic>
#include <memory>

#include "support/secret_scrubber.h"
#include "web/page_response.h"

namespace quorbel::web {

namespace {

// The sink holds a reference, so the desktop must outlive every copy of it.
PageSink desktop_sink(platform::Desktop& desktop) {
  return [&desktop](const std::string& label, std::uint64_t callback, const std::string& message) {
    // A page that is already gone has nobody to tell.
    (void)desktop.deliver(label, callback, message);
  };
}

// Endpoints passed in by the caller win over those of the environment or manifest; the public key
// always comes from the configuration.
UpdaterOptions updater_options(const Manifest& manifest, std::vector<std::string> endpoints,
                               std::string target) {
  UpdaterConfig config = updater_config_from_environment(manifest.updater);
  if (endpoints.empty()) endpoints = std::move(config.endpoints);
  return UpdaterOptions{std::move(endpoints), std::move(config.pubkey), manifest.version,
                        std::move(target)};
}

}  // namespace

// Members are built in the order the class declares them: the router refers to the manifest's
// permissions, the resources and the bus, so these must stay declared before it. options.spawn is
// copied, not moved, because the body needs it again.
PageHost::PageHost(platform::Desktop& desktop, platform::Dialogs& dialogs, PageHostOptions options)
    : desktop_(desktop),
      manifest_(build_manifest(packed_assets())),
      events_(desktop_sink(desktop)),
      router_(manifest_.permissions, std::move(options.commands), events_, resources_, desktop,
              dialogs, options.spawn, desktop_sink(desktop), std::move(options.own_origin),
              options.restart ? std::move(options.restart)
                              : std::function<void()>([&desktop] { desktop.restart(); })),
      updater_(updater_options(manifest_, std::move(options.update_endpoints),
                               std::move(options.update_target)),
               options.update_fetch ? std::move(options.update_fetch) : http_update_fetch(),
               options.update_install
                   ? std::move(options.update_install)
                   : UpdateInstall([](const std::string&) {
                       return Status(error("installing updates is not available in this build"));
                     })) {
  // The updater's commands are added before the host is attached, since the router's handler map
  // has to be complete when calls start to arrive.
  updater_.add_plugins(router_, options.spawn);
  desktop_.set_web_view_host(this);
}

// Detaching happens in the body, while all members still exist.
PageHost::~PageHost() { desktop_.set_web_view_host(nullptr); }

platform::WebResource PageHost::serve(std::string_view path) {
  PageResponse page = serve_page(manifest_.assets, path);
  return platform::WebResource{page.status, std::move(page.content_type),
                               std::move(page.content_security_policy), std::move(page.body)};
}

void PageHost::page_call(platform::PageCall call) {
  // The page's promise settles once, whatever a handler does.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Both callbacks of the Reply, and every copy of them, share this one answer and its flag.
  auto answer = std::make_shared<platform::PageAnswer>(std::move(call.answer));
  auto once = [answered, answer](bool ok, std::string body) {
    // exchange() returns the previous value, so only the first answer sees false, even when two
    // threads answer at the same time. A later one is dropped, and so is an answer to a call that
    // brought no callback.
    if (!answered->exchange(true) && *answer) (*answer)(ok, std::move(body));
  };
  router_.invoke(call.command, call.args_json,
                 Caller{std::move(call.origin), std::move(call.label)},
                 Reply{[once](std::string result) { once(true, std::move(result)); },
                       // Every error text a page gets leaves here; a peer's answer
                       // quoted in it may repeat a secret.
                       [once](std::string text) { once(false, secrets::scrub(text)); }});
}

Status PageHost::broadcast(std::string_view event, std::string_view payload_json) {
  return events_.emit(event, payload_json);
}

// This goes through the router and not straight to the bus, so that the window's resources are
// released along with its listeners.
void PageHost::page_closed(std::string_view label) { router_.window_closed(std::string(label)); }

// Only the bus is told here; the window's resources stay open while it loads another page.
void PageHost::page_opening(std::string_view label) { events_.page_opening(std::string(label)); }

}  // namespace quorbel::web
