// The web processes of the program's pages, on the session's display: each window's page
// runs in a process of its own, which goes with its window; when one ends, only its page
// loads again, and the other window's process runs on untouched.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop_linux_probe/page_probe.h"
#include "desktop_session/test_session.h"
#include "fake_platform/fake_browser.h"
#include "log_capture/log_capture.h"
#include "platform/linux/gtk_desktop.h"
#include "test_env/wait_until.h"
#include "windows/windows.h"

namespace quorbel::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;

// Serves one small page at every path; its pages make no calls.
class OnePageHost final : public WebViewHost {
 public:
  WebResource serve(std::string_view) override {
    return {200, "text/html", "", "<!doctype html><title>page</title><p>page</p>"};
  }
  void page_call(PageCall call) override { call.answer(false, "no commands here"); }
  Status broadcast(std::string_view, std::string_view) override { return {}; }
  void page_closed(std::string_view) override {}
};

// Runs the main loop until `done` holds; fails naming `what` after the (scaled) limit.
template <class F>
::testing::AssertionResult loop_until(F done, std::string_view what,
                                      std::chrono::milliseconds base = 10s) {
  return test::wait_until(
      [&] {
        for (int turn = 0; turn < 100 && g_main_context_iteration(nullptr, FALSE); ++turn) {
        }
        return done();
      },
      what, base);
}

// The web processes this test program started that still run (an ended one waiting to
// be reaped is not counted).
std::vector<pid_t> running_web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, parent;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == std::to_string(::getpid()) && name == "(WebKitWebProces)" && state != "Z")
      found.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return found;
}

// GTK starts once per process: one desktop for the binary.
struct Session {
  FakeBrowser browser;
  OnePageHost host;
  std::unique_ptr<GtkDesktop> desktop;

  Session() {
    auto made = GtkDesktop::create(browser);
    if (!made) return;
    desktop = std::move(*made);
    desktop->set_web_view_host(&host);
  }
};

Session& session() {
  static auto* s = new Session;  // lives until exit, with the toolkit
  return *s;
}

const char* const kWindows[] = {"history", "indicator"};

// The program's two kinds of window: the main window shown and the indicator built hidden,
// as at start-up.
class WebProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::in_test_session()) GTEST_SKIP() << test::kOutsideSessionSkip;
    ASSERT_TRUE(session().desktop) << "the desktop could not be made inside the test session";
    auto monitor = desktop().primary_monitor();
    ASSERT_TRUE(monitor && monitor->has_value());
    indicator_ = windows::indicator_window_options(**monitor);
    indicator_.visible = false;
    // The windows stay from one test to the next (the desktop asks to exit once it has
    // none): each test leaves both, their pages loaded.
    if (!desktop().window_exists("indicator")) {
      ASSERT_TRUE(desktop().build_window(indicator_));
      ASSERT_TRUE(one_more_process({}, process_["indicator"]));
    }
    if (!desktop().window_exists("history")) {
      ASSERT_TRUE(open_main_window());
      ASSERT_TRUE(one_more_process({process_["indicator"]}, process_["history"]));
    }
    ASSERT_TRUE(all_loaded());
  }
  GtkDesktop& desktop() { return *session().desktop; }

  Status open_main_window() {
    return desktop().build_window(
        {.label = "history", .page = "/history.html", .width = 640, .height = 400});
  }

  // Every window's page has loaded since this call.
  ::testing::AssertionResult all_loaded() {
    auto loaded = std::make_shared<std::size_t>(0);
    for (const char* label : kWindows) desktop().when_page_loaded(label, [loaded] { ++*loaded; });
    return loop_until([&] { return *loaded == std::size(kWindows); },
                      "every window's page to load");
  }

  // The one web process that runs besides `others`, once there is exactly one.
  ::testing::AssertionResult one_more_process(const std::vector<pid_t>& others, pid_t& found) {
    return loop_until(
        [&] {
          const std::vector<pid_t> now = running_web_processes();
          std::vector<pid_t> more;
          for (pid_t p : now)
            if (std::find(others.begin(), others.end(), p) == others.end()) more.push_back(p);
          if (now.size() != others.size() + 1 || more.size() != 1) return false;
          found = more.front();
          return true;
        },
        "one web process more");
  }

  static bool running(pid_t pid) {
    const std::vector<pid_t> now = running_web_processes();
    return std::find(now.begin(), now.end(), pid) != now.end();
  }

  // The page's answer to a script, or its error.
  std::string answer(const char* label) {
    auto out = std::make_shared<std::string>();
    test::run_in_page(desktop(), label, "return document.querySelector('p').textContent;",
                      [out](Result<std::string> r) { *out = r ? *r : "error: " + r.error_text(); });
    if (!loop_until([&] { return !out->empty(); }, "the page's answer")) return "no answer";
    return *out;
  }

  WebKitWebView* view_of(const char* label) {
    return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(desktop().toplevel(label))));
  }

  WindowOptions indicator_;
  // The window's web process, as last seen (the windows outlive a test).
  static inline std::map<std::string, pid_t> process_;
};

