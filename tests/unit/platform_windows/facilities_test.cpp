// Each Win32 facility for real, under Wine on a virtual display: keys typed into an edit
// control of this process, the clipboard read back, credentials and the Run value read
// back with the system's own calls, titles of windows made here, and a second launch of
// this very binary handing its command line and folder to the first.
#include <gtest/gtest.h>
// These build on windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <wincred.h>
// clang-format on

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "message_pump.h"
#include "platform/windows/enum_window_titles.h"
#include "platform/windows/mutex_single_instance.h"
#include "platform/windows/run_key_autostart.h"
#include "platform/windows/send_input_keyboard.h"
#include "platform/windows/shell_browser.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_clipboard.h"
#include "platform/windows/win32_credential_store.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"

namespace quorbel::platform::windows_desktop {
namespace {

// Passed as the child's first argument and looked for by main, so one binary serves as both the
// test runner and the second launch. The test also expects it back among the forwarded arguments.
constexpr const char* kSecondLaunch = "--second-launch";

using test::pump_until;

// Owns one window for a scope. The tests use the system classes EDIT and STATIC, so no class has
// to be registered first.
struct Window {
  HWND hwnd = nullptr;
  // A failed creation leaves hwnd null rather than throwing, so a test that depends on the window
  // has to check it.
  Window(const wchar_t* cls, const std::wstring& title, DWORD style) {
    hwnd = ::CreateWindowExW(0, cls, title.c_str(), style, 10, 10, 300, 200, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
  }
  // Must run on the thread that made the window, since DestroyWindow works only there. The pump
  // afterwards handles messages still queued for this thread before the next test starts.
  ~Window() {
    if (hwnd) ::DestroyWindow(hwnd);
    test::pump_messages();
  }
  // A copy would hold the same handle and destroy it a second time.
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
};

// Within one process GetWindowTextW asks the control itself through WM_GETTEXT, so this reads what
// an edit control holds, not only a title bar.
std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  // The buffer has one place more than the text for the terminator, and the returned count leaves
  // it out again: "ab" gives a buffer of 3, a count of 2 and a string of 2. A failed read returns
  // 0 and so gives an empty string.
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Builds the down and up events of a batch. Enter or Tab gives one pair with unit 0; a Unit batch
// gives a pair for each UTF-16 unit, so an emoji outside the basic plane makes four events: high
// half down and up, then low half down and up.
std::vector<KeyEvent> press(KeyEvent::Kind kind, std::u16string_view units = {}) {
  std::vector<KeyEvent> keys;
  if (kind != KeyEvent::Kind::Unit) {
    keys.push_back({kind, 0, true});
    keys.push_back({kind, 0, false});
  }
  for (char16_t unit : units) {
    keys.push_back({KeyEvent::Kind::Unit, unit, true});
    keys.push_back({KeyEvent::Kind::Unit, unit, false});
  }
  return keys;
}

// A multi-line edit control of this process in front, with the focus.
class KeyboardTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test types without its target
  // window.
  void SetUp() override {
    ASSERT_NE(target_.hwnd, nullptr) << "no window: " << ::GetLastError();
    ::ShowWindow(target_.hwnd, SW_SHOW);
    ::SetForegroundWindow(target_.hwnd);
    ::SetFocus(target_.hwnd);
    // Injected keys go to whichever window has the focus in the foreground, so typing before both
    // hold would send them elsewhere.
    ASSERT_TRUE(pump_until(
        [&] { return ::GetForegroundWindow() == target_.hwnd && ::GetFocus() == target_.hwnd; },
        "the edit control in front with the focus"));
  }
  std::wstring typed() { return text_of(target_.hwnd); }

