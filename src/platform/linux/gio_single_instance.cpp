/*
 * Decides who is the first copy by registering a GApplication on the session bus, and passes a
 * later launch to that copy. Registration comes first, since only afterwards can the application
 * say whether another process holds the name. When it does, running the application forwards the
 * arguments, and the handler connected in the first copy receives them as a Launch.
 */
#include "platform/linux/gio_single_instance.h"

#include <gio/gio.h>

#include <vector>

#include "support/log.h"

namespace quorbel::platform::linux_desktop {

namespace {

constexpr const char* kAppId = "com.merlisk.app";

// Runs in the first copy. The 0 returned here travels back as the exit status of the sender's
// g_application_run, which hand_to_running_copy() takes as success.
int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto* handler = static_cast<std::function<void(const Launch&)>*>(data);
  Launch launch;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  for (int i = 0; i < argc; ++i) launch.argv.emplace_back(argv[i]);
  g_strfreev(argv);
  if (const gchar* cwd = g_application_command_line_get_cwd(line)) launch.cwd = cwd;
  if (*handler) (*handler)(launch);
  return 0;
}

}  // namespace

GioSingleInstance::~GioSingleInstance() {
  if (app_) g_object_unref(app_);
}

namespace {

// The strings are copied because argv needs writable text. The closing null is not counted: two
// arguments give a count of 2 and three pointers.
int run_remote(GApplication* app, const Launch& self) {
  std::vector<char*> argv;
  std::vector<std::string> args = self.argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return g_application_run(app, static_cast<int>(args.size()), argv.data());
}

}  // namespace

Result<bool> hand_to_running_copy(const Launch& self) {
  // A launcher never takes the name; its registration asks the bus for the running copy.
  GApplication* app =
      g_application_new(kAppId, static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                               G_APPLICATION_IS_LAUNCHER));
  GError* e = nullptr;
  const bool registered = g_application_register(app, nullptr, &e);
  if (!registered) {
    // An unknown service means that nobody owns the name, which is an answer (false) and not a
    // failure.
    const bool none_runs = e && g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
    std::string text = e ? e->message : "the running copy could not be reached";
    g_clear_error(&e);
    g_object_unref(app);
    if (none_runs) return false;
    return error(text);
  }
  if (!g_application_get_is_remote(app)) {  // no session bus: registered on its own
    g_object_unref(app);
    return error("no session bus to reach the running copy");
  }
  const int code = run_remote(app, self);
  g_object_unref(app);
  if (code != 0) return error("the running copy refused the command line");
  return true;
}

Result<Claim> GioSingleInstance::claim(const Launch& self,
                                       std::function<void(const Launch&)> on_second_launch) {
  // Stored before connecting, because the signal keeps the member's address; this object must
  // therefore stay in place while app_ can emit.
  on_second_launch_ = std::move(on_second_launch);
  app_ = g_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), &on_second_launch_);
  GError* e = nullptr;
  if (!g_application_register(app_, nullptr, &e)) {
    std::string text = e ? e->message : "the instance could not be registered";
    g_clear_error(&e);
    return error(text);
  }
  if (!g_application_get_is_remote(app_)) return Claim::Primary;
  // The running copy gets this command line (and the working folder with it).
  const int code = run_remote(app_, self);
  log::info("merlisk", "handed the launch to the running copy", {{"status", code}});
  return Claim::Secondary;
}

}  // namespace quorbel::platform::linux_desktop
