#include "hotkey/hotkey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorbel::hotkey {
namespace {

TEST(ParseHotkey, AcceptsTheGrammar) {
  struct Case {
    std::string text;
    std::uint8_t modifiers;
    KeyCode key;
  };
  const Case cases[] = {
      {"Ctrl+Shift+KeyA", kControl | kShift, KeyCode::KeyA},
      {" Alt + F5 ", kAlt, KeyCode::F5},
      {"Ctrl++KeyA", kControl, KeyCode::KeyA},
      {"KeyA", kNoModifier, KeyCode::KeyA},
      {"PageUp", kNoModifier, KeyCode::PageUp},
      {"Control+Alt+Shift+Win+Slash", kControl | kAlt | kShift | kWin, KeyCode::Slash},
      {"Ctrl+Control+Ctrl+Digit0", kControl, KeyCode::Digit0},  // repeats change nothing
      {"+Shift+KeyZ+", kShift, KeyCode::KeyZ},
      {"F10", kNoModifier, KeyCode::F10},
      {"F11", kNoModifier, KeyCode::F11},
      {"F12", kNoModifier, KeyCode::F12},
      {"Meta+ScrollLock", kWin, KeyCode::ScrollLock},
      {"\tShift\n+\r\nBackquote", kShift, KeyCode::Backquote},
      // Unicode white space: no-break space, ideographic space, line separator.
      {"\xC2\xA0" "Alt\xE3\x80\x80+\xE2\x80\xA8KeyQ\xC2\xA0", kAlt, KeyCode::KeyQ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto hk = parse_hotkey(c.text);
    ASSERT_TRUE(hk.has_value());
    EXPECT_EQ(hk->modifiers, c.modifiers);
    EXPECT_EQ(hk->key, c.key);
  }
}

TEST(ParseHotkey, RejectsAndFallsBack) {
  const std::string cases[] = {
      "", "+", " + + ", "Ctrl+Shift", "ctrl+KeyA", "Ctrl+keya", "Ctrl+A", "Option+KeyA",
      "F13", "Escape", "Backspace", "ArrowUp", "Numpad1", "KeyA+Ctrl", "Ctrl+KeyA+KeyB",
      "A", "pageup", "Ctrl+\xC2\xA0", "Shift+Key A",
      // A byte that is not well-formed UTF-8 is not white space.
      "\xFF" "KeyA",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_hotkey(text).has_value());
    EXPECT_EQ(parse_push_to_talk(text), (Hotkey{kNoModifier, KeyCode::PageUp}));
    EXPECT_EQ(parse_toggle(text), (Hotkey{kNoModifier, KeyCode::PageDown}));
  }
}

TEST(ParseHotkey, WindowsKeySpellingsAreOneHotkey) {
  const auto win = parse_hotkey("Win+Space");
  const auto meta = parse_hotkey("Meta+Space");
  const auto super = parse_hotkey("Super+Space");
  ASSERT_TRUE(win && meta && super);
  EXPECT_EQ(*win, *meta);
  EXPECT_EQ(*win, *super);
  EXPECT_EQ(win->id(), super->id());
}

TEST(KeyCodes, EveryNameRoundTripsAndIdsAreDistinct) {
  std::set<std::string_view> names;
  std::set<std::uint32_t> ids;
  for (int i = 0; i < kKeyCodeCount; ++i) {
    const auto code = static_cast<KeyCode>(i);
    const std::string_view name = key_code_name(code);
    SCOPED_TRACE(std::string(name));
    names.insert(name);
    EXPECT_EQ(key_code_from_name(name), code);
    const auto hk = parse_hotkey(name);
    ASSERT_TRUE(hk.has_value());
    EXPECT_EQ(hk->key, code);
    for (std::uint8_t mods = 0; mods < 16; ++mods) ids.insert(hotkey_id(mods, code));
  }
  EXPECT_EQ(names.size(), 70u);
  EXPECT_EQ(ids.size(), 70u * 16u);
  EXPECT_NE(ids.count(0), 1u) << "no combination may have the id 0";
}

}  // namespace
}  // namespace quorbel::hotkey
