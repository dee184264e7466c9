// Hotkeys and typing through the desktop portals, in a test session that runs Debian's
// xdg-desktop-portal frontend with the project's stub back end (run-in-session --portal).
// The stub records every call it gets, fires Activated/Deactivated on request and turns
// the keysyms it receives into text; these tests read both from its state folder.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "desktop_test_support.h"
#include "fake_platform/fake_keyboard.h"
#include "hotkey/hotkey.h"
#include "log_capture/log_capture.h"
#include "platform/linux/desktop_input.h"
#include "platform/linux/portal_hotkeys.h"
#include "platform/linux/portal_keyboard.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/xtest_keyboard.h"
#include "support/log.h"
#include "test_env/wait_until.h"
#include "transcribe/typing.h"

namespace quorbel::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quorbel::testing::output_of;
using quorbel::testing::run;

std::string stub_dir() {
  const char* dir = std::getenv("QUORBEL_PORTAL_STATE");
  return dir ? dir : "";
}

std::string stub(const std::string& args) {
  return std::string(QUORBEL_SOURCE_DIR) + "/tests/support/desktop_session/portal_stub --state '" +
         stub_dir() + "' " + args;
}

// The calls the stub recorded, of one method ("BindShortcuts", "RemoteDesktop.Start").
std::vector<json> calls(const std::string& method) {
  std::vector<json> out;
  std::ifstream in(stub_dir() + "/calls");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    json c = json::parse(line);
    const std::string name = c["call"];
    if (name == method || (name.size() > method.size() && name.ends_with("." + method)))
      out.push_back(c);
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the main context (where the hotkeys' portal calls run) until `done` holds, at most
// the deadline of `base`; true when it held.
template <class F>
bool pump_until(F done, std::chrono::milliseconds base = 5s) {
  const auto until = std::chrono::steady_clock::now() + test::deadline(base);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Wakes at least every 20 ms to look at what the stub wrote.
    bool fired = false;
    const guint timer = g_timeout_add(
        20,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    g_main_context_iteration(nullptr, TRUE);
    if (!fired) g_source_remove(timer);  // a timer that fired has removed itself
  }
  return true;
}

hotkey::Hotkey parsed(const char* text) {
  auto h = hotkey::parse_hotkey(text);
  EXPECT_TRUE(h.has_value()) << text;
  return h.value_or(hotkey::kPushToTalkFallback);
}

// The shortcuts of a BindShortcuts call: id -> preferred trigger.
std::map<std::string, std::string> bound_shortcuts(const json& call) {
  std::map<std::string, std::string> out;
  for (const auto& s : call["args"][2]) out[s[0]] = s[1].value("preferred_trigger", "");
  return out;
}

// The log of the test as the console gets it, in a file.
class LogCapture {
 public:
  LogCapture()
      : path_(std::string(std::getenv("QUORBEL_SESSION_DIR")) + "/test-log-" +
              std::to_string(++n_)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    log::Options o;
    o.filter = *log::Filter::parse("merlisk=info");
    o.console_fd = fd_;
    guard_.emplace(test::start_log(std::move(o)));
  }
  ~LogCapture() {
    guard_.reset();
    // Back to standard output before the file goes: the console outlives the guard.
    log::Options o;
    o.filter = *log::Filter::parse("merlisk=info");
    (void)test::start_log(std::move(o));
    ::close(fd_);
  }
  std::string text() const { return read_file(path_); }
  int count(const std::string& what) const {
    const std::string t = text();
    int n = 0;
    for (auto at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }

 private:
  static inline int n_ = 0;
  std::string path_;
  int fd_ = -1;
  std::optional<log::Guard> guard_;
};

TEST(PortalTriggerTest, SettingsTextsBecomeThePortalsShortcutSyntax) {
  struct Case {
    const char* text;
    const char* trigger;
  };
  const Case cases[] = {
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"Ctrl+Shift+KeyA", "CTRL+SHIFT+a"},
      {"Control+KeyZ", "CTRL+z"},
      {"Alt+F5", "ALT+F5"},
      {"Win+Digit0", "LOGO+0"},
      {"Shift+Meta+Alt+Ctrl+Backquote", "CTRL+ALT+SHIFT+LOGO+grave"},
      {"Space", "space"},
      {"Enter", "Return"},
      {"Tab", "Tab"},
      {"Pause", "Pause"},
      {"ScrollLock", "Scroll_Lock"},
      {"Home", "Home"},
      {"End", "End"},
      {"Insert", "Insert"},
      {"Delete", "Delete"},
      {"F12", "F12"},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(portal_trigger(parsed(c.text).combo()), c.trigger);
  }
  // Every key a hotkey may use has a trigger.
  for (int k = 0; k < hotkey::kKeyCodeCount; ++k) {
    const auto key = static_cast<hotkey::KeyCode>(k);
    SCOPED_TRACE(std::string(hotkey::key_code_name(key)));
    EXPECT_FALSE(portal_trigger({0, hotkey::key_code_vk(key)}).empty());
  }
}

TEST(RestoreTokenTest, KeptForTheUserAloneAndReadOnlyFromASmallRegularFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(std::getenv("QUORBEL_SESSION_DIR")) / "token-test";
  const fs::path file = dir / "remote_keyboard_token";
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };

  // Written into a folder not there yet; over a file another program left readable.
  write_restore_token(file, "token-1");
  EXPECT_EQ(read_restore_token(file), "token-1");
  EXPECT_EQ(mode(file), 0600u);
  fs::permissions(file, fs::perms(0644));
  write_restore_token(file, "token-2");
  EXPECT_EQ(read_restore_token(file), "token-2");
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_FALSE(fs::exists(dir / "remote_keyboard_token.tmp"));

  // What is not read as a token.
  const fs::path other = dir / "other";
  { std::ofstream(other) << "secret of another file"; }
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link", [&] { fs::create_symlink(other, file); }},
      {"a pipe (it would block)", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"too large", [&] { std::ofstream(file) << std::string(5000, 'a'); }},
      {"not printable", [&] { std::ofstream(file) << "to\nken"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    c.make();
    EXPECT_EQ(read_restore_token(file), "");
  }
  // Writing over a link replaces the link, not the file it points to.
  fs::remove(file);
  fs::create_symlink(other, file);
  write_restore_token(file, "token-3");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_restore_token(file), "token-3");
  EXPECT_EQ(read_file(other.string()), "secret of another file");
}

// Collects the events of a hotkey service on a thread of its own, as the forwarder does.
class EventLog {
 public:
  explicit EventLog(std::shared_ptr<Hotkeys> service) : service_(std::move(service)) {
    thread_ = std::thread([this] {
      for (;;) {
        Result<HotkeyEvent> e = service_->next_event();
        std::lock_guard lock(mu_);
        if (!e.ok()) return;
        events_.push_back(*e);
      }
    });
  }
  ~EventLog() {
    service_->shut_down();
    thread_.join();
  }
  std::vector<HotkeyEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The events up to and including `mark`, taken out of the log; none when it never came.
  std::vector<HotkeyEvent> until(HotkeyEvent mark) {
    std::vector<HotkeyEvent> out;
    const bool came = pump_until([&] {
      std::lock_guard lock(mu_);
      return std::find(events_.begin(), events_.end(), mark) != events_.end();
    });
    if (!came) return out;
    std::lock_guard lock(mu_);
    auto it = std::find(events_.begin(), events_.end(), mark);
    out.assign(events_.begin(), it + 1);
    events_.erase(events_.begin(), it + 1);
    return out;
  }

 private:
  std::shared_ptr<Hotkeys> service_;
  std::mutex mu_;
  std::vector<HotkeyEvent> events_;  // guarded by mu_
  std::thread thread_;
};

class PortalHotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(stub_dir().empty())
        << "not in a session with the portal stub (run-in-session --portal)";
    auto created = create_portal_hotkeys();
    ASSERT_TRUE(created.ok()) << created.error_text();
    service_ = *created;
    log_ = std::make_unique<EventLog>(service_);
  }
  void TearDown() override { log_.reset(); }

  // Waits until the stub saw `n` BindShortcuts calls; the last one.
  json wait_bind(std::size_t n) {
    EXPECT_TRUE(pump_until([&] { return calls("BindShortcuts").size() >= n; }))
        << "BindShortcuts was called " << calls("BindShortcuts").size() << " times, not " << n;
    auto c = calls("BindShortcuts");
    return c.size() >= n ? c[n - 1] : json();
  }

  std::shared_ptr<Hotkeys> service_;
  std::unique_ptr<EventLog> log_;
};

