// The host of the program's pages, one object for the real web views and the page tests:
// the manifest with its asset table and permissions, the event bus, the resource table,
// the invoke router with the framework's commands and the updater's. It serves every
// request of the program's origin, routes every page call to the command dispatcher or
// a framework command, and reaches the pages through the desktop's deliver(). Every
// error text a call is answered with is scrubbed of secrets (support/secret_scrubber.h).
//
// The host attaches itself to the desktop when built and detaches when destroyed; it must
// outlive every window and every call in flight.
//
// Threads: as platform::WebViewHost; the accessors are safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/web_view.h"
#include "web/event_bus.h"
#include "web/invoke_router.h"
#include "web/manifest.h"
#include "web/resource_table.h"
#include "web/updater.h"

namespace quorbel::web {

struct PageHostOptions {
  // The origin the web views report for the program's pages.
  std::string own_origin = std::string(kAppOrigin);
  // The program's own commands ("cmd_*").
  CommandHandler commands;
  // Where blocking work (dialogs, the updater) runs.
  Spawn spawn;
  // The updater's sources; empty: the manifest's endpoints or MERLISK_UPDATE_URL's.
  std::vector<std::string> update_endpoints;
  UpdateFetch update_fetch;
  // The platform name of the package in latest.json, and its installer; without an
  // installer, installing is refused.
  std::string update_target = UpdaterOptions().target;
  UpdateInstall update_install;
  // How the pages' "process|restart" restarts the program (main thread); unset: the
  // desktop restarts at once.
  std::function<void()> restart;
};

class PageHost final : public platform::WebViewHost {
 public:
  PageHost(platform::Desktop& desktop, platform::Dialogs& dialogs, PageHostOptions options);
  ~PageHost() override;
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // -- WebViewHost --
  platform::WebResource serve(std::string_view path) override;
  void page_call(platform::PageCall call) override;
  Status broadcast(std::string_view event, std::string_view payload_json) override;
  void page_closed(std::string_view label) override;
  void page_opening(std::string_view label) override;

  const Manifest& manifest() const { return manifest_; }
  EventBus& events() { return events_; }
  ResourceTable& resources() { return resources_; }
  InvokeRouter& router() { return router_; }

 private:
  platform::Desktop& desktop_;
  Manifest manifest_;
  ResourceTable resources_;
  EventBus events_;
  InvokeRouter router_;
  Updater updater_;
};

}  // namespace quorbel::web
