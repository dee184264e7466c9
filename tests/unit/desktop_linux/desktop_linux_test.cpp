// The GTK desktop with its WebKit views and the program's page host, on the session's
// display: the bridge answers the program's commands, and no foreign content reaches it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/page_commands.h"
#include "desktop_linux_probe/page_probe.h"
#include "desktop_session/test_session.h"
#include "fake_platform/fake_platform.h"
#include "framework/package_info.h"
#include "log_capture/log_capture.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/webkit_page_host.h"
#include "platform/linux/xdg_autostart.h"
#include "test_env/wait_until.h"
#include "web/page_host.h"
#include "windows/windows.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>
#undef Status

namespace quorbel::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

// Runs the main context until `done` or the (scaled) limit.
template <class F>
bool spin_until(F done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + test::deadline(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// The page has laid out and drawn what its scripts changed so far.
constexpr const char* kNextFrame =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";

// One desktop, host and main window for the whole binary: GTK starts once per process.
struct Session {
  FakePlatform fakes;
  std::unique_ptr<GtkDesktop> desktop;
  std::unique_ptr<GtkClipboard> clipboard;
  XdgAutostart autostart;
  TaskPool pool;
  std::optional<AppHandle> app;
  std::unique_ptr<web::PageHost> pages;
  std::mutex mu;
  std::vector<std::string> commands;  // guarded by mu

  std::string failure;  // why the desktop could not be made

  Session() {
    auto made = GtkDesktop::create(fakes.browser);
    if (!made) {
      failure = made.error_text();
      return;
    }
    desktop = std::move(*made);
    clipboard = std::make_unique<GtkClipboard>(*desktop);
    Platform base = fakes.platform(/*system_clock=*/true);
    app.emplace(Platform{*desktop, base.single_instance, base.keyboard, *clipboard,
                         base.audio_input, base.audio_output, base.window_titles, base.credentials,
                         autostart, base.browser, base.dialogs, base.clock, base.create_hotkeys},
                pool, program_package_info());
    auto options = app::page_host_options(*app, std::string(kPageOrigin));
    options.commands = [this, inner = options.commands](
                           const std::string& name, const std::string& args,
                           const web::Caller& caller, web::Reply reply) {
      {
        std::lock_guard lock(mu);
        commands.push_back(name);
      }
      return inner(name, args, caller, std::move(reply));
    };
    pages = std::make_unique<web::PageHost>(*desktop, fakes.dialogs, std::move(options));
  }
  std::vector<std::string> called() {
    std::lock_guard lock(mu);
    return commands;
  }
};

Session& session() {
  static auto* s = new Session;  // lives until exit, with the toolkit
  return *s;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session().desktop) {
      if (!test::in_test_session()) {
        GTEST_SKIP() << test::kOutsideSessionSkip << ": " << session().failure;
      }
      FAIL() << "the test session's desktop could not be made: " << session().failure;
    }
    if (!desktop().window_exists("history")) {
      WindowOptions window{.label = "history",
                           .page = "/history.html",
                           .title = "Quorbel",
                           .width = 640,
                           .height = 400};
      ASSERT_TRUE(desktop().build_window(window));
      bool loaded = false;
      desktop().when_page_loaded("history", [&] { loaded = true; });
      ASSERT_TRUE(spin_until([&] { return loaded; }));
    }
  }
  GtkDesktop& desktop() { return *session().desktop; }

  Result<std::string> run(const std::string& body, const std::string& label = "history") {
    std::optional<Result<std::string>> out;
    test::run_in_page(desktop(), label, body, [&](Result<std::string> r) { out = std::move(r); });
    if (!spin_until([&] { return out.has_value(); })) return error("the script did not end");
    return std::move(*out);
  }
};

