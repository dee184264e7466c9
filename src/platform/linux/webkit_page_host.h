// The web views of the program's windows: each shows pages of the program's own scheme
// ("quorbel://app/..."), served from the WebViewHost with their content type and
// Content-Security-Policy, and carries the bridge (the page's internal object, a
// script-message handler for its calls, and evaluated scripts for deliveries).
//
// Foreign content never reaches the bridge: navigations outside the own origin (top
// frame or sub-frame) and new-window actions are refused, window.open creates nothing,
// and a call is handed to the host with the own origin only while the view shows an own
// page. Links to the web open in the system browser. No developer tools, no context menu.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/browser.h"
#include "platform/web_view.h"

typedef struct _GtkWidget GtkWidget;

namespace quorbel::platform::linux_desktop {

// "quorbel://app": the origin the host is told for calls of the program's pages.
inline constexpr std::string_view kPageOrigin = "quorbel://app";

struct PageViewHooks {
  std::string label;
  // The host of the moment (null: none set).
  std::function<WebViewHost*()> host;
  Browser* browser = nullptr;
  // The page finished loading.
  std::function<void()> on_loaded;
  // The view's web process ended (`reason`: "crashed", "exceeded the memory limit",
  // "terminated by the program"); the view shows nothing until it loads again.
  std::function<void(std::string reason)> on_ended;
  // Answers a call: delivers `message_json` to the page's callback.
  std::function<void(std::uint64_t callback, std::string message_json)> deliver;
};

// A new web view showing `page` ("/history.html") of the program's scheme, in a web process
// of its own that ends with the view; transparent views draw no background of their own.
GtkWidget* make_page_view(PageViewHooks hooks, std::string_view page, bool transparent);

// Loads the view's page again (after its web process ended), in a new web process.
void reload_view(GtkWidget* view);

// Hands a JSON message to the page's numbered callback.
void deliver_to_view(GtkWidget* view, std::uint64_t callback, std::string_view message_json);

}  // namespace quorbel::platform::linux_desktop
