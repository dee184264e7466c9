// The web process the program's pages share, on the session's display: when it ends, the
// pages load again in one web process, as they ran before, not in one each.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_linux_probe/page_probe.h"
#include "fake_platform/fake_browser.h"
#include "log_capture/log_capture.h"
#include "platform/linux/gtk_desktop.h"
#include "desktop_session/test_session.h"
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
    ASSERT_TRUE(open_main_window());
    auto monitor = desktop().primary_monitor();
    ASSERT_TRUE(monitor && monitor->has_value());
    indicator_ = windows::indicator_window_options(**monitor);
    indicator_.visible = false;
    ASSERT_TRUE(desktop().build_window(indicator_));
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

  // The page's answer to a script, or its error.
  std::string answer(const char* label) {
    auto out = std::make_shared<std::string>();
    test::run_in_page(
        desktop(), label, "return document.querySelector('p').textContent;",
        [out](Result<std::string> r) { *out = r ? *r : "error: " + r.error_text(); });
    if (!loop_until([&] { return !out->empty(); }, "the page's answer")) return "no answer";
    return *out;
  }

  WebKitWebView* view_of(const char* label) {
    return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(desktop().toplevel(label))));
  }

  WindowOptions indicator_;
};

// Each way the shared process can end, also once the main window was closed and opened
// again beside the indicator, which kept the process: the pages load again, both in one
// new process.
TEST_F(WebProcessTest, ThePagesShareOneWebProcessAgainAfterItEnds) {
  struct Case {
    const char* how;
    bool main_window_reopened;
    const char* reason;              // as the log names it
    std::function<void(pid_t)> end;  // given the process's id
  };
  const Case cases[] = {
      {"killed", false, "crashed", [](pid_t pid) { ASSERT_EQ(::kill(pid, SIGKILL), 0); }},
      {"ended by the program after the main window was reopened", true, "terminated by the program",
       [this](pid_t) { webkit_web_view_terminate_web_process(view_of("indicator")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.main_window_reopened) {
      ASSERT_TRUE(desktop().close_window("history"));
      ASSERT_TRUE(open_main_window());
      ASSERT_TRUE(all_loaded());
    }
    const std::vector<pid_t> before = running_web_processes();
    ASSERT_EQ(before.size(), 1u) << "the pages did not share one web process to begin with";
    test::LogCapture logged;
    c.end(before.front());
    for (const char* label : kWindows) {
      const std::string ended = std::string("web view process ended reason=\"") + c.reason +
                                "\" window=\"" + label + "\" reloading=true";
      ASSERT_TRUE(loop_until([&] { return logged.contains(ended); }, ended));
    }
    // Each page loaded in the process it runs in now.
    ASSERT_TRUE(all_loaded());
    const std::vector<pid_t> after = running_web_processes();
    EXPECT_EQ(after.size(), 1u) << "the pages loaded again in " << after.size() << " web processes";
    EXPECT_NE(after, before);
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
