// Hotkeys and typing on the real X server of a test session: keys are pressed with xdotool
// (XTest, which Xvfb auto-repeats while held), and typed text is read back from a GTK window.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "desktop_test_support.h"
#include "hotkey/hotkey.h"
#include "log_capture/log_capture.h"
#include "platform/linux/desktop_input.h"
#include "platform/linux/wtype_keyboard.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/xtest_keyboard.h"
#include "support/text.h"
#include "test_env/wait_until.h"
#include "transcribe/typing.h"

// Xlib last: its macros (None, Status) clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace quorbel::platform {
namespace {

using namespace std::chrono_literals;
using quorbel::testing::run;

constexpr std::uint32_t kPageUp = 0x21;
constexpr std::uint32_t kPageDown = 0x22;
constexpr std::uint32_t kF12 = 0x7B;
constexpr std::uint32_t kSentinel = 999;

// Collects the events of a hotkey service on a thread of its own, as the forwarder does.
class EventLog {
 public:
  explicit EventLog(std::shared_ptr<Hotkeys> service) : service_(std::move(service)) {
    thread_ = std::thread([this] {
      for (;;) {
        Result<HotkeyEvent> e = service_->next_event();
        std::lock_guard lock(mu_);
        if (!e.ok()) {
          ended_ = e.error_text();
          cv_.notify_all();
          return;
        }
        events_.push_back(*e);
        cv_.notify_all();
      }
    });
  }
  ~EventLog() {
    static_cast<X11Hotkeys&>(*service_).shut_down();
    thread_.join();
  }

  // The events up to and including the sentinel's press, none when it never came.
  std::vector<HotkeyEvent> until_sentinel() {
    std::unique_lock lock(mu_);
    const HotkeyEvent mark{kSentinel, HotkeyState::Pressed};
    cv_.wait_for(lock, test::deadline(15s),
                 [&] { return std::find(events_.begin(), events_.end(), mark) != events_.end(); });
    auto it = std::find(events_.begin(), events_.end(), mark);
    if (it == events_.end()) return {};
    std::vector<HotkeyEvent> out(events_.begin(), it + 1);
    events_.erase(events_.begin(), it + 1);
    // The sentinel's release follows its press; drop it too.
    const HotkeyEvent up{kSentinel, HotkeyState::Released};
    cv_.wait_for(lock, test::deadline(5s),
                 [&] { return std::find(events_.begin(), events_.end(), up) != events_.end(); });
    std::erase(events_, up);
    return out;
  }

  std::optional<std::string> wait_ended() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, test::deadline(5s), [&] { return ended_.has_value(); });
    return ended_;
  }

 private:
  std::shared_ptr<Hotkeys> service_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<HotkeyEvent> events_;   // guarded by mu_
  std::optional<std::string> ended_;  // guarded by mu_
  std::thread thread_;
};

class HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = create_x11_hotkeys();
    ASSERT_TRUE(created.ok()) << created.error_text();
    service_ = *created;
    ASSERT_TRUE(service_->register_hotkey(kSentinel, {0, kF12}).ok());
  }

  // Presses the sentinel hotkey after the keys under test, so the log knows where they end.
  std::vector<HotkeyEvent> events_after(const std::string& xdotool_script) {
    EXPECT_EQ(run(xdotool_script + " && xdotool key F12"), 0) << xdotool_script;
    std::vector<HotkeyEvent> events = log().until_sentinel();
    if (!events.empty()) events.pop_back();
    return events;
  }

  EventLog& log() {
    if (!log_) log_ = std::make_unique<EventLog>(service_);
    return *log_;
  }

  void TearDown() override { log_.reset(); }

  std::shared_ptr<Hotkeys> service_;
  std::unique_ptr<EventLog> log_;
};

TEST_F(HotkeysTest, HeldKeyGivesOnePressAndOneReleaseDespiteAutoRepeat) {
  ASSERT_TRUE(service_->register_hotkey(1, {0, kPageUp}).ok());
  // Well past the server's auto-repeat delay (660 ms), so repeats are generated.
  auto events = events_after("xdotool keydown Prior && sleep 1.5 && xdotool keyup Prior");
  const std::vector<HotkeyEvent> want = {{1, HotkeyState::Pressed}, {1, HotkeyState::Released}};
  EXPECT_EQ(events, want);
}

