// A build without the WebView2 SDK: no web views, so no window shows a page.
#include "platform/windows/webview2_pages.h"

namespace quorbel::platform::windows_desktop {

namespace {

class NoPageViews final : public PageViews {
 public:
  Result<std::unique_ptr<PageView>> open(HWND, PageViewHooks, std::string_view, bool) override {
    return error("this build of Quorbel has no web views");
  }
};

}  // namespace

std::unique_ptr<PageViews> PageViews::create(OnUnavailable) {
  return std::make_unique<NoPageViews>();
}

}  // namespace quorbel::platform::windows_desktop
