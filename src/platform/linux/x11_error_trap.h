// X protocol errors of our own connections as values. Xlib reports errors through one
// process-wide handler whose default ends the process; the toolkit installs its own on the
// main thread. A trapped connection's errors are recorded here instead, so a refused grab
// or a window that vanished between two requests becomes an error code for the caller.
//
// Threads: trap_x11_errors, untrap_x11_errors and take_x11_error are thread-safe.
// install_x11_error_handler changes the process's handler and must run on the main thread
// (or before the toolkit starts), where the toolkit changes it too.
#pragma once

typedef struct _XDisplay Display;

namespace quorbel::platform {

// Makes our handler the process's X error handler; errors of connections that are not
// trapped go on to the handler it replaced.
void install_x11_error_handler();

// Starts and ends recording the errors of a connection.
void trap_x11_errors(Display* display);
void untrap_x11_errors(Display* display);

// XSync, then the code of the first error recorded on the connection since the last call
// (0: none), which is then forgotten.
int take_x11_error(Display* display);

}  // namespace quorbel::platform
