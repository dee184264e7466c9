// The Win32 hotkeys for real, under Wine on a virtual display: keys injected with
// SendInput reach the service's keyboard hook, and its registrations meet the system's
// own (ones made by a window of this test's thread, as another program's would be).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/win32_hotkeys.h"
#include "test_env/wait_until.h"

namespace quorbel::platform {

void PrintTo(const HotkeyEvent& e, std::ostream* os) {
  *os << e.id << (e.state == HotkeyState::Pressed ? "+" : "-");
}

namespace windows_desktop {
namespace {

constexpr std::uint32_t kTalk = 1;
constexpr std::uint32_t kMark = 2;  // a later hotkey, whose release ends a sequence
constexpr HotkeyCombo kCtrlK{kControl, 'K'};
constexpr HotkeyCombo kF9{0, VK_F9};

struct Key {
  WORD vk;
  bool down;
};

void send_keys(const std::vector<Key>& keys) {
  std::vector<INPUT> inputs;
  for (const Key& k : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k.vk;
    in.ki.dwFlags = k.down ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
}

// A window of this test's thread, that registers combinations as another program would.
struct ForeignWindow {
  HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  ForeignWindow() = default;
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;
  ~ForeignWindow() { ::DestroyWindow(hwnd); }
};

HotkeyEvent pressed(std::uint32_t id) { return {id, HotkeyState::Pressed}; }
HotkeyEvent released(std::uint32_t id) { return {id, HotkeyState::Released}; }

// The service with a forwarder thread that collects its events until it shuts down.
class HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_win32_hotkeys();
    ASSERT_TRUE(created.ok()) << created.error_text();
    hotkeys_ = *created;
    reader_ = std::thread([this] {
      for (;;) {
        auto event = hotkeys_->next_event();
        if (!event) break;
        std::lock_guard lock(mu_);
        events_.push_back(*event);
      }
      ended_ = true;
    });
  }
  void TearDown() override {
    if (hotkeys_) hotkeys_->shut_down();
    if (reader_.joinable()) reader_.join();
  }

  std::vector<HotkeyEvent> take_events() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  std::vector<HotkeyEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  // Sends `keys`, then presses and lets go of the mark hotkey, and gives every event up to
  // the mark's release (the mark's own events left off).
  std::vector<HotkeyEvent> events_of(const std::vector<Key>& keys) {
    send_keys(keys);
    send_keys({{VK_F9, true}, {VK_F9, false}});
    std::vector<HotkeyEvent> seen;
    EXPECT_TRUE(test::wait_until(
        [&] {
          seen = events();
          return !seen.empty() && seen.back() == released(kMark);
        },
        "the mark hotkey's release"))
        << ::testing::PrintToString(seen);
    take_events();
    if (seen.size() >= 2 && seen[seen.size() - 2] == pressed(kMark)) seen.resize(seen.size() - 2);
    return seen;
  }