TEST_F(DesktopTest, ThePagesBridgeAnswersTheProgramsCommands) {
  EXPECT_EQ(test::page_uri(desktop(), "history"), "quorbel://app/history.html");
  auto version = run("return await window.__QUORBEL_INTERNALS__.invoke('cmd_app_version', {});");
  ASSERT_TRUE(version) << version.error_text();
  EXPECT_EQ(*version, R"("0.1.93")");

  // A framework command not granted to this window is refused with the ACL text.
  auto refused = run(R"(try {
      await window.__QUORBEL_INTERNALS__.invoke('plugin:window|set_position', {value: {Physical: {x: 1, y: 2}}});
      return 'allowed';
    } catch (e) { return String(e); })");
  ASSERT_TRUE(refused) << refused.error_text();
  EXPECT_EQ(*refused, R"("Command plugin:window|set_position not allowed by ACL")");

  // Events reach the page's listeners through the host.
  auto listening = run(R"(window.__got = [];
    const cb = window.__QUORBEL_INTERNALS__.transformCallback((e) => window.__got.push(e.payload));
    return await window.__QUORBEL_INTERNALS__.invoke('plugin:event|listen', {event: 'nav-to', handler: cb});)");
  ASSERT_TRUE(listening) << listening.error_text();
  ASSERT_TRUE(desktop().broadcast("nav-to", R"("settings")"));
  std::string got;
  ASSERT_TRUE(spin_until(
      [&] {
        auto r = run("return window.__got;");
        got = r ? *r : r.error_text();
        return got == R"(["settings"])";
      },
      5s))
      << got;
}

TEST_F(DesktopTest, ServedPagesCarryTheContentSecurityPolicy) {
  auto header = run(
      "return (await fetch('/assets/core-MhAYKPMh.js')).headers.get('content-security-policy');");
  ASSERT_TRUE(header) << header.error_text();
  EXPECT_NE(header->find("script-src 'self'"), std::string::npos) << *header;
  auto missing = run("return (await fetch('/no-such-thing.png')).status;");
  ASSERT_TRUE(missing) << missing.error_text();
}

// Each way foreign content could reach the bridge is refused; the page stays the
// program's own and the bridge never hears from the foreign content. Each attempt is
// judged once its refusal was seen: the program's log line, or the page's own report of
// the blocked frame (the script's result).
TEST_F(DesktopTest, ForeignContentNeverReachesTheBridge) {
  const std::string probe =
      R"(window.webkit.messageHandlers.quorbel.postMessage(JSON.stringify({cmd: 'cmd_foreign_probe', args: {}, resolve: 1, reject: 2})))";
  const std::string frame_refused =
      "return await new Promise((r) => document.addEventListener('securitypolicyviolation', "
      "(e) => r(e.violatedDirective), {once: true}));";
  struct Case {
    const char* what;
    std::string script;
    std::string result;
    const char* refusal_logged;  // null when the result tells of the refusal
  };
  const Case cases[] = {
      {"navigation to another origin", "location.href = 'https://example.invalid/'; return 1;", "1",
       R"(navigation refused uri="https://example.invalid/")"},
      {"a data: iframe",
       "const f = document.createElement('iframe'); f.src = `data:text/html,<script>" + probe +
           "</script>`; document.body.append(f); " + frame_refused,
       R"("frame-src")", nullptr},
      {"a foreign iframe",
       "const f = document.createElement('iframe'); f.src = 'https://example.invalid/'; "
       "document.body.append(f); " +
           frame_refused,
       R"("frame-src")", nullptr},
      {"a target=_blank link",
       "const a = document.createElement('a'); a.href = '/indicator.html'; "
       "a.target = '_blank'; document.body.append(a); a.click(); return 1;",
       "1",
       R"(navigation refused uri="quorbel://app/indicator.html" window="history" new_window=true)"},
      {"window.open", "return window.open('/indicator.html') === null ? 'refused' : 'opened';",
       R"("refused")", "new window refused"},
  };
  const guint toplevels = g_list_length(gtk_window_list_toplevels());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture logged;
    auto ran = run(c.script);
    ASSERT_TRUE(ran) << ran.error_text();
    EXPECT_EQ(*ran, c.result);
    if (c.refusal_logged) {
      EXPECT_TRUE(spin_until([&] { return logged.contains(c.refusal_logged); }))
          << "no refusal logged";
    }
    EXPECT_EQ(test::page_uri(desktop(), "history"), "quorbel://app/history.html");
    EXPECT_EQ(g_list_length(gtk_window_list_toplevels()), toplevels);
  }
  const auto called = session().called();
  EXPECT_EQ(std::count(called.begin(), called.end(), "cmd_foreign_probe"), 0);
  EXPECT_TRUE(session().fakes.browser.opened().empty());
  // The page itself still works.
  auto version = run("return await window.__QUORBEL_INTERNALS__.invoke('cmd_app_version', {});");
  EXPECT_TRUE(version) << version.error_text();
}

// A command's output, while the main loop keeps running (it may have to serve it).
std::string output_of(const std::string& command) {
  auto out = std::async(std::launch::async, [command] {
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[256];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
      ::pclose(p);
    }
    return text;
  });
  spin_until([&] { return out.wait_for(0s) == std::future_status::ready; });
  return out.get();
}