  // Made anew with the fixture for each test, so the text starts empty. ES_MULTILINE lets the
  // control take Enter as a line break.
  Window target_{L"EDIT", L"",
                 WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL};
};

TEST_F(KeyboardTest, TypesUnitsSurrogatePairsEnterAndTabInOrder) {
  SendInputKeyboard keyboard;
  // Sent as four separate batches, so the order must hold between calls to send as well as within
  // one.
  const std::vector<std::vector<KeyEvent>> batches = {
      press(KeyEvent::Kind::Unit, u"a\U0001F600b"), press(KeyEvent::Kind::Enter),
      press(KeyEvent::Kind::Tab), press(KeyEvent::Kind::Unit, u"\u00fc\u20ac")};
  for (const auto& batch : batches) ASSERT_TRUE(keyboard.send(batch).ok());
  // The edit control stores a line break as carriage return and line feed, so the single Enter
  // reads back as two characters.
  const std::wstring expected = L"a\U0001F600b\r\n\t\u00fc\u20ac";
  // The keys reach the control as messages of this thread, so the text grows only while the wait
  // pumps them.
  EXPECT_TRUE(pump_until([&] { return typed() == expected; }, "the typed text in the edit control"))
      << "has: " << from_wide(typed());
}

// A batch of more inputs than one SendInput call takes arrives whole and in order.
TEST_F(KeyboardTest, LongBatchArrivesWholeAndInOrder) {
  std::u16string units;
  // The letters run from a to z and start over, ending with n for i = 299 (299 % 26 = 13). A
  // dropped or swapped unit therefore changes the text. The 300 units become 600 key events.
  for (int i = 0; i < 300; ++i) units += static_cast<char16_t>(u'a' + i % 26);
  SendInputKeyboard keyboard;
  ASSERT_TRUE(keyboard.send(press(KeyEvent::Kind::Unit, units)).ok());
  const std::wstring expected(units.begin(), units.end());
  EXPECT_TRUE(pump_until([&] { return typed() == expected; }, "300 typed characters"))
      << "has " << typed().size() << ": " << from_wide(typed());
}

// Wine runs every program with one token, so no window of higher integrity can be made
// here; a keyboard that counts its input at the untrusted level meets this process's own
// window as one of higher integrity, through the same reading of its process's token.
TEST_F(KeyboardTest, RefusesAForegroundWindowOfHigherIntegrity) {
  // The argument replaces the level this keyboard counts as its own; the other tests leave it at
  // its default.
  SendInputKeyboard untrusted(SECURITY_MANDATORY_UNTRUSTED_RID);
  const Status refused = untrusted.send(press(KeyEvent::Kind::Unit, u"x"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_text(), kHigherIntegrityError);

  // Keys sent after the refusal arrive alone: the refused ones never went out.
  SendInputKeyboard keyboard;
  ASSERT_TRUE(keyboard.send(press(KeyEvent::Kind::Unit, u"z")).ok());
  // Waits for any text instead of for "z": a stray "x" would come first in the control and fail
  // the comparison below.
  EXPECT_TRUE(pump_until([&] { return !typed().empty(); }, "the later key"));
  EXPECT_EQ(from_wide(typed()), "z");
}

// Gives nullopt when the clipboard can't be opened or holds no Unicode text, which keeps those
// cases apart from an empty text.
std::optional<std::wstring> clipboard_text() {
  if (!::OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::wstring> text;
  // The handle stays the clipboard's property, so it is locked and unlocked here but not freed.
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
      // Copies up to the terminating null while the memory is still locked; the pointer must not
      // be used after the unlock.
      text = chars;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST(ClipboardTest, TextIsOnTheClipboardAsUnicodeText) {
  Win32Clipboard clipboard;
  // The cases fix the conversion rules: UTF-8 becomes UTF-16, a lone line feed gains no carriage
  // return, an invalid byte becomes U+FFFD, and an empty string still puts a text on the
  // clipboard.
  const struct {
    std::string text;
    std::wstring expected;
  } cases[] = {
      {"plain", L"plain"},
      {"na\xc3\xafve \xe2\x98\x83 \xf0\x9f\x98\x80", L"na\u00efve \u2603 \U0001F600"},
      {"two\nlines", L"two\nlines"},
      {"bad \xff byte", L"bad \uFFFD byte"},
      {"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(clipboard.set_text(c.text).ok());
    EXPECT_EQ(clipboard_text(), c.expected);
  }
}

// The clipboard held open by another window is waited for, not refused.
TEST(ClipboardTest, WaitsForAClipboardHeldOpenElsewhere) {
  Window holder(L"STATIC", L"holder", 0);
  // Opened with a window of its own, so that GetOpenClipboardWindow can name the holder below.
  ASSERT_TRUE(::OpenClipboard(holder.hwnd));
  std::atomic<bool> done{false};
  Status result;
  // The thread writes result and this one reads it only after the join, so it needs no lock.
  std::thread writer([&] {
    result = Win32Clipboard().set_text("after");
    done = true;
  });
  // The writer is retrying while this thread holds the clipboard; then it is let go.
  ASSERT_TRUE(test::wait_until([&] { return ::GetOpenClipboardWindow() == holder.hwnd; },
                               "the held clipboard"));
  ::CloseClipboard();
  writer.join();
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(clipboard_text(), L"after");
}

TEST(WindowTitlesTest, VisibleTitledTopLevelWindowsTopmostFirst) {
  // The process id at the end of the titles tells these windows from others on the desktop,
  // including those of another run.
  const std::wstring tag = L" " + std::to_wstring(::GetCurrentProcessId());
  const DWORD shown = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  Window a(L"STATIC", L"Alpha \u00e9t\u00e9" + tag, shown);
  Window b(L"STATIC", L"Beta \U0001F600" + tag, shown);
  // A high surrogate with no partner has no UTF-8 form; the expected title has U+FFFD in its
  // place, the bytes ef bf bd.
  Window c(L"STATIC", std::wstring(L"Gamma lone \xD800 end") + tag, shown);
  // Has the tag but not WS_VISIBLE, so if it were listed it would pass the filter and break the
  // comparison.
  Window hidden(L"STATIC", L"Hidden" + tag, WS_OVERLAPPEDWINDOW);
  Window untitled(L"STATIC", L"", shown);
  for (HWND h : {a.hwnd, b.hwnd, c.hwnd, hidden.hwnd, untitled.hwnd}) ASSERT_NE(h, nullptr);
  const std::string suffix = from_wide(tag);
  const std::string alpha = "Alpha \xc3\xa9t\xc3\xa9" + suffix;
  const std::string beta = "Beta \xf0\x9f\x98\x80" + suffix;
  const std::string gamma = "Gamma lone \xef\xbf\xbd end" + suffix;

  // Keeps the titles that end in the tag, in the order they were listed, so the result still shows
  // the z-order.
  auto ours = [&] {
    std::vector<std::string> found;
    auto titles = EnumWindowTitles().visible_titles();
    EXPECT_TRUE(titles.ok());
    for (const std::string& t : titles.value_or({})) {
      if (t.ends_with(suffix)) found.push_back(t);
    }
    return found;
  };
  // Each window is raised to the top in turn, so the last one raised comes first in the titles:
  // raising c, b, a gives alpha, beta, gamma. The second order shows that the list follows the
  // z-order and not the order of creation.
  const struct {
    HWND raise[3];
    std::vector<std::string> expected;
  } orders[] = {
      {{c.hwnd, b.hwnd, a.hwnd}, {alpha, beta, gamma}},
      {{a.hwnd, c.hwnd, b.hwnd}, {beta, gamma, alpha}},
  };
  for (const auto& order : orders) {
    // The two flags make the call ignore the zero position and size, so only the z-order changes.
    for (HWND h : order.raise) ::SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    std::vector<std::string> found;
    // The predicate stores each list it compares, so a timeout reports the last one seen.
    EXPECT_TRUE(
        pump_until([&] { return (found = ours()) == order.expected; }, "the titles in z-order"))
        << "found " << ::testing::PrintToString(found);
  }
}

// The entries are read back with the system's own call, so what other programs see of
// an entry is checked, not only this store's own reading of it.
class CredentialStoreTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, since a stored credential outlives the process. The result
  // is dropped because the test may have removed the entry already.
  void TearDown() override { (void)store_.remove(target_); }

  Win32CredentialStore store_;
  std::string target_ = "session-test" + std::to_string(::GetCurrentProcessId()) + ".Merlisk";
};

TEST_F(CredentialStoreTest, WritesReadsReplacesAndRemovesAGenericEntry) {
  // A missing entry is a successful read with no value, not an error.
  auto none = store_.read(target_);
  ASSERT_TRUE(none.ok()) << none.error_text();
  EXPECT_FALSE(none->has_value());

  // The secret has zero bytes in the middle and at the end, so a store that stopped at a
  // terminator would lose part of it.
  const Credential first{
      target_, "session-test", "Quorbel account session 1.2.3", {'{', 0, '}', 0}};
  ASSERT_TRUE(store_.write(first).ok());
  PCREDENTIALW raw = nullptr;
  const std::wstring wide_target = to_wide(target_);
  ASSERT_TRUE(::CredReadW(wide_target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) << ::GetLastError();
  EXPECT_EQ(raw->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(std::wstring(raw->UserName), L"session-test");
  EXPECT_EQ(std::wstring(raw->Comment), L"Quorbel account session 1.2.3");
  EXPECT_EQ(raw->AttributeCount, 0u);
  // Compared by the stored size, and before CredFree releases the block that raw and its pointers
  // refer to.
  EXPECT_EQ(
      std::vector<std::uint8_t>(raw->CredentialBlob, raw->CredentialBlob + raw->CredentialBlobSize),
      first.secret);
  ::CredFree(raw);

  // Same target with a secret of 2 bytes instead of 4, so anything left over from the first write
  // would show.
  Credential second = first;
  second.secret = {'x', 0};
  ASSERT_TRUE(store_.write(second).ok());
  auto read = store_.read(target_);
  ASSERT_TRUE(read.ok()) << read.error_text();
  EXPECT_EQ(read->value_or(std::vector<std::uint8_t>{}), second.secret);

  // The value tells whether there was an entry to remove: true here, false the second time, and
  // both calls succeed.
  auto removed = store_.remove(target_);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
  auto gone = store_.read(target_);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
  auto again = store_.remove(target_);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
}

TEST_F(CredentialStoreTest, RefusesValuesBeyondTheStoresLimitsAndKeepsTheEntry) {
  const Credential kept{target_, "session", "", {'k', 0}};
  ASSERT_TRUE(store_.write(kept).ok());
  // The length cases lie one past their limit: 257 of 256, 514 of 513 and 2561 of 2560. The target
  // with a NUL inside would shrink to the kept entry's own name if it were passed on as a
  // null-terminated string.
  const struct {
    Credential entry;
    std::string message;
  } cases[] = {
      {{target_, "session", std::string(257, 'c'), {}},
       "Attribute 'comment' is longer than platform limit of 256 chars"},
      {{target_, std::string(514, 'u'), "", {}},
       "Attribute 'user' is longer than platform limit of 513 chars"},
      {{target_, "session", "", std::vector<std::uint8_t>(2561, 'x')},
       "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      {{target_ + std::string(1, '\0') + "x", "session", "", {}},
       "Attribute target is invalid: it contains a NUL character"},
      {{"", "session", "", {}}, "Attribute target is invalid: it is empty"},
      {{target_, "bad \xff", "", {}}, "Attribute user is invalid: it is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Status written = store_.write(c.entry);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error_text(), c.message);
  }
  // Several refused entries named this same target, so the old secret shows that they wrote
  // nothing.
  auto read = store_.read(target_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->value_or(std::vector<std::uint8_t>{}), kept.secret);
}

// Asks for the size first and the data second. A missing value and one that is not REG_SZ both
// give nullopt.
std::optional<std::wstring> run_value(const std::wstring& name) {
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size counts bytes and includes the terminator: "ab" is 6 bytes, so 3 units, and 2 after
  // the terminator is taken off.
  value.resize(size / sizeof(wchar_t) - 1);
  return value;
}

TEST(AutostartTest, SetsReadsAndRemovesTheRunValue) {
  const std::wstring name = L"Quorbel test " + std::to_wstring(::GetCurrentProcessId());
  RunKeyAutostart autostart(name);
  auto before = autostart.is_enabled();
  ASSERT_TRUE(before.ok()) << before.error_text();
  EXPECT_FALSE(*before);

  ASSERT_TRUE(autostart.enable().ok());
  auto self = own_executable();
  ASSERT_TRUE(self.ok());
  // The quotes keep a path with spaces together as one program name when the command line is
  // parsed.
  EXPECT_EQ(run_value(name), L"\"" + *self + L"\"");
  // The fallback is the opposite of the expected answer, here and after disable, so an error fails
  // the check too.
  EXPECT_EQ(autostart.is_enabled().value_or(false), true);

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_EQ(run_value(name), std::nullopt);
  EXPECT_EQ(autostart.is_enabled().value_or(true), false);
  EXPECT_TRUE(autostart.disable().ok()) << "removing a missing value is no error";
}

TEST(BrowserTest, RefusesAnythingButAWebAddressBeforeTheShellSeesIt) {
  // Besides other schemes and plain paths, the list has web addresses with a space or a line
  // break, and a scheme that merely begins with https.
  for (const std::string url : {"file:///C:/windows/system32/cmd.exe", "C:\\windows\\notepad.exe",
                                "cmd.exe", "https://example.com/a b", "https://example.com/\n",
                                "javascript:alert(1)", "httpsx://example.com"}) {
    SCOPED_TRACE(url);
    const Status opened = ShellBrowser().open_url(url);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error_text(), "not a web address: " + url);
  }
}

// Holds the id of the calling process, so a child can't work out the same name and has to be given
// it on its command line.
std::wstring instance_name() { return L"quorbel-test-" + std::to_wstring(::GetCurrentProcessId()); }

// Reads the wide command line instead of main's argv, whose narrow strings can't hold every
// character in every code page. If the split fails, argv stays empty.
Launch this_launch() {
  Launch self;
  int argc = 0;
  if (wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) self.argv.push_back(from_wide(argv[i]));
    ::LocalFree(argv);
  }
  self.cwd = from_wide(std::filesystem::current_path().native());
  return self;
}

TEST(SingleInstanceTest, SecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  MutexSingleInstance first(instance_name());
  std::vector<Launch> launches;
  auto claimed = first.claim(this_launch(), [&](const Launch& l) { launches.push_back(l); });
  ASSERT_TRUE(claimed.ok()) << claimed.error_text();
  ASSERT_EQ(*claimed, Claim::Primary);

  const std::filesystem::path folder = test::fresh_test_folder("second ");
  // The space and the non-ASCII letters test the folder's way through process creation and the
  // handover.
  const std::filesystem::path cwd = folder / L"zweiter Start \u00fc \u2744";
  std::filesystem::create_directory(cwd);
  auto self = own_executable();
  ASSERT_TRUE(self.ok());
  // Splits into five arguments: the program, the flag, the instance name and two quoted texts. The
  // string is not const because CreateProcessW may write into the buffer it is given.
  std::wstring command = L"\"" + *self + L"\" " + to_wide(kSecondLaunch) + L" " + instance_name() +
                         L" \"na\u00efve \u2603\" \"two words\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The child starts in cwd, which differs from this process's folder, so the forwarded folder can
  // only match if it is the child's own.
  ASSERT_TRUE(::CreateProcessW(self->c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               cwd.c_str(), &startup, &process))
      << ::GetLastError();
  ::CloseHandle(process.hThread);
  // Both waits go on pumping this thread's messages; the wait on the process has a zero timeout,
  // so it only polls.
  EXPECT_TRUE(pump_until([&] { return !launches.empty(); }, "the second launch in the first"));
  EXPECT_TRUE(
      pump_until([&] { return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; },
                 "the second launch's end"));
  // Starts as a value second_launch doesn't return, so a failed query can't pass for success.
  DWORD code = 99;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "1: it became the first copy itself; 2: its claim failed";

  ASSERT_EQ(launches.size(), 1u);
  const Launch& got = launches[0];
  ASSERT_EQ(got.argv.size(), 5u) << ::testing::PrintToString(got.argv);
  // The program path is left out of the comparison. The size check above ensures there is an
  // element to skip.
  EXPECT_EQ(std::vector<std::string>(got.argv.begin() + 1, got.argv.end()),
            (std::vector<std::string>{kSecondLaunch, from_wide(instance_name()),
                                      "na\xc3\xafve \xe2\x98\x83", "two words"}));
  EXPECT_EQ(got.cwd, from_wide(cwd.native()));
  std::filesystem::remove_all(folder);
}

// Any program of the desktop may send the window a message: only a launch of this
// program's form reaches the callback. Each foreign message is answered before the good
// one that follows it, so the callback having seen that one alone shows it saw no other.
TEST(SingleInstanceTest, RefusesWhatIsNotALaunch) {
  MutexSingleInstance first(instance_name());
  std::vector<Launch> launches;
  ASSERT_TRUE(first.claim(this_launch(), [&](const Launch& l) { launches.push_back(l); }).ok());
  // A message-only window is found only by searching under HWND_MESSAGE; the instance name is its
  // title.
  HWND window =
      ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, instance_name().c_str());
  ASSERT_NE(window, nullptr);

  // SendMessageW returns once the window has answered, so the text need only live for the call,
  // and the result is the window's verdict. The size leaves out the terminator.
  auto send = [&](ULONG_PTR marker, const std::string& text) {
    COPYDATASTRUCT data{marker, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    return ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  };
  const std::string good = R"({"argv":["q.exe","--x"],"cwd":"C:\\here"})";
  // In order: a wrong marker on a good text, no JSON, no cwd, an extra field, a number among the
  // arguments, argv as a string, invalid UTF-8, and a text one byte over kLaunchLimitBytes.
  const struct {
    ULONG_PTR marker;
    std::string text;
  } foreign[] = {
      {kLaunchMarker + 1, good},
      {kLaunchMarker, "not json"},
      {kLaunchMarker, R"({"argv":["q.exe"]})"},
      {kLaunchMarker, R"({"argv":["q.exe"],"cwd":"C:\\","more":1})"},
      {kLaunchMarker, R"({"argv":["q.exe",7],"cwd":"C:\\"})"},
      {kLaunchMarker, R"({"argv":"q.exe","cwd":"C:\\"})"},
      {kLaunchMarker, "{\"argv\":[\"\xff\"],\"cwd\":\"C:\\\\\"}"},
      {kLaunchMarker, std::string(kLaunchLimitBytes + 1, ' ')},
  };
  for (const auto& f : foreign) {
    // Cut to 60 characters so that the oversized text doesn't flood the failure output.
    SCOPED_TRACE(f.text.substr(0, 60));
    EXPECT_EQ(send(f.marker, f.text), FALSE);
  }
  EXPECT_EQ(send(kLaunchMarker, good), TRUE);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], (Launch{{"q.exe", "--x"}, "C:\\here"}));
}

// The second launch of SecondLaunchHandsItsArgumentsAndFolderToTheFirst: claims the
// instance named after the flag and ends with 0 once handed over, 1 when it became the
// first copy, 2 when the claim failed.
int second_launch(const char* name) {
  MutexSingleInstance instance(to_wide(name));
  // The callback is empty because this process ends right after the claim, whichever part it gets.
  auto claimed = instance.claim(this_launch(), [](const Launch&) {});
  if (!claimed.ok()) {
    std::fprintf(stderr, "second launch: %s\n", claimed.error_text().c_str());
    return 2;
  }
  return *claimed == Claim::Secondary ? 0 : 1;
}

}  // namespace
}  // namespace quorbel::platform::windows_desktop

int main(int argc, char** argv) {
  // Checked before GoogleTest starts, so that the child claims the instance and ends without
  // running the tests again. At least three arguments are needed because argv[2] is the instance
  // name.
  if (argc >= 3 && std::string(argv[1]) == quorbel::platform::windows_desktop::kSecondLaunch) {
    return quorbel::platform::windows_desktop::second_launch(argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
