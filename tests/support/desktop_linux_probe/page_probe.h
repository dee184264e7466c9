// The tests' view into the pages of the real desktop's windows: a script run in a window's
// page and the page's address. Each window's toplevel widget holds its web view as its
// child (GtkDesktop::toplevel); nothing else of the desktop is reached.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/linux/gtk_desktop.h"
#include "support/result.h"

namespace quorbel::test {

// Runs an async function body in the page of the window `label` (it may await) and hands
// over its result as JSON text, or the script's error; "window not found: <label>" at once
// when no web view shows that window's page (no such window, or its view stopped).
void run_in_page(const platform::linux_desktop::GtkDesktop& desktop, std::string_view label,
                 std::string_view body, std::function<void(Result<std::string>)> done);

// The address of the window's page, empty without such a window.
std::string page_uri(const platform::linux_desktop::GtkDesktop& desktop, std::string_view label);

}  // namespace quorbel::test
