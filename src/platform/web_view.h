// The seam between a desktop's web views and the host of the program's pages (the page
// host in web/). A web view asks the host for the bytes of every request under the
// program's own origin, hands it every call a page makes, and tells it when a window's
// page is gone; the host answers a call through the PageAnswer and reaches pages through
// Desktop::deliver.
//
// Threads: serve() and page_call() are called on the desktop's main thread; an answer
// may come from any thread. broadcast(), page_closed() and page_opening() may be called
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::platform {

// What a request of the program's own origin is answered with.
struct WebResource {
  int status = 200;
  std::string content_type;
  std::string content_security_policy;
  std::string body;
};

// Answers a page's call once: ok with the result as JSON text, or not ok with the error
// text.
using PageAnswer = std::function<void(bool ok, std::string body)>;

// One call of a page. `origin` is the origin the web view itself shows ("" when it shows
// nothing of the program's); a page cannot choose it.
struct PageCall {
  std::string label;
  std::string origin;
  std::string command;
  std::string args_json;
  PageAnswer answer;
};

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;

  // The response for a request path ("/history.html", "/assets/core.js").
  virtual WebResource serve(std::string_view path) = 0;
  virtual void page_call(PageCall call) = 0;
  // An event with a JSON payload text for every page that listens to it.
  virtual Status broadcast(std::string_view event, std::string_view payload_json) = 0;
  // The window closed: its page's listeners and handles go.
  virtual void page_closed(std::string_view label) = 0;
  // A page starts loading in the window (built, or loaded again): what is sent to it is
  // held until the page says its listeners are in place.
  virtual void page_opening(std::string_view) {}
};

}  // namespace quorbel::platform
