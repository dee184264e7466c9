/*
 * Stores each accepted batch of key events and turns the key-downs back into text on demand; a
 * send that is made to fail stores nothing.
 */
#include "fake_platform/fake_keyboard.h"

#include "support/text.h"

namespace quorbel::platform {

Status FakeKeyboard::send(const std::vector<KeyEvent>& batch) {
  std::lock_guard lock(mu_);
  if (fail_) return error(*fail_);
  batches_.push_back(batch);
  return {};
}

std::vector<std::vector<KeyEvent>> FakeKeyboard::batches() const {
  std::lock_guard lock(mu_);
  return batches_;
}

std::string FakeKeyboard::typed_text() const {
  std::lock_guard lock(mu_);
  std::string out;
  // Lives outside both loops, so a surrogate pair is joined even when a key-up or a batch boundary
  // lies between its halves.
  char16_t high = 0;
  for (const auto& batch : batches_) {
    for (const auto& k : batch) {
      if (!k.down) continue;
      if (k.kind == KeyEvent::Kind::Enter) {
        out += '\n';
      } else if (k.kind == KeyEvent::Kind::Tab) {
        out += '\t';
      } else if (k.unit >= 0xD800 && k.unit < 0xDC00) {
        high = k.unit;
      } else if (k.unit >= 0xDC00 && k.unit < 0xE000 && high) {
        // For 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        text::append_utf8(
            out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (k.unit - 0xDC00));
        high = 0;
      } else {
        text::append_utf8(out, k.unit);
      }
    }
  }
  return out;
}

void FakeKeyboard::fail_sends(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

}  // namespace quorbel::platform
