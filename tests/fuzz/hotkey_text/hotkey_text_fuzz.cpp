// Whatever text gives a hotkey, the hotkey written back in its canonical form (and in
// the other spellings of its modifiers, with blanks and empty parts) gives the same
// hotkey again; two texts give the same id only when they give the same hotkey.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hotkey/hotkey.h"
#include "platform/hotkeys.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

struct Names {
  const char* control;
  const char* super;
  const char* between;
};

std::string write(const hotkey::Hotkey& key, const Names& names) {
  std::string out;
  auto add = [&](std::uint32_t bit, const char* name) {
    if ((key.modifiers & bit) != 0) {
      out += name;
      out += names.between;
    }
  };
  add(platform::kControl, names.control);
  add(platform::kAlt, "Alt");
  add(platform::kShift, "Shift");
  add(platform::kSuper, names.super);
  out += hotkey::key_code_name(key.key);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string_view first = input.substr(0, cut);
  const std::optional<hotkey::Hotkey> a = hotkey::parse_hotkey(first);
  if (a) {
    check(a->id() != 0);
    check((a->modifiers & ~0xFu) == 0);
    for (const Names& names : {Names{"Ctrl", "Win", "+"}, Names{"Control", "Meta", " + "},
                               Names{"Ctrl", "Super", "++ \t"}}) {
      const std::optional<hotkey::Hotkey> again = hotkey::parse_hotkey(write(*a, names));
      check(again && *again == *a && again->id() == a->id());
    }
    check(hotkey::parse_hotkey("+ " + write(*a, {"Ctrl", "Win", "+"}) + " +") == a);
    check(hotkey::key_code_from_name(hotkey::key_code_name(a->key)) == a->key);
  } else {
    check(hotkey::parse_push_to_talk(first) == hotkey::kPushToTalkFallback);
    check(hotkey::parse_toggle(first) == hotkey::kToggleFallback);
  }
  if (cut == std::string_view::npos) return 0;
  const std::optional<hotkey::Hotkey> b = hotkey::parse_hotkey(input.substr(cut + 1));
  if (a && b) check((a->id() == b->id()) == (*a == *b));
  return 0;
}
