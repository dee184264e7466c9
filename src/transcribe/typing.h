// Typing text into the focused window. The text becomes key events here, above the
// platform, so every keyboard backend types the same thing: a line feed is the Enter key,
// a tab the Tab key, and every other character its UTF-16 units, each as a key-down and a
// key-up carrying the unit. The characters between two such keys go out as one batch.
//
// Threads: blocking; may be called from any thread (the keyboard does not interleave
// batches).
#pragma once

#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "support/result.h"

namespace quorbel::transcribe {

// The batches that type `text`, in order; empty for the empty text.
std::vector<std::vector<platform::KeyEvent>> key_batches(std::string_view text);

// Types `text`. A text holding a NUL character is refused before anything is typed. A
// refused batch stops the typing and gives "typing the text: " and the keyboard's text.
Status type_string(platform::Keyboard& keyboard, std::string_view text);

}  // namespace quorbel::transcribe
