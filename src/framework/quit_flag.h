// The process-wide quit flag: false until the user chooses Quit (the tray menu), never
// reset. While it is false every exit request is refused, so closing windows or a page
// asking to exit never ends the program.
//
// Threads: both calls are atomic and may be made from any thread.
#pragma once

namespace quorbel {

bool quit_requested();

// Sets the flag with an atomic exchange; returns the value it had before.
bool set_quit_requested();

}  // namespace quorbel
