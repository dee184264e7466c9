// The page host: the program's back end on the fake platform, for page tests. It runs
// the real set-up step, application state, command dispatcher and invoke router against
// a fake backend on 127.0.0.1, and speaks JSON lines over stdio with a test harness that
// shows the pages in a browser.
//
// Requests (one JSON object a line, each with an "id"; the answer carries the same id):
//   {"op":"asset","path"}                      -> {status, key, content_type, csp, body_base64}
//   {"op":"invoke","cmd","args","origin","label"} -> {ok, result} | {ok:false, error}
//   {"op":"emit","event","payload"}            an event from the back end to every window
//   {"op":"window","label","x","y"}            places a window (physical pixels)
//   {"op":"close_window","label"}
//   {"op":"hotkey","combo","pressed"}          presses or releases a registered hotkey
//   {"op":"audio","device"?,"samples"}         feeds interleaved f32 samples to the captures
//   {"op":"dialog","open_file"?|"message"?}    the next answer of a dialog
//   {"op":"backend","method","path","status","body"}  how the fake backend answers
//   {"op":"state"}                             -> {commands, windows, listeners, open_windows,
//                                                  backend_requests, installs, dialogs, backend_url}
// The sign-in service's address is the fake backend's too ("/auth/v1/...").
// Deliveries to pages come unasked: {"deliver":{"label","callback","message"}}.
// The host ends when its input ends.
#pragma once

#include <istream>
#include <ostream>

namespace quorbel::page_host {

int run_page_host(std::istream& in, std::ostream& out);

}  // namespace quorbel::page_host
