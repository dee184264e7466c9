/*
 * Carries text between a page and the native side. The script turns each invoke into a promise
 * with two numbered callbacks and posts both numbers as JSON text, which page_call_of parses;
 * callback_message wraps the answer so that the page's listener finds the callback by its number.
 * The address functions compare against kPageOrigin, and is_own_address must hold before
 * request_path is called.
 */
#include "platform/windows/webview2_bridge.h"

#include <utility>

#include "platform/page_call.h"
#include "platform/windows/wide_text.h"

namespace quorbel::platform::windows_desktop {

// The page's internal bridge object, installed before any script of the page runs: invoke
// posts {cmd, args, resolve, reject} to the native side, which answers by posting
// {callback, message} back, handed to one of the two numbered callbacks.
const wchar_t* const kBridgeScript =
    LR"JS((() => {
  if (window !== window.top || !window.chrome || !window.chrome.webview) return;
  const webview = window.chrome.webview;
  const callbacks = new Map();
  let next = 1;
  const register = (fn, once) => {
    const id = next++;
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  };
  const runCallback = (id, data) => {
    const cb = callbacks.get(id);
    if (cb) cb(data);
    return Boolean(cb);
  };
  webview.addEventListener('message', (e) => {
    const d = e.data;
    if (d && typeof d.callback === 'number') runCallback(d.callback, d.message);
  });
  Object.defineProperty(window, '__QUORBEL_INTERNALS__', {
    value: Object.freeze({
      invoke(cmd, args) {
        return new Promise((resolve, reject) => {
          let fail = 0;
          const ok = register((r) => { callbacks.delete(fail); resolve(r); }, true);
          fail = register((e) => { callbacks.delete(ok); reject(e); }, true);
          webview.postMessage(JSON.stringify({ cmd, args: args ?? {}, resolve: ok, reject: fail }));
        });
      },
      transformCallback: (fn, once) => register(fn, once),
      unregisterCallback(id) { callbacks.delete(id); },
      runCallback,
    }),
    enumerable: false,
  });
})();)JS";

bool is_own_address(std::string_view uri) {
  // The slash must follow at once, so the origin continued by ".example/" or ":81/" fails, as does
  // the bare origin.
  return uri.starts_with(kPageOrigin) && uri.substr(kPageOrigin.size()).starts_with('/');
}

bool is_web_address(std::string_view uri) {
  // The program's own addresses pass too, so a caller that wants only outside ones must also ask
  // is_own_address.
  return uri.starts_with("https://") || uri.starts_with("http://");
}

std::string request_path(std::string_view own_uri) {
  // substr throws when the text is shorter than the origin.
  const std::string_view path = own_uri.substr(kPageOrigin.size());
  // With neither mark found, the count is npos and the whole path stays; "/a.html?x=1#top" gives
  // "/a.html".
  return std::string(path.substr(0, path.find_first_of("?#")));
}

std::optional<PageCall> page_call_of(std::string_view text, std::string label,
                                     std::function<void(std::uint64_t, std::string)> deliver) {
  // The origin passed on is the constant, not read from the text, so it holds only through the
  // caller's check.
  return parse_page_call(text, std::move(label), std::string(kPageOrigin), std::move(deliver));
}

std::string callback_message(std::uint64_t callback, std::string_view message_json) {
  // The message is spliced in unescaped and must already be JSON: 7 and null give
  // {"callback":7,"message":null}.
  return R"({"callback":)" + std::to_string(callback) + R"(,"message":)" +
         std::string(message_json) + "}";
}

std::wstring response_headers(const WebResource& resource) {
  std::wstring headers;
  const auto add = [&](const wchar_t* name, const std::string& value) {
    if (value.empty()) return;
    // The break goes before every header but the first, so none trails.
    if (!headers.empty()) headers += L"\r\n";
    headers += name + to_wide(value);
  };
  add(L"Content-Type: ", resource.content_type);
  add(L"Content-Security-Policy: ", resource.content_security_policy);
  return headers;
}

}  // namespace quorbel::platform::windows_desktop