TEST_F(HotkeysTest, CombinationsFireWhateverLockKeysAreOn) {
  struct Combo {
    std::uint32_t id;
    HotkeyCombo combo;
    const char* keys;
  };
  const std::vector<Combo> combos = {
      {1, {kControl | kShift, 'A'}, "ctrl+shift+a"},
      {2, {kAlt, 0x74}, "alt+F5"},
      {3, {kSuper, '0'}, "super+0"},
      {4, {0, kPageDown}, "Next"},
  };
  for (const auto& c : combos) ASSERT_TRUE(service_->register_hotkey(c.id, c.combo).ok()) << c.keys;

  const std::vector<std::pair<const char*, const char*>> locks = {
      {"no lock", "true"},
      {"Caps Lock", "xdotool key Caps_Lock"},
      {"Caps Lock and Num Lock", "xdotool key Num_Lock"},
      {"Num Lock", "xdotool key Caps_Lock"},
  };
  for (const auto& [name, toggle] : locks) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run(toggle), 0);
    for (const auto& c : combos) {
      SCOPED_TRACE(c.keys);
      const std::vector<HotkeyEvent> want = {{c.id, HotkeyState::Pressed},
                                             {c.id, HotkeyState::Released}};
      EXPECT_EQ(events_after(std::string("xdotool key ") + c.keys), want);
    }
  }
  ASSERT_EQ(run("xdotool key Num_Lock"), 0);
  // The key without its modifiers, or with others, is not the hotkey.
  EXPECT_EQ(events_after("xdotool key a ctrl+a shift+Next"), std::vector<HotkeyEvent>{});
}

TEST_F(HotkeysTest, ReleaseAfterTheModifierWasLetGoStillEndsTheHotkey) {
  ASSERT_TRUE(service_->register_hotkey(1, {kControl, kPageUp}).ok());
  auto events = events_after("xdotool keydown ctrl keydown Prior keyup ctrl keyup Prior");
  const std::vector<HotkeyEvent> want = {{1, HotkeyState::Pressed}, {1, HotkeyState::Released}};
  EXPECT_EQ(events, want);
}

TEST_F(HotkeysTest, GrabOfAnotherProgramIsTheRegistrationError) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode next = XKeysymToKeycode(other, XK_Next);
  XGrabKey(other, next, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  Status taken = service_->register_hotkey(2, {0, kPageDown});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error_text(), "the hotkey is already taken by another program");

  // The service goes on: other hotkeys register and fire.
  ASSERT_TRUE(service_->register_hotkey(1, {0, kPageUp}).ok());
  const std::vector<HotkeyEvent> want = {{1, HotkeyState::Pressed}, {1, HotkeyState::Released}};
  EXPECT_EQ(events_after("xdotool key Prior"), want);

  // Once the other program lets go, the same combination registers.
  XUngrabKey(other, next, 0, DefaultRootWindow(other));
  XCloseDisplay(other);
  EXPECT_TRUE(service_->register_hotkey(2, {0, kPageDown}).ok());
}