TEST_F(DesktopTest, CopiedTextStaysOnTheClipboardAfterTheCommandReturns) {
  auto copied =
      run("return await window.__QUORBEL_INTERNALS__.invoke('cmd_copy_to_clipboard', {text: "
          "'Grüße, 世界'});");
  ASSERT_TRUE(copied) << copied.error_text();
  EXPECT_EQ(output_of("xclip -selection clipboard -o"), "Grüße, 世界");
}

TEST_F(DesktopTest, StartAtLogOnWritesAndRemovesAValidEntry) {
  auto path = XdgAutostart::entry_path();
  ASSERT_TRUE(path) << path.error_text();
  auto set = [&](bool on) {
    return run(
        std::string(
            "return await window.__QUORBEL_INTERNALS__.invoke('cmd_set_autolaunch', {enabled: ") +
        (on ? "true" : "false") + "});");
  };
  ASSERT_TRUE(set(true));
  ASSERT_TRUE(std::filesystem::exists(*path)) << *path;
  EXPECT_EQ(output_of("desktop-file-validate '" + path->string() + "' 2>&1; echo status=$?"),
            "status=0\n");
  auto enabled = run("return await window.__QUORBEL_INTERNALS__.invoke('cmd_get_autolaunch', {});");
  EXPECT_EQ(enabled ? *enabled : enabled.error_text(), "true");
  ASSERT_TRUE(set(false));
  EXPECT_FALSE(std::filesystem::exists(*path));
  // A path with the characters the Exec key must escape.
  EXPECT_NE(XdgAutostart::entry_text("/opt/a b/$x\"\\q%").find(R"(Exec="/opt/a b/\\$x\\"\\\\q%%")"),
            std::string::npos)
      << XdgAutostart::entry_text("/opt/a b/$x\"\\q%");
}

// A link the user clicks opens in the browser; the page stays.
TEST_F(DesktopTest, ALinkTheUserFollowsOpensInTheBrowser) {
  GtkWidget* main_window = desktop().toplevel("history");
  gtk_window_present(GTK_WINDOW(main_window));
  auto placed = run(R"(const a = document.createElement('a');
    a.id = 'web-link'; a.href = 'https://quorbel.app/help'; a.textContent = 'help';
    a.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;display:block';
    document.body.append(a); return 1;)");
  ASSERT_TRUE(placed) << placed.error_text();
  ASSERT_TRUE(
      spin_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(main_window)); }, 5s));
  ASSERT_TRUE(run(kNextFrame));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(main_window), &x, &y);
  const std::string click =
      "xdotool mousemove " + std::to_string(x + 50) + " " + std::to_string(y + 50) + " click 1";
  output_of(click);
  EXPECT_TRUE(spin_until([&] { return !session().fakes.browser.opened().empty(); }, 5s));
  EXPECT_EQ(session().fakes.browser.opened(),
            (std::vector<std::string>{"https://quorbel.app/help"}));
  EXPECT_EQ(test::page_uri(desktop(), "history"), "quorbel://app/history.html");
  ASSERT_TRUE(run("document.getElementById('web-link').remove(); return 1;"));
}