  std::shared_ptr<Hotkeys> hotkeys_;
  std::thread reader_;
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  std::vector<HotkeyEvent> events_;
};

TEST_F(HotkeysTest, AHeldCombinationGivesOnePressAndOneRelease) {
  ASSERT_TRUE(hotkeys_->register_hotkey(kTalk, kCtrlK).ok());
  ASSERT_TRUE(hotkeys_->register_hotkey(kMark, kF9).ok());
  const Key ctrl_down{VK_CONTROL, true}, ctrl_up{VK_CONTROL, false};
  const Key shift_down{VK_SHIFT, true}, shift_up{VK_SHIFT, false};
  const Key k_down{'K', true}, k_up{'K', false};
  const struct {
    const char* name;
    std::vector<Key> keys;
    std::vector<HotkeyEvent> expected;
  } cases[] = {
      {"pressed and let go", {ctrl_down, k_down, k_up, ctrl_up}, {pressed(kTalk), released(kTalk)}},
      {"held: the key repeats",
       {ctrl_down, k_down, k_down, k_down, k_up, ctrl_up},
       {pressed(kTalk), released(kTalk)}},
      {"the modifier let go first",
       {ctrl_down, k_down, ctrl_up, k_down, k_up},
       {pressed(kTalk), released(kTalk)}},
      {"pressed twice under one modifier",
       {ctrl_down, k_down, k_up, k_down, k_up, ctrl_up},
       {pressed(kTalk), released(kTalk), pressed(kTalk), released(kTalk)}},
      {"with a modifier more", {ctrl_down, shift_down, k_down, k_up, shift_up, ctrl_up}, {}},
      {"without its modifier", {k_down, k_up}, {}},
      {"the modifier after the key", {k_down, ctrl_down, k_up, ctrl_up}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(events_of(c.keys), c.expected);
  }
}

TEST_F(HotkeysTest, RefusesATakenCombinationAUsedIdAndAKeyThatIsNoHotkeyKey) {
  // Taken by another window's registration, as by another program.
  constexpr int kForeignAtom = 0x77;
  ForeignWindow foreign;
  ASSERT_TRUE(::RegisterHotKey(foreign.hwnd, kForeignAtom, MOD_CONTROL | MOD_SHIFT, 'J'))
      << ::GetLastError();
  ASSERT_TRUE(hotkeys_->register_hotkey(kTalk, kCtrlK).ok());
  const struct {
    std::uint32_t id;
    HotkeyCombo combo;
    std::string message;
  } cases[] = {
      {kMark, {kControl | kShift, 'J'}, "the hotkey is already taken by another program"},
      {kTalk, kF9, "hotkey id already registered"},
      {kMark, kCtrlK, "hotkey already registered"},
      {kMark, {kControl, VK_LWIN}, "key code 0x5b is not a hotkey key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Status refused = hotkeys_->register_hotkey(c.id, c.combo);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error_text(), c.message);
  }
  // A refusal keeps nothing: once the other holder lets go, the id takes the combination.
  ASSERT_TRUE(::UnregisterHotKey(foreign.hwnd, kForeignAtom));
  const Status later = hotkeys_->register_hotkey(kMark, {kControl | kShift, 'J'});
  EXPECT_TRUE(later.ok()) << later.error_text();
}

TEST_F(HotkeysTest, AnUnregisteredHotkeyGivesNoEventsAndFreesItsCombination) {
  ASSERT_TRUE(hotkeys_->register_hotkey(kTalk, kCtrlK).ok());
  ASSERT_TRUE(hotkeys_->register_hotkey(kMark, kF9).ok());
  ASSERT_TRUE(hotkeys_->unregister_hotkey(kTalk).ok());
  const Status again = hotkeys_->unregister_hotkey(kTalk);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_text(), "hotkey not registered");

  const std::vector<Key> ctrl_k = {
      {VK_CONTROL, true}, {'K', true}, {'K', false}, {VK_CONTROL, false}};
  EXPECT_EQ(events_of(ctrl_k), std::vector<HotkeyEvent>{});

  // The system let the combination go too: another program could take it now.
  ForeignWindow foreign;
  ASSERT_TRUE(::RegisterHotKey(foreign.hwnd, 0x78, MOD_CONTROL, 'K')) << ::GetLastError();
  ASSERT_TRUE(::UnregisterHotKey(foreign.hwnd, 0x78));
  ASSERT_TRUE(hotkeys_->register_hotkey(kTalk, kCtrlK).ok());
  EXPECT_EQ(events_of(ctrl_k), (std::vector<HotkeyEvent>{pressed(kTalk), released(kTalk)}));
}

TEST_F(HotkeysTest, ShutDownEndsAWaitingNextEventAndLaterRegistrations) {
  ASSERT_TRUE(hotkeys_->register_hotkey(kMark, kF9).ok());
  // The forwarder has taken an event and waits for the next one.
  EXPECT_EQ(events_of({}), std::vector<HotkeyEvent>{});
  hotkeys_->shut_down();
  EXPECT_TRUE(test::wait_until([&] { return ended_.load(); }, "next_event's end"));
  const Status late = hotkeys_->register_hotkey(kTalk, kCtrlK);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error_text(), "the hotkey service has shut down");
  auto after = hotkeys_->next_event();
  EXPECT_FALSE(after.ok());
  hotkeys_->shut_down();  // again: no effect
  // The system took the combination back with the service.
  ForeignWindow foreign;
  EXPECT_TRUE(test::wait_until(
      [&] {
        if (!::RegisterHotKey(foreign.hwnd, 0x79, 0, VK_F9)) return false;
        return ::UnregisterHotKey(foreign.hwnd, 0x79) != FALSE;
      },
      "F9 free for another program"));
}

}  // namespace
}  // namespace windows_desktop
}  // namespace quorbel::platform