TEST_F(HotkeysTest, RefusesTakenIdsAndCombinationsAndUnknownIds) {
  ASSERT_TRUE(service_->register_hotkey(1, {0, kPageUp}).ok());
  struct Case {
    const char* name;
    Status got;
    const char* want;
  };
  const Case cases[] = {
      {"id in use", service_->register_hotkey(1, {0, kPageDown}), "hotkey id already registered"},
      {"combination in use", service_->register_hotkey(2, {0, kPageUp}),
       "hotkey already registered"},
      {"unknown id", service_->unregister_hotkey(77), "hotkey not registered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got.ok());
    EXPECT_EQ(c.got.error_text(), c.want);
  }
  // After unregistering, the key reaches nobody's hotkey and can be registered again.
  ASSERT_TRUE(service_->unregister_hotkey(1).ok());
  EXPECT_EQ(events_after("xdotool key Prior"), std::vector<HotkeyEvent>{});
  EXPECT_TRUE(service_->register_hotkey(2, {0, kPageUp}).ok());
}

// The X key name of every key a hotkey may use, by its code name: written out here, apart
// from the layer's own table, so a key mapped to the wrong symbol shows.
std::string x_key_name(std::string_view code) {
  if (code.rfind("Key", 0) == 0) return std::string(1, char(code[3] - 'A' + 'a'));
  if (code.rfind("Digit", 0) == 0) return std::string(code.substr(5));
  if (code.size() <= 3 && code[0] == 'F') return std::string(code);
  static const std::map<std::string_view, std::string> names = {
      {"Space", "space"},
      {"Enter", "Return"},
      {"Tab", "Tab"},
      {"Pause", "Pause"},
      {"ScrollLock", "Scroll_Lock"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Prior"},
      {"PageDown", "Next"},
      {"Insert", "Insert"},
      {"Delete", "Delete"},
      {"Backquote", "grave"},
      {"Backslash", "backslash"},
      {"BracketLeft", "bracketleft"},
      {"BracketRight", "bracketright"},
      {"Comma", "comma"},
      {"Equal", "equal"},
      {"Minus", "minus"},
      {"Period", "period"},
      {"Quote", "apostrophe"},
      {"Semicolon", "semicolon"},
      {"Slash", "slash"},
  };
  auto it = names.find(code);
  return it == names.end() ? "?" : it->second;
}

TEST_F(HotkeysTest, EveryKeyAHotkeyMayUseFiresOnItsOwnKey) {
  // All four modifiers: no combination the window manager binds for itself.
  const std::uint32_t mods = kControl | kAlt | kShift | kSuper;
  std::string keys = "xdotool key";
  std::vector<HotkeyEvent> want;
  for (int k = 0; k < hotkey::kKeyCodeCount; ++k) {
    const auto key = static_cast<hotkey::KeyCode>(k);
    const std::string_view name = hotkey::key_code_name(key);
    SCOPED_TRACE(std::string(name));
    const std::uint32_t vk = hotkey::key_code_vk(key);
    ASSERT_NE(hotkey_keysym(vk), 0u);
    Status reg = service_->register_hotkey(100 + k, {mods, vk});
    ASSERT_TRUE(reg.ok()) << reg.error_text();
    keys += " ctrl+alt+shift+super+" + x_key_name(name);
    want.push_back({std::uint32_t(100 + k), HotkeyState::Pressed});
    want.push_back({std::uint32_t(100 + k), HotkeyState::Released});
  }
  EXPECT_EQ(events_after(keys), want);
  for (int k = 0; k < hotkey::kKeyCodeCount; ++k) {
    EXPECT_TRUE(service_->unregister_hotkey(100 + k).ok());
  }
}

TEST_F(HotkeysTest, NextEventEndsWithAnErrorWhenTheServiceShutsDown) {
  EventLog& l = log();
  static_cast<X11Hotkeys&>(*service_).shut_down();
  EXPECT_EQ(l.wait_ended(), std::optional<std::string>("hotkey service closed"));
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto kb = create_xtest_keyboard();
    ASSERT_TRUE(kb.ok()) << kb.error_text();
    keyboard_ = std::move(*kb);
    ASSERT_TRUE(target_.wait_ready());
  }
  std::unique_ptr<XTestKeyboard> keyboard_;
  quorbel::testing::TypingTarget target_;
};

TEST_F(KeyboardTest, TypesTextExactly) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"ascii with every shifted symbol",
       "Hello, World! 0123456789 ~`!@#$%^&*()_+-=[]{}|\\;':\",./<>? The END."},
      {"latin outside the keymap", "Grüße, naïve café — 5 €"},
      {"surrogate pairs", "a😀b𝄞c 🎉🎉"},
      {"other scripts", "日本語のテキスト Ελληνικά кириллица עברית"},
      {"enter and tab", "line one\nline two\tafter tab\n\nend"},
      {"a character repeated next to its neighbours", "éééèèè€€€ééé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target_.clear();
    Status typed = transcribe::type_string(*keyboard_, c.text);
    ASSERT_TRUE(typed.ok()) << typed.error_text();
    EXPECT_EQ(target_.wait_for_text(c.text), c.text);
  }
}