// The tray item as the program's: the session's watcher clicks Settings and the main
// window's page hears "nav-to" "settings".
TEST_F(DesktopTest, SettingsInTheTrayMenuReachesTheMainWindowsPage) {
  Tray tray;
  tray.items = {
      {"history", "History", true}, {"settings", "Settings", true}, {"quit", "Quit", true}};
  tray.icon.assign(16 * 16 * 4, 0xff);
  tray.icon_width = tray.icon_height = 16;
  AppHandle app = *session().app;
  tray.on_menu = [app](const std::string& id) { windows::on_tray_menu_event(app, id); };
  ASSERT_TRUE(desktop().set_tray(std::move(tray)));
  auto listening = run(R"(window.__nav = [];
    const cb = window.__QUORBEL_INTERNALS__.transformCallback((e) => window.__nav.push(e.payload));
    return await window.__QUORBEL_INTERNALS__.invoke('plugin:event|listen', {event: 'nav-to', handler: cb});)");
  ASSERT_TRUE(listening) << listening.error_text();

  const char* session_dir = std::getenv("QUORBEL_SESSION_DIR");
  ASSERT_NE(session_dir, nullptr);
  const std::string watcher = std::string(QUORBEL_WATCHER) + " --state " + session_dir + "/tray ";
  EXPECT_EQ(output_of(watcher + "menu"), "History\nSettings\nQuit\n");
  output_of(watcher + "click Settings");
  std::string got;
  EXPECT_TRUE(spin_until(
      [&] {
        auto r = run("return window.__nav;");
        got = r ? *r : r.error_text();
        return got == R"(["settings"])";
      },
      5s))
      << got;
}

// The message dialog runs on the main thread while the caller waits, and answers with the
// label of the pressed button; on the main thread itself it refuses to wait.
TEST_F(DesktopTest, TheMessageDialogAnswersWithThePressedButtonsLabel) {
  GtkDialogs dialogs(desktop());
  MessageOptions options{.title = "Update",
                         .text = "Install 0.2.0?",
                         .kind = MessageKind::Info,
                         .ok_label = "Install",
                         .cancel_label = "Later",
                         .parent = "history"};
  EXPECT_EQ(dialogs.message(options).error_text(), "a dialog cannot wait on the main thread");
  for (auto [response, label] :
       {std::pair{GTK_RESPONSE_CANCEL, "Later"}, std::pair{GTK_RESPONSE_OK, "Install"}}) {
    auto answer = std::async(std::launch::async, [&] { return dialogs.message(options); });
    GtkWidget* shown = nullptr;
    ASSERT_TRUE(spin_until([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* w = all; w; w = w->next) {
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
          shown = GTK_WIDGET(w->data);
      }
      g_list_free(all);
      return shown != nullptr;
    }));
    // The main loop keeps running its tasks while the dialog waits.
    bool ran = false;
    ASSERT_TRUE(desktop().post([&] { ran = true; }));
    EXPECT_TRUE(spin_until([&] { return ran; }, 2s));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Update");
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(shown))),
              desktop().toplevel("history"));
    gtk_dialog_response(GTK_DIALOG(shown), response);  // as a click on the button
    ASSERT_TRUE(spin_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    auto pressed = answer.get();
    ASSERT_TRUE(pressed) << pressed.error_text();
    EXPECT_EQ(*pressed, label);
  }
}

// The file chooser (the upload view's) carries its title and is modal over the window it
// belongs to; opening it prints no toolkit warning (the session checks the output).
TEST_F(DesktopTest, TheFileChooserHasItsTitleAndBelongsToItsWindow) {
  GtkDialogs dialogs(desktop());
  OpenFileOptions options{.title = "Choose files",
                          .multiple = true,
                          .filters = {{"Audio", {"wav", "mp3"}}},
                          .parent = "history"};
  auto answer = std::async(std::launch::async, [&] { return dialogs.open_file(options); });
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(spin_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        shown = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return shown != nullptr;
  }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Choose files");
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(shown))),
            desktop().toplevel("history"));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(shown)));
  gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  auto chosen = answer.get();
  ASSERT_TRUE(chosen) << chosen.error_text();
  EXPECT_FALSE(chosen->has_value());
}