TEST_F(PortalHotkeysTest, BindsBothHotkeysInOneSessionUnderTheirIdsAndTriggers) {
  const hotkey::Hotkey ptt = parsed("PageUp"), toggle = parsed("Ctrl+Shift+KeyA");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  ASSERT_TRUE(service_->register_hotkey(toggle.id(), toggle.combo()).ok());
  const json bind = wait_bind(1);
  const std::map<std::string, std::string> want = {{std::to_string(ptt.id()), "Page_Up"},
                                                   {std::to_string(toggle.id()), "CTRL+SHIFT+a"}};
  EXPECT_EQ(bound_shortcuts(bind), want);
  EXPECT_EQ(calls("GlobalShortcuts.CreateSession").size(), 1u);
  // The session bound is the one created.
  EXPECT_EQ(bind["args"][1], calls("GlobalShortcuts.CreateSession")[0]["args"][1]);

  // What the layer refuses at once, as on X11.
  struct Case {
    const char* name;
    Status got;
    const char* want;
  };
  const Case cases[] = {
      {"id in use", service_->register_hotkey(ptt.id(), {0, 0x22}), "hotkey id already registered"},
      {"combination in use", service_->register_hotkey(7, ptt.combo()),
       "hotkey already registered"},
      {"unknown id", service_->unregister_hotkey(77), "hotkey not registered"},
      {"not a hotkey key", service_->register_hotkey(8, {0, 0x1B}),
       "key code 0x1b is not a hotkey key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got.ok());
    EXPECT_EQ(c.got.error_text(), c.want);
  }
}

TEST_F(PortalHotkeysTest, ActivatedAndDeactivatedOfItsOwnSessionArePressAndRelease) {
  const hotkey::Hotkey ptt = parsed("PageUp"), toggle = parsed("PageDown");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  ASSERT_TRUE(service_->register_hotkey(toggle.id(), toggle.combo()).ok());
  wait_bind(1);
  const std::string p = std::to_string(ptt.id()), t = std::to_string(toggle.id());
  // A second Activated while held (a desktop repeating it) adds nothing; another session's
  // signals and unknown ids are ignored; the toggle marks the end.
  ASSERT_EQ(run(stub("press " + p) + " && " + stub("press " + p) + " && " +
                stub("press-other " + p) + " && " + stub("press 12345") + " && " +
                stub("release " + p) + " && " + stub("release " + p) + " && " + stub("press " + t)),
            0);
  const std::vector<HotkeyEvent> want = {{ptt.id(), HotkeyState::Pressed},
                                         {ptt.id(), HotkeyState::Released},
                                         {toggle.id(), HotkeyState::Pressed}};
  EXPECT_EQ(log_->until({toggle.id(), HotkeyState::Pressed}), want);
}

TEST_F(PortalHotkeysTest, RebindBindsTheNewSetOnceInANewSessionAndDropsTheOld) {
  const hotkey::Hotkey ptt = parsed("PageUp"), toggle = parsed("PageDown");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  ASSERT_TRUE(service_->register_hotkey(toggle.id(), toggle.combo()).ok());
  const json first = wait_bind(1);

  // A settings save: both unregistered, the new texts registered, in one main-loop turn.
  const hotkey::Hotkey ptt2 = parsed("Alt+F9"), toggle2 = parsed("Ctrl+KeyD");
  ASSERT_TRUE(service_->unregister_hotkey(ptt.id()).ok());
  ASSERT_TRUE(service_->unregister_hotkey(toggle.id()).ok());
  ASSERT_TRUE(service_->register_hotkey(ptt2.id(), ptt2.combo()).ok());
  ASSERT_TRUE(service_->register_hotkey(toggle2.id(), toggle2.combo()).ok());
  const json second = wait_bind(2);
  const std::map<std::string, std::string> want = {{std::to_string(ptt2.id()), "ALT+F9"},
                                                   {std::to_string(toggle2.id()), "CTRL+d"}};
  EXPECT_EQ(bound_shortcuts(second), want);
  EXPECT_NE(second["args"][1], first["args"][1]);
  EXPECT_TRUE(pump_until([&] {
    for (const auto& c : calls("Session.Close")) {
      if (c["args"][0] == first["args"][1]) return true;
    }
    return false;
  })) << "the old session was not closed";

  // The new session's hotkey fires; the old ids no longer do.
  ASSERT_EQ(run(stub("press " + std::to_string(ptt.id())) + " && " +
                stub("press " + std::to_string(ptt2.id()))),
            0);
  const std::vector<HotkeyEvent> got = log_->until({ptt2.id(), HotkeyState::Pressed});
  EXPECT_EQ(got, (std::vector<HotkeyEvent>{{ptt2.id(), HotkeyState::Pressed}}));

  // A save that changes nothing asks the desktop nothing: a later bind is the third.
  ASSERT_TRUE(service_->unregister_hotkey(ptt2.id()).ok());
  ASSERT_TRUE(service_->register_hotkey(ptt2.id(), ptt2.combo()).ok());
  const hotkey::Hotkey extra = parsed("F7");
  // The unchanged set's turn is over once the main context has nothing left to do.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_TRUE(service_->register_hotkey(extra.id(), extra.combo()).ok());
  const json third = wait_bind(3);
  EXPECT_EQ(bound_shortcuts(third).size(), 3u);
  EXPECT_EQ(calls("BindShortcuts").size(), 3u);
}

TEST_F(PortalHotkeysTest, RefusedSessionBindsNothingAndTheNextChangeAsksAgain) {
  LogCapture logs;
  ASSERT_EQ(run(stub("answer CreateSession 2")), 0);
  const hotkey::Hotkey ptt = parsed("PageUp");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  ASSERT_TRUE(pump_until([&] {
    return logs.count("failed to register hotkeys through the desktop portal") == 1;
  })) << logs.text();
  EXPECT_NE(logs.text().find("the desktop did not open a shortcuts session: refused"),
            std::string::npos)
      << logs.text();
  EXPECT_EQ(calls("BindShortcuts").size(), 0u);

  ASSERT_EQ(run(stub("answer CreateSession 0")), 0);
  const hotkey::Hotkey toggle = parsed("PageDown");
  ASSERT_TRUE(service_->register_hotkey(toggle.id(), toggle.combo()).ok());
  EXPECT_EQ(bound_shortcuts(wait_bind(1)).size(), 2u);
}

TEST_F(PortalHotkeysTest, SessionTheDesktopEndedIsBoundAgainAtTheNextChange) {
  LogCapture logs;
  const hotkey::Hotkey ptt = parsed("PageUp"), toggle = parsed("PageDown");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  wait_bind(1);
  ASSERT_EQ(run(stub("close-shortcuts")), 0);
  ASSERT_TRUE(pump_until([&] {
    return logs.count("the desktop ended the hotkeys' shortcuts session") == 1;
  })) << logs.text();
  ASSERT_TRUE(service_->register_hotkey(toggle.id(), toggle.combo()).ok());
  EXPECT_EQ(bound_shortcuts(wait_bind(2)).size(), 2u);
  EXPECT_EQ(calls("GlobalShortcuts.CreateSession").size(), 2u);
  ASSERT_EQ(run(stub("press " + std::to_string(ptt.id()))), 0);
  EXPECT_EQ(log_->until({ptt.id(), HotkeyState::Pressed}),
            (std::vector<HotkeyEvent>{{ptt.id(), HotkeyState::Pressed}}));
}

TEST_F(PortalHotkeysTest, RefusedRebindKeepsWhatTheOldSessionStillHas) {
  LogCapture logs;
  const hotkey::Hotkey ptt = parsed("PageUp"), toggle = parsed("PageDown"),
                       toggle2 = parsed("Ctrl+KeyD");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  ASSERT_TRUE(service_->register_hotkey(toggle.id(), toggle.combo()).ok());
  wait_bind(1);
  ASSERT_EQ(run(stub("answer BindShortcuts 1")), 0);
  ASSERT_TRUE(service_->unregister_hotkey(toggle.id()).ok());
  ASSERT_TRUE(service_->register_hotkey(toggle2.id(), toggle2.combo()).ok());
  const json refused = wait_bind(2);
  ASSERT_TRUE(pump_until([&] {
    return logs.count("the desktop did not bind the hotkeys: cancelled") == 1;
  })) << logs.text();
  // The refused session is closed; the stub's newest is the first one again.
  ASSERT_TRUE(pump_until([&] {
    for (const auto& c : calls("Session.Close")) {
      if (c["args"][0] == refused["args"][1]) return true;
    }
    return false;
  })) << "the refused session was not closed";
  const std::string p = std::to_string(ptt.id()), t = std::to_string(toggle.id());
  ASSERT_EQ(run(stub("press " + t) + " && " + stub("press " + p)), 0);
  // Push-to-talk still fires in the first session; the unregistered toggle does not.
  EXPECT_EQ(log_->until({ptt.id(), HotkeyState::Pressed}),
            (std::vector<HotkeyEvent>{{ptt.id(), HotkeyState::Pressed}}));
}

TEST_F(PortalHotkeysTest, TriggerTheDesktopReportsIsLogged) {
  LogCapture logs;
  const hotkey::Hotkey ptt = parsed("PageUp");
  ASSERT_TRUE(service_->register_hotkey(ptt.id(), ptt.combo()).ok());
  wait_bind(1);
  ASSERT_EQ(run(stub("change " + std::to_string(ptt.id()) + " 'Ctrl+Alt+P'")), 0);
  EXPECT_TRUE(pump_until([&] { return logs.count("hotkey trigger changed by the desktop") == 1; }))
      << logs.text();
  EXPECT_NE(logs.text().find("trigger=\"Ctrl+Alt+P\""), std::string::npos) << logs.text();
}

// The fallback keyboard as the portal keyboard owns it, recording into the test's fake.
class Forward final : public Keyboard {
 public:
  explicit Forward(FakeKeyboard& to) : to_(to) {}
  Status send(const std::vector<KeyEvent>& batch) override { return to_.send(batch); }

 private:
  FakeKeyboard& to_;
};

class PortalKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(stub_dir().empty())
        << "not in a session with the portal stub (run-in-session --portal)";
    token_ = std::string(std::getenv("QUORBEL_SESSION_DIR")) + "/data/remote_keyboard_token";
    keyboard_ = std::make_unique<PortalKeyboard>(std::make_unique<Forward>(fallback_), token_);
  }
  std::string typed() { return read_file(stub_dir() + "/typed"); }
  // The frontend hands keys on to the back end after it answered, so the stub's text is
  // complete a little later: the typed text once it is `want`, else as it was at the limit.
  std::string wait_typed(const std::string& want) {
    const auto until = std::chrono::steady_clock::now() + test::deadline(5s);
    std::string now = typed();
    while (now != want && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      now = typed();
    }
    return now;
  }

  FakeKeyboard fallback_;
  std::string token_;
  std::unique_ptr<PortalKeyboard> keyboard_;
};