TEST_F(KeyboardTest, CapsLockDoesNotChangeTheText) {
  ASSERT_EQ(run("xdotool key Caps_Lock"), 0);
  const std::string text = "abc ABC xyz 123 !@# éÉ ßẞ ωΩ";
  Status typed = transcribe::type_string(*keyboard_, text);
  std::string got = target_.wait_for_text(text);
  // The user's Caps Lock is on again afterwards.
  Display* d = XOpenDisplay(nullptr);
  XkbStateRec st{};
  XkbGetState(d, XkbUseCoreKbd, &st);
  XCloseDisplay(d);
  EXPECT_TRUE(st.locked_mods & LockMask);
  ASSERT_EQ(run("xdotool key Caps_Lock"), 0);
  ASSERT_TRUE(typed.ok()) << typed.error_text();
  EXPECT_EQ(got, text);
}

TEST_F(KeyboardTest, MoreDistinctCharactersThanSpareKeysAreAllTyped) {
  // 400 distinct CJK ideographs: more than the spare key codes of any keymap.
  std::string text;
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 400; ++cp) text::append_utf8(text, cp);
  Status typed = transcribe::type_string(*keyboard_, text);
  ASSERT_TRUE(typed.ok()) << typed.error_text();
  EXPECT_EQ(target_.wait_for_text(text, 30s), text);
}

TEST_F(KeyboardTest, RebindsOnlyOnceTheFocusedWindowReadItsKeysThoughNoWindowIsActive) {
  // A window that took the focus itself is not yet the window manager's active window:
  // the keys go to it all the same, and their codes must not be rebound before it has
  // read them, however long it takes.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Window was = None;
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1) {
      was = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
  }
  XDeleteProperty(d, root, active);
  XSync(d, False);

  std::string text;  // several runs of the spare codes
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 100; ++cp) text::append_utf8(text, cp);
  ASSERT_TRUE(target_.stall(600));
  Status typed = transcribe::type_string(*keyboard_, text);
  const std::string got = target_.wait_for_text(text);

  if (was != None) {
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&was), 1);
  }
  XCloseDisplay(d);
  ASSERT_TRUE(typed.ok()) << typed.error_text();
  EXPECT_EQ(got, text);
}

std::vector<KeySym> keymap(Display* d) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out;
  for (int code = 0; code <= max - min; ++code) {
    // Compare two levels: a restored code may come back with fewer trailing NoSymbols.
    for (int l = 0; l < 2; ++l) out.push_back(l < per ? syms[code * per + l] : NoSymbol);
  }
  XFree(syms);
  return out;
}

TEST_F(KeyboardTest, KeymapIsRestoredAfterTyping) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const std::vector<KeySym> before = keymap(d);
  ASSERT_TRUE(transcribe::type_string(*keyboard_, "ü€😀").ok());
  EXPECT_NE(keymap(d), before);  // bound while the client may still be reading
  EXPECT_TRUE(test::wait_until([&] { return keymap(d) == before; }, "the keymap to be restored"));
  XCloseDisplay(d);
  EXPECT_EQ(target_.wait_for_text("ü€😀"), "ü€😀");
}

}  // namespace
}  // namespace quorbel::platform

