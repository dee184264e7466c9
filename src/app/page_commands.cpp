/*
 * Connects the pages to the program's commands, task spawning, updater and restart. The options
 * take page_commands as their call handler, and the callbacks that need the application hold their
 * own copy of the handle. A page's call is parsed from JSON text, bundled with its caller and both
 * reply callbacks, and passed to the dispatcher.
 */
#include "app/page_commands.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/meeting_deps.h"
#include "commands/shell_commands.h"
#include "support/log.h"
#include "support/release_install.h"

namespace quorbel::app {

web::CommandHandler page_commands(AppHandle app) {
  return [app](const std::string& name, const std::string& args_json, const web::Caller& caller,
               web::Reply reply) {
    auto args = std::make_shared<nlohmann::json>(
        nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false));
    // Parsing does not throw here: malformed text such as "{a" yields a discarded value, which
    // becomes null, so the command is still dispatched.
    if (args->is_discarded()) *args = nlohmann::json();
    commands::Call call{name,         std::move(args),          caller.origin,
                        caller.label, std::move(reply.resolve), std::move(reply.reject)};
    return commands::invoke_dispatcher(app, std::move(call));
  };
}

web::PageHostOptions page_host_options(AppHandle app, std::string own_origin) {
  web::PageHostOptions options;
  options.own_origin = std::move(own_origin);
  options.commands = page_commands(app);
  options.spawn = [app](std::function<void()> task) { app.spawn(std::move(task)); };
  options.update_target = std::string(release::release_target());
  options.update_install = [app](const std::string& package) -> Status {
    auto prefix = release::running_prefix();
    if (!prefix) {
      log::error("merlisk::updater", "update install failed",
                 {{"step", "find install folder"}, {"error", prefix.error_text()}});
      return prefix.error();
    }
    // Tells whether meetings were already finished when the install failed; if not, there is
    // nothing to resume. The callback holds it by reference, so it may run only before this
    // function returns.
    bool finished = false;
    Status installed = release::install_release(package, *prefix, [app, &finished] {
      commands::finish_before_restart(app);
      finished = true;
    });
    // The old copy keeps running when the installer failed, and takes meetings again.
    if (!installed.ok() && finished) commands::resume_meetings(app);
    return installed;
  };
  options.restart = [app] { commands::restart_program(app); };
  return options;
}

}  // namespace quorbel::app