// With the main window closed only the indicator stays warm: the main window's process
// ends with it and the indicator's runs on; the main window opened again gets a new one.
TEST_F(WebProcessTest, TheMainWindowsWebProcessEndsWithItAndTheIndicatorsStays) {
  ASSERT_NE(process_["history"], process_["indicator"]) << "the pages share one web process";
  const pid_t closed = process_["history"];
  ASSERT_TRUE(desktop().close_window("history"));
  ASSERT_TRUE(loop_until([&] { return !running(closed); }, "the main window's web process to end"));
  EXPECT_EQ(running_web_processes(), std::vector<pid_t>{process_["indicator"]});
  EXPECT_EQ(answer("indicator"), R"("page")");

  ASSERT_TRUE(open_main_window());
  pid_t reopened = 0;
  ASSERT_TRUE(one_more_process({process_["indicator"]}, reopened));
  EXPECT_NE(reopened, closed);
  process_["history"] = reopened;
  ASSERT_TRUE(all_loaded());
  EXPECT_EQ(answer("history"), R"("page")");
}

// Each way a window's process can end, for either window: only that page loads again, in a
// new process of its own; the other window's process and page run on.
TEST_F(WebProcessTest, OnlyThePageWhoseWebProcessEndedLoadsAgain) {
  struct Case {
    const char* how;
    const char* ended;               // the window whose process ends
    const char* other;               // the window that runs on
    const char* reason;              // as the log names it
    std::function<void(pid_t)> end;  // given the process's id
  };
  const Case cases[] = {
      {"the main window's killed", "history", "indicator", "crashed",
       [](pid_t pid) { ASSERT_EQ(::kill(pid, SIGKILL), 0); }},
      {"the indicator's killed", "indicator", "history", "crashed",
       [](pid_t pid) { ASSERT_EQ(::kill(pid, SIGKILL), 0); }},
      {"the indicator's ended by the program", "indicator", "history", "terminated by the program",
       [this](pid_t) { webkit_web_view_terminate_web_process(view_of("indicator")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const pid_t ended = process_[c.ended];
    const pid_t other = process_[c.other];
    test::LogCapture logged;
    bool reloaded = false;
    c.end(ended);
    const std::string line = std::string("web view process ended reason=\"") + c.reason +
                             "\" window=\"" + c.ended + "\" reloading=true";
    ASSERT_TRUE(loop_until([&] { return logged.contains(line); }, line));
    desktop().when_page_loaded(c.ended, [&] { reloaded = true; });
    ASSERT_TRUE(loop_until([&] { return reloaded; }, "the ended page to load again"));
    ASSERT_TRUE(one_more_process({other}, process_[c.ended]));
    EXPECT_NE(process_[c.ended], ended);
    EXPECT_TRUE(running(other));
    EXPECT_FALSE(logged.contains(std::string("window=\"") + c.other + "\" reloading"))
        << "the other window's page was reloaded too";
    for (const char* label : kWindows) EXPECT_EQ(answer(label), R"("page")") << label;
    // The indicator's view is still the clear one of its fixed size, in its hidden window.
    GdkRGBA background{};
    webkit_web_view_get_background_color(view_of("indicator"), &background);
    EXPECT_EQ(background.alpha, 0);
    int width = 0, height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(view_of("indicator")), &width, &height);
    EXPECT_EQ(width, indicator_.width);
    EXPECT_EQ(height, indicator_.height);
    EXPECT_FALSE(desktop().window_visible("indicator"));
  }
}

}  // namespace
}  // namespace quorbel::platform::linux_desktop
