/*
 * Checks how hotkey text is parsed and how the result maps to key codes, modifier masks and ids.
 * Most tests walk a table and put the row's text in a trace, so a failure inside the shared loop
 * can be tied to its row. Text that does not parse also goes through the push-to-talk and toggle
 * readers, which must then answer with their own defaults. The walk over the whole key table needs
 * KeyCode values that run from 0 to kKeyCodeCount - 1 without gaps.
 */
#include "hotkey/hotkey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorbel::hotkey {
namespace {

TEST(ParseHotkey, AcceptsTheGrammar) {
  struct Case {
    std::string text;
    std::uint32_t modifiers;
    KeyCode key;
  };
  const Case cases[] = {
      {"Ctrl+Shift+KeyA", platform::kControl | platform::kShift, KeyCode::KeyA},
      {" Alt + F5 ", platform::kAlt, KeyCode::F5},
      {"Ctrl++KeyA", platform::kControl, KeyCode::KeyA},
      {"KeyA", kNoModifier, KeyCode::KeyA},
      {"PageUp", kNoModifier, KeyCode::PageUp},
      {"Control+Alt+Shift+Win+Slash",
       platform::kControl | platform::kAlt | platform::kShift | platform::kSuper, KeyCode::Slash},
      {"Ctrl+Control+Ctrl+Digit0", platform::kControl, KeyCode::Digit0},  // repeats change nothing
      {"+Shift+KeyZ+", platform::kShift, KeyCode::KeyZ},
      {"F10", kNoModifier, KeyCode::F10},
      {"F11", kNoModifier, KeyCode::F11},
      {"F12", kNoModifier, KeyCode::F12},
      {"Meta+ScrollLock", platform::kSuper, KeyCode::ScrollLock},
      {"\tShift\n+\r\nBackquote", platform::kShift, KeyCode::Backquote},
      // Unicode white space: no-break space, ideographic space, line separator.
      {"\xC2\xA0"
       "Alt\xE3\x80\x80+\xE2\x80\xA8KeyQ\xC2\xA0",
       platform::kAlt, KeyCode::KeyQ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto hk = parse_hotkey(c.text);
    // An assertion, not an expectation, because the lines below dereference the optional; a row
    // that fails here also ends the test for the rows after it.
    ASSERT_TRUE(hk.has_value());
    EXPECT_EQ(hk->modifiers, c.modifiers);
    EXPECT_EQ(hk->key, c.key);
  }
}

// Names are case-sensitive, and exactly one key must come last: "KeyA+Ctrl" and "Ctrl+KeyA+KeyB"
// both fail. White space is trimmed around a part but not removed inside it, so "Key A" is no key.
TEST(ParseHotkey, RejectsAndFallsBack) {
  const std::string cases[] = {
      "",
      "+",
      " + + ",
      "Ctrl+Shift",
      "ctrl+KeyA",
      "Ctrl+keya",
      "Ctrl+A",
      "Option+KeyA",
      "F13",
      "Escape",
      "Backspace",
      "ArrowUp",
      "Numpad1",
      "KeyA+Ctrl",
      "Ctrl+KeyA+KeyB",
      "A",
      "pageup",
      "Ctrl+\xC2\xA0",
      "Shift+Key A",
      // A byte that is not well-formed UTF-8 is not white space.
      "\xFF"
      "KeyA",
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

TEST(KeyCodes, CombinationsUseVirtualKeyCodes) {
  struct Case {
    std::string text;
    platform::HotkeyCombo combo;
  };
  const Case cases[] = {
      {"PageUp", {0, 0x21}},
      {"PageDown", {0, 0x22}},
      {"Ctrl+Shift+KeyA", {platform::kControl | platform::kShift, 0x41}},
      {"Super+Digit0", {platform::kSuper, 0x30}},
      {"Alt+F12", {platform::kAlt, 0x7B}},
      {"Space", {0, 0x20}},
      {"Slash", {0, 0xBF}},
      {"Backquote", {0, 0xC0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto hk = parse_hotkey(c.text);
    ASSERT_TRUE(hk.has_value());
    EXPECT_EQ(hk->combo(), c.combo);
  }
}

TEST(KeyCodes, EveryNameRoundTripsAndIdsAreDistinct) {
  std::set<std::string_view> names;
  std::set<std::uint32_t> ids;
  std::set<std::uint32_t> virtual_keys;
  for (int i = 0; i < kKeyCodeCount; ++i) {
    const auto code = static_cast<KeyCode>(i);
    const std::string_view name = key_code_name(code);
    SCOPED_TRACE(std::string(name));
    names.insert(name);
    EXPECT_EQ(key_code_from_name(name), code);
    const auto hk = parse_hotkey(name);
    ASSERT_TRUE(hk.has_value());
    EXPECT_EQ(hk->key, code);
    virtual_keys.insert(key_code_vk(code));
    // Sixteen masks for each of 70 keys give 1,120 ids. The set drops duplicates, so two
    // combinations that shared an id would make the count below fall short.
    for (std::uint32_t mods = 0; mods < 16; ++mods) ids.insert(hotkey_id(mods, code));
  }
  EXPECT_EQ(names.size(), 70u);
  EXPECT_EQ(virtual_keys.size(), 70u);
  EXPECT_EQ(ids.size(), 70u * 16u);
  EXPECT_NE(ids.count(0), 1u) << "no combination may have the id 0";
}

}  // namespace
}  // namespace quorbel::hotkey
