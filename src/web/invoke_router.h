// Where every call from a page lands. The program's own commands ("cmd_*") go to the
// command dispatcher; the framework's commands ("plugin:{area}|{command}") are decided
// by the permission table and run by the plugin handlers here. Calls are accepted only
// from pages of the program's own origin: a page that navigated elsewhere is refused.
//
// The framework's window commands act on the caller's own window through the Desktop;
// its dialogs go through Dialogs on a task of their own (they block until answered, and
// the main thread must keep running); exit goes to the Desktop, and restart to the
// program's own restart, which ends what must end first.
//
// Threads: invoke() is called on the desktop's main thread; handlers answer through the
// Reply, at once or later from another thread. A Reply is answered exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "web/event_bus.h"
#include "web/page_sink.h"
#include "web/permissions.h"
#include "web/resource_table.h"

namespace quorbel::web {

// The page a call comes from: its frame's origin ("http://quorbel.localhost") and the
// label of its window.
struct Caller {
  std::string origin;
  std::string label;
};

struct Reply {
  std::function<void(std::string result_json)> resolve;
  std::function<void(std::string error_text)> reject;
};

// The command dispatcher: false when it has no command of that name.
using CommandHandler = std::function<bool(const std::string& name, const std::string& args_json,
                                          const Caller& caller, Reply reply)>;

using PluginHandler =
    std::function<void(const nlohmann::json& args, const Caller& caller, Reply reply)>;

// Runs blocking work off the calling thread.
using Spawn = std::function<void(std::function<void()>)>;

// "Command {name} not found": the answer for a name nobody handles.
std::string command_not_found(std::string_view name);

class InvokeRouter {
 public:
  // Everything passed in must outlive the router. `own_origin` is the origin of the
  // program's pages; `restart` restarts the program for "process|restart" (it runs on
  // the main thread and does not return when it works).
  InvokeRouter(const PermissionTable& permissions, CommandHandler commands, EventBus& events,
               ResourceTable& resources, platform::Desktop& desktop, platform::Dialogs& dialogs,
               Spawn spawn, PageSink sink, std::string own_origin, std::function<void()> restart);

  // Adds or replaces the handler of a framework command key (the updater adds its own).
  void add_plugin(const std::string& key, PluginHandler handler);

  // `args_json` is the call's argument object as JSON text.
  void invoke(const std::string& name, const std::string& args_json, const Caller& caller,
              Reply reply);

  // A window closed: its listeners and handles go with it.
  void window_closed(const std::string& label);

  const PageSink& sink() const { return sink_; }
  ResourceTable& resources() { return resources_; }

 private:
  void add_builtin_plugins();

  const PermissionTable& permissions_;
  CommandHandler commands_;
  EventBus& events_;
  ResourceTable& resources_;
  platform::Desktop& desktop_;
  platform::Dialogs& dialogs_;
  Spawn spawn_;
  PageSink sink_;
  std::string own_origin_;
  std::function<void()> restart_;
  std::map<std::string, PluginHandler, std::less<>> plugins_;  // filled before calls arrive
};

}  // namespace quorbel::web