namespace quorbel::platform {
namespace {

// The code whose first level is the key symbol, 0 when none.
KeyCode code_of(Display* d, KeySym sym) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  KeyCode found = 0;
  for (int i = 0; i <= max - min && !found; ++i) {
    if (syms[i * per] == sym) found = static_cast<KeyCode>(min + i);
  }
  XFree(syms);
  return found;
}

TEST_F(KeyboardTest, KeysAnotherProgramGrabbedStillReachTheWindow) {
  // Space and Enter held as hotkeys by another client, in every lock variant.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<std::pair<KeyCode, unsigned>> grabs;
  for (KeySym sym : {XK_space, XK_Return, XK_e}) {
    for (unsigned mods :
         {0u, unsigned(Mod2Mask), unsigned(ShiftMask), unsigned(ShiftMask | Mod2Mask)}) {
      const KeyCode code = XKeysymToKeycode(other, sym);
      XGrabKey(other, code, mods, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
      grabs.emplace_back(code, mods);
    }
  }
  XSync(other, False);
  const std::string text = "one two\nthree EEE";
  ASSERT_TRUE(transcribe::type_string(*keyboard_, text).ok());
  EXPECT_EQ(target_.wait_for_text(text), text);
  for (auto [code, mods] : grabs) XUngrabKey(other, code, mods, DefaultRootWindow(other));
  XCloseDisplay(other);
}

TEST_F(KeyboardTest, TextTypedWhileAGrabbedKeyIsHeldWaitsForItsRelease) {
  // The toggle hotkey's second tap: the answer may come while the key is still down, and
  // the X server then gives every key event to the client that grabbed it.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode next = XKeysymToKeycode(other, XK_Next);
  for (unsigned mods : {0u, unsigned(Mod2Mask)}) {
    XGrabKey(other, next, mods, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(other, False);
  ASSERT_EQ(run("xdotool keydown Next"), 0);
  // The key is let go only once the typing is seen waiting for it.
  test::LogCapture logged;
  const std::string text = "typed after the release";
  auto typed =
      std::async(std::launch::async, [&] { return transcribe::type_string(*keyboard_, text); });
  EXPECT_TRUE(test::wait_until(
      [&] { return logged.contains("typing waits: another client holds the keyboard"); },
      "the typing to wait for the held key"));
  XTestFakeKeyEvent(other, next, False, CurrentTime);
  XSync(other, False);
  const Status done = typed.get();
  ASSERT_TRUE(done.ok()) << done.error_text();
  EXPECT_EQ(target_.wait_for_text(text), text);
  for (unsigned mods : {0u, unsigned(Mod2Mask)})
    XUngrabKey(other, next, mods, DefaultRootWindow(other));
  XCloseDisplay(other);
}

TEST_F(KeyboardTest, KeyTheKeymapTookOverIsNeitherReboundNorUndone) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(transcribe::type_string(*keyboard_, "€").ok());
  ASSERT_EQ(target_.wait_for_text("€"), "€");
  const KeyCode code = code_of(d, 0x10020AC);
  ASSERT_NE(code, 0);
  // A layout loaded meanwhile puts a key of its own on that code.
  KeySym f20[2] = {XK_F20, XK_F20};
  XChangeKeyboardMapping(d, code, 2, f20, 1);
  XSync(d, False);
  ASSERT_TRUE(transcribe::type_string(*keyboard_, "€ü").ok());
  EXPECT_EQ(target_.wait_for_text("€€ü"), "€€ü");
  keyboard_.reset();  // undoes its bindings at once
  EXPECT_EQ(code_of(d, XK_F20), code);
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(d, code, 2, none, 1);
  XCloseDisplay(d);
}

// wtype gets the whole text as one argument: what the typing code sends must come back
// exactly, line breaks, tabs, characters beyond the BMP and a leading dash included.
TEST(WtypeText, TheBatchesOfATextGiveItBackExactly) {
  const std::string texts[] = {
      "Grüße, naïve café — 5 €", "two\nlines\tand a tab", "😀 emoji 🇩🇪", "-k Return", "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string got;
    for (const auto& batch : transcribe::key_batches(text)) got += text_of_batch(batch);
    EXPECT_EQ(got, text);
  }
  // A lone surrogate stands for no character.
  EXPECT_EQ(text_of_batch({{KeyEvent::Kind::Unit, u'a', true},
                           {KeyEvent::Kind::Unit, u'a', false},
                           {KeyEvent::Kind::Unit, 0xD83D, true},
                           {KeyEvent::Kind::Unit, 0xD83D, false}}),
            "a");
}

TEST(BindingDesktop, NamesTheDesktopFromItsListInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"GNOME", "gnome"}, {"ubuntu:GNOME", "gnome"},
      {"sway", "sway"},   {"Hyprland", "hyprland"},
      {"river", "river"}, {"KDE", "wayland"},
      {"", "wayland"},    {"gnome-classic:GNOME", "gnome"},
  };
  for (const auto& [value, desktop] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(binding_desktop(value), desktop);
  }
}

}  // namespace
}  // namespace quorbel::platform
