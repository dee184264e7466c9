// The hotkey bindings that the X11 and Win32 layers share: a registration is refused for a
// taken id or combination, a held combination presses once and releases once, and a
// release comes from its key or from a modifier it needs.
#include "platform/hotkey_bindings.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorbel::platform {
namespace {

constexpr std::uint32_t kPageUp = 0x21;
constexpr std::uint32_t kKeyA = 'A';
// The system's own codes of those keys, unlike the virtual keys, as on X11.
constexpr std::uint32_t kPageUpCode = 112;
constexpr std::uint32_t kKeyACode = 38;

using Events = std::vector<HotkeyEvent>;

HotkeyEvent pressed(std::uint32_t id) { return {id, HotkeyState::Pressed}; }
HotkeyEvent released(std::uint32_t id) { return {id, HotkeyState::Released}; }

// 1: PageUp alone; 2: Ctrl+Shift+PageUp; 3: Ctrl+A.
HotkeyBindings three() {
  HotkeyBindings b;
  b.add(1, {{0, kPageUp}, kPageUpCode});
  b.add(2, {{kControl | kShift, kPageUp}, kPageUpCode});
  b.add(3, {{kControl, kKeyA}, kKeyACode});
  return b;
}

TEST(HotkeyBindingsTest, RefusesATakenIdOrCombination) {
  const HotkeyBindings b = three();
  struct Case {
    std::uint32_t id;
    HotkeyCombo combo;
    const char* refusal;  // null: free
  };
  const Case cases[] = {
      {1, {kShift, kKeyA}, "hotkey id already registered"},
      {9, {kControl | kShift, kPageUp}, "hotkey already registered"},
      {9, {kShift, kPageUp}, nullptr},
      {9, {kControl, kPageUp}, nullptr},
  };
  for (const Case& c : cases) {
    const Status s = b.check_free(c.id, c.combo);
    if (!c.refusal) {
      EXPECT_TRUE(s) << c.id;
    } else {
      ASSERT_FALSE(s) << c.id;
      EXPECT_EQ(s.error().text, c.refusal);
    }
  }
  EXPECT_EQ(not_a_hotkey_key(0xE8).error().text, "key code 0xe8 is not a hotkey key");
}

TEST(HotkeyBindingsTest, AHeldCombinationPressesOnceAndItsKeyReleasesItWhateverIsStillDown) {
  HotkeyBindings b = three();
  EXPECT_EQ(b.press(kPageUpCode, kControl | kShift), pressed(2));
  EXPECT_EQ(b.press(kPageUpCode, kControl | kShift), std::nullopt) << "the key's auto-repeat";
  EXPECT_EQ(b.press(kPageUpCode, kControl), std::nullopt) << "no combination of these modifiers";
  EXPECT_EQ(b.press(kKeyACode, 0), std::nullopt);
  EXPECT_EQ(b.press(kKeyACode, kControl), pressed(3));

  // Push-to-talk ends even when its modifiers were let go first.
  EXPECT_EQ(b.release_key(kPageUpCode), Events{released(2)});
  EXPECT_EQ(b.release_key(kPageUpCode), Events{}) << "released once";
  EXPECT_EQ(b.release_key(kKeyACode), Events{released(3)});

  EXPECT_EQ(b.press(kPageUpCode, 0), pressed(1));
  EXPECT_EQ(b.press(kPageUpCode, kControl | kShift), pressed(2));
  EXPECT_EQ(b.release_key(kPageUpCode), (Events{released(1), released(2)}));
}

TEST(HotkeyBindingsTest, LettingGoOfANeededModifierReleasesOnlyWhatNeedsIt) {
  HotkeyBindings b = three();
  ASSERT_EQ(b.press(kPageUpCode, 0), pressed(1));
  ASSERT_EQ(b.press(kPageUpCode, kControl | kShift), pressed(2));
  ASSERT_EQ(b.press(kKeyACode, kControl), pressed(3));

  EXPECT_EQ(b.release_without(kControl | kShift | kAlt), Events{}) << "an extra one is down";
  EXPECT_EQ(b.release_without(kControl), Events{released(2)});
  EXPECT_EQ(b.release_without(0), Events{released(3)});
  EXPECT_EQ(b.release_key(kPageUpCode), Events{released(1)});
}

TEST(HotkeyBindingsTest, AnUnregisteredHotkeyIsForgottenHeldOrNot) {
  HotkeyBindings b = three();
  ASSERT_EQ(b.press(kKeyACode, kControl), pressed(3));
  EXPECT_TRUE(b.remove(3));
  EXPECT_EQ(b.release_key(kKeyACode), Events{}) << "no release of what is gone";
  const Status again = b.remove(3);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "hotkey not registered");
  EXPECT_TRUE(b.check_free(3, {kControl, kKeyA}));

  // Registered again, it starts unheld.
  b.add(3, {{kControl, kKeyA}, kKeyACode});
  EXPECT_EQ(b.press(kKeyACode, kControl), pressed(3));

  b.clear();
  EXPECT_TRUE(b.all().empty());
  EXPECT_EQ(b.release_without(0), Events{});
  EXPECT_EQ(b.press(kPageUpCode, 0), std::nullopt);
}

}  // namespace
}  // namespace quorbel::platform