TEST_F(PortalKeyboardTest, OneSessionTypesEveryDictationExactly) {
  const std::string texts[] = {"Grüße, naïve café — 5 €", "\nline two\tafter a tab",
                               " a😀b𝄞c 日本語"};
  std::string all;
  for (const std::string& t : texts) {
    Status s = transcribe::type_string(*keyboard_, t);
    ASSERT_TRUE(s.ok()) << s.error_text();
    all += t;
    EXPECT_EQ(wait_typed(all), all);
  }
  EXPECT_EQ(calls("RemoteDesktop.CreateSession").size(), 1u);
  EXPECT_EQ(calls("RemoteDesktop.Start").size(), 1u);
  // The keyboard alone. Debian 12's frontend does not pass persistence on for remote
  // desktop sessions, so the back end sees the request without it.
  const auto select = calls("RemoteDesktop.SelectDevices");
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0]["args"][3]["types"], 1);
  EXPECT_FALSE(select[0]["args"][3].contains("persist_mode"));
  EXPECT_TRUE(fallback_.batches().empty());
  // No restore token was given, so none is kept.
  EXPECT_FALSE(std::filesystem::exists(token_));
}

TEST_F(PortalKeyboardTest, SessionTheDesktopClosedIsStartedAgainAtTheNextDictation) {
  ASSERT_TRUE(transcribe::type_string(*keyboard_, "one ").ok());
  ASSERT_EQ(run(stub("close-remote")), 0);
  // The Closed signal travels stub -> frontend -> us while nobody types; a dictation after
  // it arrived asks the desktop again. Until then a dictation still goes to the old session.
  const auto until = std::chrono::steady_clock::now() + test::deadline(5s);
  while (calls("RemoteDesktop.CreateSession").size() < 2 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    (void)transcribe::type_string(*keyboard_, "x");
  }
  ASSERT_EQ(calls("RemoteDesktop.CreateSession").size(), 2u);
  ASSERT_TRUE(transcribe::type_string(*keyboard_, "two").ok());
  EXPECT_TRUE(test::wait_until([&] { return typed().ends_with("xtwo"); }, "the typed \"two\"", 5s))
      << typed();
  EXPECT_EQ(calls("RemoteDesktop.Start").size(), 2u);
}