// True when `upper`'s window is higher than `lower`'s in the screen's stacking order (of
// the top windows: a managed window counts as its frame).
bool stacked_above(GtkWidget* upper, GtkWidget* lower) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const ::Window root = DefaultRootWindow(dpy);
  auto top_of = [&](::Window w) {
    for (;;) {
      ::Window root_return = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy, w, &root_return, &parent, &children, &n)) return ::Window{0};
      if (children) XFree(children);
      if (parent == root || parent == 0) return w;
      w = parent;
    }
  };
  const ::Window a = top_of(GDK_WINDOW_XID(gtk_widget_get_window(upper)));
  const ::Window b = top_of(GDK_WINDOW_XID(gtk_widget_get_window(lower)));
  ::Window root_return = 0, parent = 0, *tops = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root_return, &parent, &tops, &n)) return false;
  int ia = -1, ib = -1;  // bottom first
  for (unsigned i = 0; i < n; ++i) {
    if (tops[i] == a) ia = static_cast<int>(i);
    if (tops[i] == b) ib = static_cast<int>(i);
  }
  if (tops) XFree(tops);
  return ia >= 0 && ib >= 0 && ia > ib;
}

// The recording indicator as the program builds it: at its place on the screen, without
// decorations, above other windows, and the focus stays where it was.
TEST_F(DesktopTest, TheIndicatorOpensInPlaceAboveWithoutTakingTheFocus) {
  GtkWidget* main_window = desktop().toplevel("history");
  gtk_window_present(GTK_WINDOW(main_window));
  ASSERT_TRUE(
      spin_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(main_window)); }, 5s));

  auto monitor = desktop().primary_monitor();
  ASSERT_TRUE(monitor && monitor->has_value());
  const WindowOptions window = windows::indicator_window_options(**monitor);
  ASSERT_TRUE(desktop().build_window(window));
  bool loaded = false;
  desktop().when_page_loaded(window.label, [&] { loaded = true; });
  ASSERT_TRUE(spin_until([&] { return loaded; }));
  GtkWidget* indicator = desktop().toplevel(window.label);
  ASSERT_NE(indicator, nullptr);
  GdkWindow* gdk = gtk_widget_get_window(indicator);
  // Left out of the window manager's hands, so that nothing it is busy with holds the map.
  EXPECT_TRUE(gdk_window_get_window_type(gdk) == GDK_WINDOW_TEMP);
  ASSERT_TRUE(spin_until([&] { return gdk_window_is_viewable(gdk); }, 3s));

  int x = -1, y = -1;
  gdk_window_get_root_origin(gdk, &x, &y);
  EXPECT_EQ(x, static_cast<int>(*window.x));
  EXPECT_EQ(y, static_cast<int>(*window.y));
  EXPECT_EQ(gdk_window_get_width(gdk), 230);
  EXPECT_EQ(gdk_window_get_height(gdk), 40);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(indicator)));
  GdkWMDecoration decorations{};
  if (gdk_window_get_decorations(gdk, &decorations)) {
    EXPECT_EQ(decorations, 0);
  }
  // A request the window manager handles after the indicator's map: once it is done, a
  // focus change at the map has reached the toolkit too.
  const std::string main_state =
      "xprop -id " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(main_window))) +
      " _NET_WM_STATE";
  gtk_window_set_keep_above(GTK_WINDOW(main_window), TRUE);
  ASSERT_TRUE(spin_until(
      [&] { return output_of(main_state).find("_NET_WM_STATE_ABOVE") != std::string::npos; }, 3s));
  // The manager raised the main window to its layer above the others; the indicator, which
  // it does not stack, stays on top of it.
  ASSERT_TRUE(spin_until([&] { return stacked_above(indicator, main_window); }, 3s))
      << "the main window, kept above, covers the indicator";
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(gtk_window_has_toplevel_focus(GTK_WINDOW(indicator)));
  EXPECT_TRUE(gtk_window_has_toplevel_focus(GTK_WINDOW(main_window)));
  gtk_window_set_keep_above(GTK_WINDOW(main_window), FALSE);
  ASSERT_TRUE(desktop().close_window(window.label));
  EXPECT_FALSE(desktop().window_exists(window.label));
}

