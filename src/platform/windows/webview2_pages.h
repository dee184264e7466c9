// The program's pages in web views: one per window, all from one web engine environment for
// the program. The pages are served from the WebViewHost under the program's own origin, and
// carry the bridge of the pages (the same page-side API on every desktop layer).
//
// Built on WebView2 when the build has its SDK; a build without it has no web views, and
// every view fails to open.
//
// Threads: main thread only (the one whose message loop runs the engine's callbacks).
#pragma once

// This builds on windows.h.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/browser.h"
#include "platform/web_view.h"
#include "platform/windows/webview2_bridge.h"
#include "support/result.h"

namespace quorbel::platform::windows_desktop {

struct PageViewHooks {
  std::string label;
  // The host of the moment (null: none set).
  std::function<WebViewHost*()> host;
  Browser* browser = nullptr;
  // The page finished loading.
  std::function<void()> on_loaded;
  // Answers a call: delivers `message_json` to the page's callback.
  std::function<void(std::uint64_t callback, std::string message_json)> deliver;
};

// A window's web view; it goes with the object.
class PageView {
 public:
  virtual ~PageView() = default;
  // Fills the parent window's client area (after the parent's size changed).
  virtual void fit() = 0;
  // Hands a JSON message to the page's numbered callback.
  virtual void deliver(std::uint64_t callback, std::string_view message_json) = 0;
};

class PageViews {
 public:
  // Told once, on the main thread, when the web engine turns out to be missing or does not
  // start; every view fails to open from then on.
  using OnUnavailable = std::function<void()>;

  virtual ~PageViews() = default;

  // The environment is made when the first view opens.
  static std::unique_ptr<PageViews> create(OnUnavailable on_unavailable);

  // A view filling `parent`'s client area, showing `page` ("/history.html") of the
  // program's origin; transparent views draw no background of their own. Fails when the
  // engine is unavailable.
  virtual Result<std::unique_ptr<PageView>> open(HWND parent, PageViewHooks hooks,
                                                 std::string_view page, bool transparent) = 0;
};

// The text of the failure of open() once the engine is known to be unavailable.
inline constexpr const char* kNoWebEngine =
    "the WebView2 runtime is not available, so Quorbel cannot show its pages";

}  // namespace quorbel::platform::windows_desktop