TEST_F(PortalKeyboardTest, RefusedSessionFallsBackForTheRunWithOneWarning) {
  LogCapture logs;
  ASSERT_EQ(run(stub("answer Start 1")), 0);
  for (const char* text : {"first", "second"}) {
    Status s = transcribe::type_string(*keyboard_, text);
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
  EXPECT_EQ(fallback_.typed_text(), "firstsecond");
  EXPECT_EQ(typed(), "");
  // Asked once, not at every dictation.
  EXPECT_EQ(calls("RemoteDesktop.Start").size(), 1u);
  EXPECT_EQ(logs.count("typing only reaches X11 windows in this Wayland session"), 1)
      << logs.text();
  EXPECT_NE(logs.text().find("the session was not started: cancelled"), std::string::npos)
      << logs.text();
  // The session the desktop refused to start was closed (the frontend hands that on later).
  EXPECT_TRUE(pump_until([] { return calls("Session.Close").size() == 1; }))
      << "the refused session was not closed";
}

TEST(DesktopInputTest, WaylandSessionWithBothPortalsUsesThemWithoutNotice) {
  ASSERT_FALSE(stub_dir().empty())
      << "not in a session with the portal stub (run-in-session --portal)";
  auto input = choose_desktop_input(std::getenv("QUORBEL_SESSION_DIR"));
  ASSERT_TRUE(input.ok()) << input.error_text();
  EXPECT_EQ(input->hotkey_notice, "");
  EXPECT_NE(dynamic_cast<PortalKeyboard*>(input->keyboard.get()), nullptr);
  auto hotkeys = input->create_hotkeys();
  ASSERT_TRUE(hotkeys.ok());
  EXPECT_NE(dynamic_cast<PortalHotkeys*>(hotkeys->get()), nullptr);
}

// Run with run-in-session --portal=RemoteDesktop: the desktop offers typing, not shortcuts
// (GNOME 43 to 47).
TEST(DesktopInputFallbackTest, WithoutAShortcutsPortalHotkeysStayOnX11WithOneWarning) {
  LogCapture logs;
  auto input = choose_desktop_input(std::getenv("QUORBEL_SESSION_DIR"));
  ASSERT_TRUE(input.ok()) << input.error_text();
  EXPECT_EQ(input->hotkey_notice, "hotkeys only reach X11 windows in this Wayland session");
  EXPECT_EQ(
      logs.count("WARN merlisk::hotkey: hotkeys only reach X11 windows in this Wayland session"), 1)
      << logs.text();
  EXPECT_EQ(logs.count("WARN"), 1) << logs.text();
  EXPECT_NE(dynamic_cast<PortalKeyboard*>(input->keyboard.get()), nullptr);
  auto hotkeys = input->create_hotkeys();
  ASSERT_TRUE(hotkeys.ok()) << hotkeys.error_text();
  EXPECT_NE(dynamic_cast<X11Hotkeys*>(hotkeys->get()), nullptr);
}

// Run in a plain session (no portal frontend running): X11 as it is, and a session marked
// Wayland whose desktop has no portal for either.
TEST(DesktopInputNoPortalTest, X11SessionUsesX11SilentlyAndWaylandWithoutPortalsWarnsForBoth) {
  {
    LogCapture logs;
    auto input = choose_desktop_input(std::getenv("QUORBEL_SESSION_DIR"));
    ASSERT_TRUE(input.ok()) << input.error_text();
    EXPECT_EQ(input->hotkey_notice, "");
    EXPECT_NE(dynamic_cast<XTestKeyboard*>(input->keyboard.get()), nullptr);
    EXPECT_EQ(logs.count("WARN"), 0) << logs.text();
  }
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  LogCapture logs;
  auto input = choose_desktop_input(std::getenv("QUORBEL_SESSION_DIR"));
  ::unsetenv("XDG_SESSION_TYPE");
  ASSERT_TRUE(input.ok()) << input.error_text();
  // One notice in Settings names both limits.
  EXPECT_EQ(input->hotkey_notice,
            "hotkeys and typing only reach X11 windows in this Wayland session");
  EXPECT_NE(dynamic_cast<XTestKeyboard*>(input->keyboard.get()), nullptr);
  EXPECT_EQ(
      logs.count("WARN merlisk::hotkey: hotkeys only reach X11 windows in this Wayland session"), 1)
      << logs.text();
  EXPECT_EQ(
      logs.count("WARN merlisk::desktop: typing only reaches X11 windows in this Wayland session"),
      1)
      << logs.text();
  auto hotkeys = input->create_hotkeys();
  ASSERT_TRUE(hotkeys.ok()) << hotkeys.error_text();
  EXPECT_NE(dynamic_cast<X11Hotkeys*>(hotkeys->get()), nullptr);
}

}  // namespace
}  // namespace quorbel::platform
