/*
 * Typing runs in two steps: the text is first cut into batches of key events, then the batches go
 * to the keyboard one at a time. Sending stops at the first batch refused, so whatever went out
 * before it stays typed.
 */
#include "transcribe/typing.h"

#include <string>

#include "support/text.h"

namespace quorbel::transcribe {
namespace {

using platform::KeyEvent;

void press(std::vector<KeyEvent>& batch, KeyEvent::Kind kind, char16_t unit = 0) {
  batch.push_back(KeyEvent{kind, unit, true});
  batch.push_back(KeyEvent{kind, unit, false});
}

}  // namespace

std::vector<std::vector<KeyEvent>> key_batches(std::string_view text) {
  std::vector<std::vector<KeyEvent>> batches;
  std::vector<KeyEvent> run;
  for (const char16_t unit : text::to_utf16(text)) {
    if (unit == u'\n' || unit == u'\t') {
      // "ab\n\nc" gives four batches: a and b (four events), Enter, Enter, c. The check keeps an
      // empty batch from arising between the two line feeds.
      if (!run.empty()) batches.push_back(std::move(run));
      run.clear();
      std::vector<KeyEvent> key;
      press(key, unit == u'\n' ? KeyEvent::Kind::Enter : KeyEvent::Kind::Tab);
      batches.push_back(std::move(key));
    } else {
      press(run, KeyEvent::Kind::Unit, unit);
    }
  }
  if (!run.empty()) batches.push_back(std::move(run));
  return batches;
}

Status type_string(platform::Keyboard& keyboard, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return error("typing the text: the text contains a NUL character");
  }
  for (const auto& batch : key_batches(text)) {
    if (Status sent = keyboard.send(batch); !sent.ok()) {
      return error("typing the text: " + sent.error_text());
    }
  }
  return {};
}

}  // namespace quorbel::transcribe
