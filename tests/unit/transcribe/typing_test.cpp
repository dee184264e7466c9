/*
 * Checks how text becomes key events by running type_string against a fake keyboard that records
 * each batch and can rebuild the typed text. A run of ordinary characters shares one batch, while
 * a newline or tab gets a batch of its own and so splits the run around it. The failure cases
 * check the error text and that no batch was recorded.
 */
#include "transcribe/typing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform/fake_keyboard.h"

namespace quorbel::transcribe {
namespace {

using platform::KeyEvent;
using Kind = KeyEvent::Kind;

KeyEvent down(Kind k, char16_t u = 0) { return KeyEvent{k, u, true}; }
KeyEvent up(Kind k, char16_t u = 0) { return KeyEvent{k, u, false}; }

TEST(TypeString, TurnsTextIntoBatchesOfKeyEvents) {
  using Batches = std::vector<std::vector<KeyEvent>>;
  struct Case {
    std::string text;
    Batches batches;
  };
  const Case cases[] = {
      {"a\nb",
       {{down(Kind::Unit, u'a'), up(Kind::Unit, u'a')},
        {down(Kind::Enter), up(Kind::Enter)},
        {down(Kind::Unit, u'b'), up(Kind::Unit, u'b')}}},
      // A character outside the BMP is two UTF-16 units, each pressed and released.
      {"\U0001F600",
       {{down(Kind::Unit, 0xD83D), up(Kind::Unit, 0xD83D), down(Kind::Unit, 0xDE00),
         up(Kind::Unit, 0xDE00)}}},
      {"x\t\ty",
       {{down(Kind::Unit, u'x'), up(Kind::Unit, u'x')},
        {down(Kind::Tab), up(Kind::Tab)},
        {down(Kind::Tab), up(Kind::Tab)},
        {down(Kind::Unit, u'y'), up(Kind::Unit, u'y')}}},
      {"\n", {{down(Kind::Enter), up(Kind::Enter)}}},
      // A carriage return is an ordinary character.
      {"\r", {{down(Kind::Unit, u'\r'), up(Kind::Unit, u'\r')}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::FakeKeyboard keyboard;
    ASSERT_TRUE(type_string(keyboard, c.text).ok());
    EXPECT_EQ(keyboard.batches(), c.batches);
    // The batches pin the grouping and this pins the content: Enter must read back as a newline
    // and Tab as a tab.
    EXPECT_EQ(keyboard.typed_text(), c.text);
  }
}

TEST(TypeString, TypesMixedTextBackExactly) {
  const std::string text = "Grüße, Zoë!\n\tNext line: 東京 \U0001F44D done.";
  platform::FakeKeyboard keyboard;
  ASSERT_TRUE(type_string(keyboard, text).ok());
  EXPECT_EQ(keyboard.typed_text(), text);
  EXPECT_EQ(keyboard.batches().size(), 4u);  // text, Enter, Tab, text
}

TEST(TypeString, RefusesNulBeforeTypingAnything) {
  platform::FakeKeyboard keyboard;
  // The explicit length 5 keeps the NUL and "cd"; built from the bare literal, the string would
  // end at "ab" and nothing would be refused.
  const Status typed = type_string(keyboard, std::string("ab\0cd", 5));
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.error_text().rfind("typing the text: ", 0), 0u) << typed.error_text();
  EXPECT_TRUE(keyboard.batches().empty());
}

TEST(TypeString, ARefusedBatchGivesTheKeyboardsText) {
  platform::FakeKeyboard keyboard;
  // Set before typing, so the first of the three batches this text needs is already refused.
  keyboard.fail_sends("input blocked by another desktop");
  const Status typed = type_string(keyboard, "one\ntwo");
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.error_text(), "typing the text: input blocked by another desktop");
  EXPECT_TRUE(keyboard.batches().empty());
}

}  // namespace
}  // namespace quorbel::transcribe