// The indicator as the program keeps it: built hidden, its page loaded and listening; shown
// for a recording, then hidden, its page back at rest for the next one.
TEST_F(DesktopTest, TheHiddenIndicatorRunsItsPageAndEachShowStartsAtRest) {
  auto monitor = desktop().primary_monitor();
  ASSERT_TRUE(monitor && monitor->has_value());
  WindowOptions window = windows::indicator_window_options(**monitor);
  window.visible = false;
  ASSERT_TRUE(desktop().build_window(window));
  auto listening = [&] {
    return session().pages->events().listener_count("indicator", "recording-tick") == 1;
  };
  ASSERT_TRUE(spin_until(listening));
  EXPECT_FALSE(desktop().window_visible("indicator"));
  auto clock = [&] {
    auto r = run(
        "return document.visibilityState + ' ' + document.getElementById('elapsed').textContent;",
        "indicator");
    return r ? *r : r.error_text();
  };
  EXPECT_EQ(clock(), R"("hidden 00:00")");

  for (int recording = 1; recording <= 2; ++recording) {
    SCOPED_TRACE(recording);
    ASSERT_TRUE(desktop().show_window("indicator"));
    EXPECT_TRUE(desktop().window_visible("indicator"));
    ASSERT_TRUE(spin_until([&] { return clock() == R"("visible 00:00")"; }, 5s)) << clock();
    // The page was ready long before: the tick reaches it at once.
    ASSERT_TRUE(desktop().broadcast("recording-tick", R"({"level":0.4,"elapsed_ms":7000})"));
    ASSERT_TRUE(spin_until([&] { return clock() == R"("visible 00:07")"; }, 5s)) << clock();
    ASSERT_TRUE(desktop().hide_window("indicator"));
    ASSERT_TRUE(spin_until([&] { return clock() == R"("hidden 00:00")"; }, 5s)) << clock();
  }
  ASSERT_TRUE(desktop().close_window("indicator"));
}

// Web processes this test program has started that are still running.
int running_web_processes() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, parent;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == std::to_string(::getpid()) && name == "(WebKitWebProces)" && state != "Z") ++n;
  }
  return n;
}

// The indicator, kept for the program's life, runs its page in a web process of its own
// beside the main window's, and that process ends with its window.
TEST_F(DesktopTest, EachWindowsPageRunsInAWebProcessThatEndsWithIt) {
  // An earlier test's window may have closed just now.
  ASSERT_TRUE(spin_until([] { return running_web_processes() == 1; }))
      << running_web_processes() << " web processes besides the main window's";
  auto monitor = desktop().primary_monitor();
  ASSERT_TRUE(monitor && monitor->has_value());
  WindowOptions window = windows::indicator_window_options(**monitor);
  window.visible = false;
  ASSERT_TRUE(desktop().build_window(window));
  bool loaded = false;
  desktop().when_page_loaded(window.label, [&] { loaded = true; });
  ASSERT_TRUE(spin_until([&] { return loaded; }));
  EXPECT_EQ(running_web_processes(), 2);
  auto r = run("return document.getElementById('elapsed').textContent;", "indicator");
  EXPECT_TRUE(r && *r == R"("00:00")") << (r ? *r : r.error_text());
  ASSERT_TRUE(desktop().close_window("indicator"));
  EXPECT_TRUE(spin_until([] { return running_web_processes() == 1; }))
      << running_web_processes() << " web processes run after the indicator closed";
}

// The views share one scrolling area; in this web engine a view shown after another
// keeps the scroll position the last one was left at unless the page resets it.
TEST_F(DesktopTest, AViewShownAfterAScrolledOneOpensAtItsTop) {
  auto scrolled = run(R"(const main = document.querySelector('.main');
    const tall = document.createElement('div');
    tall.id = 'tall-home';
    tall.style.height = '5000px';
    document.querySelector('.view-home').append(tall);
    document.querySelector('.nav-item[data-view="home"]').click();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    main.scrollTop = main.scrollHeight;
    return main.scrollTop;)");
  ASSERT_TRUE(scrolled) << scrolled.error_text();
  ASSERT_GT(std::stod(*scrolled), 1000) << "Home did not scroll";
  auto shown = run(R"(document.querySelector('.nav-item[data-view="settings"]').click();
    const main = document.querySelector('.main');
    document.getElementById('tall-home').remove();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return [main.scrollHeight > main.clientHeight, main.scrollTop];)");
  ASSERT_TRUE(shown) << shown.error_text();
  // Settings is taller than this window, so a kept position would show as a non-zero top.
  EXPECT_EQ(*shown, "[true,0]");
  ASSERT_TRUE(run(R"(document.querySelector('.nav-item[data-view="home"]').click(); return 1;)"));
}

