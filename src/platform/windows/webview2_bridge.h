// What passes between the program and its pages in WebView2, apart from the engine: the
// page's side of the bridge (the same page API as on every desktop layer), which addresses
// are the program's own, and the texts that cross — a page's call, an answer to a page's
// callback, the headers of a served resource.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace quorbel::platform::windows_desktop {

// The origin the program's pages are served from, and the one the host is told for calls.
inline constexpr std::string_view kPageOrigin = "http://quorbel.localhost";

// The script every page gets before its own run: window.__QUORBEL_INTERNALS__ over
// window.chrome.webview, in the top frame only.
extern const wchar_t* const kBridgeScript;

// An address of the program's origin ("http://quorbel.localhost/...") and no other.
bool is_own_address(std::string_view uri);
bool is_web_address(std::string_view uri);
// The path of an own address without its query or fragment ("/history.html").
std::string request_path(std::string_view own_uri);

// The call a page's message text asks for ({cmd, args, resolve, reject}); none when it is
// not one. Its answer goes to the page's resolve or reject callback through `deliver`. The
// caller has checked that the message came from a page of the program's origin.
std::optional<PageCall> page_call_of(std::string_view text, std::string label,
                                     std::function<void(std::uint64_t, std::string)> deliver);

// The message that hands `message_json` to the page's callback number `callback`.
std::string callback_message(std::uint64_t callback, std::string_view message_json);

// The response headers of a served resource, one "Name: value" to a line.
std::wstring response_headers(const WebResource& resource);

}  // namespace quorbel::platform::windows_desktop