// A view whose web process ends loads its page again; after the third end within a minute
// the window shows a plain message instead.
TEST_F(DesktopTest, AViewWhoseWebProcessEndsLoadsAgainUntilTheThirdEnd) {
  WindowOptions window{.label = "crashing",
                       .page = "/history.html",
                       .title = "Quorbel",
                       .width = 480,
                       .height = 300};
  ASSERT_TRUE(desktop().build_window(window));
  auto view = [&] { return gtk_bin_get_child(GTK_BIN(desktop().toplevel("crashing"))); };
  for (int end = 1; end <= 3; ++end) {
    SCOPED_TRACE(end);
    bool loaded = false;
    desktop().when_page_loaded("crashing", [&] { loaded = true; });
    ASSERT_TRUE(spin_until([&] { return loaded; }));
    ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view()));
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view()));
    if (end < 3) continue;
    ASSERT_TRUE(spin_until([&] { return GTK_IS_LABEL(view()); }));
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(view()))).find("stopped working"),
              std::string::npos);
    // The window stays until the user closes it; nothing reaches the gone page.
    EXPECT_TRUE(desktop().window_exists("crashing"));
    EXPECT_EQ(run("return 1;", "crashing").error_text(), "window not found: crashing");
    EXPECT_TRUE(desktop().deliver("crashing", 1, "null"));
    // A task posted after the delivery runs after it: the loop has handled the delivery.
    bool turned = false;
    ASSERT_TRUE(desktop().post([&] { turned = true; }).ok());
    ASSERT_TRUE(spin_until([&] { return turned; }));
  }
  ASSERT_TRUE(desktop().close_window("crashing"));
}

TEST_F(DesktopTest, GeometryAndTheMonitorComeFromTheToolkit) {
  auto monitor = desktop().primary_monitor();
  ASSERT_TRUE(monitor && monitor->has_value());
  EXPECT_EQ((*monitor)->physical_width, 1920u);
  EXPECT_EQ((*monitor)->scale, 1.0);
  ASSERT_TRUE(desktop().set_position("history", {100, 80}));
  EXPECT_TRUE(spin_until(
      [&] {
        auto p = desktop().outer_position("history");
        return p && *p == PhysicalPosition{100, 80};
      },
      3s));
  EXPECT_EQ(desktop().outer_position("nowhere").error_text(), "window not found");
}

// A label names one window; the failures have the texts the fake desktop gives too.
TEST_F(DesktopTest, ALabelNamesOneWindow) {
  const WindowOptions again{.label = "history", .page = "/history.html", .title = "Quorbel"};
  EXPECT_EQ(desktop().build_window(again).error_text(),
            "a window with the label `history` already exists");
  EXPECT_TRUE(desktop().window_visible("history"));
  struct Case {
    const char* call;
    Status status;
  };
  const Case cases[] = {{"focus", desktop().focus_window("nowhere")},
                        {"show", desktop().show_window("nowhere")},
                        {"hide", desktop().hide_window("nowhere")},
                        {"close", desktop().close_window("nowhere")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.status.error_text(), "window not found: nowhere");
  }
}

// Only a window asked to be an overlay is kept out of the window manager's hands; the
// indicator's other options alone leave it managed.
TEST_F(DesktopTest, OnlyAnOverlayIsLeftOutOfTheWindowManagersHands) {
  auto monitor = desktop().primary_monitor();
  ASSERT_TRUE(monitor && monitor->has_value());
  struct Case {
    bool overlay;
    GdkWindowType type;
  };
  for (const Case c : {Case{true, GDK_WINDOW_TEMP}, Case{false, GDK_WINDOW_TOPLEVEL}}) {
    SCOPED_TRACE(c.overlay ? "overlay" : "not an overlay");
    WindowOptions window = windows::indicator_window_options(**monitor);
    window.label = "bare";
    window.visible = false;
    window.overlay = c.overlay;
    ASSERT_TRUE(desktop().build_window(window));
    GdkWindow* gdk = gtk_widget_get_window(desktop().toplevel("bare"));
    ASSERT_NE(gdk, nullptr);
    EXPECT_EQ(gdk_window_get_window_type(gdk), c.type);
    ASSERT_TRUE(desktop().close_window("bare"));
  }
}

}  // namespace
}  // namespace quorbel::platform::linux_desktop
