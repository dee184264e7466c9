// The Win32 dialogs for real, under Wine on a virtual display: a worker thread asks, as
// the program's do, and this thread finds the dialog by its class and title, reads what it
// shows and answers it with the messages its buttons and fields send.
#include <gtest/gtest.h>
// These build on windows.h.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32_dialogs.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"

namespace quorbel::platform::windows_desktop {
namespace {

// Each dialog is driven from two sides: an Asked object makes the blocking call on its own thread,
// while the test thread polls for the window, reads its controls and posts the command that ends
// it. A test creates the Asked object, takes the window from dialog(), presses buttons or enters
// text, and then calls answer(), which waits for the worker's flag before it reads the result. The
// message box and the file dialog share this path and the small window helpers. FileDialogTest
// adds sample files on disk and the options its tests adjust before they ask.
constexpr const wchar_t* kDialogClass = L"#32770";

// The window belongs to another thread of this same process, so GetWindowTextW can read a
// control's text as well as a caption. Text beyond 511 characters is cut, and a window without
// text gives an empty string.
std::wstring text_of(HWND hwnd) {
  wchar_t text[512] = {};
  ::GetWindowTextW(hwnd, text, 512);
  return text;
}

// The first descendant of `parent` of the class `cls`.
HWND descendant(HWND parent, const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    HWND found = nullptr;
  } search{cls};
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        // EnumChildWindows also visits children of children. TRUE moves on to the next window and
        // FALSE stops the search, so the first match is kept; with no match `found` stays null.
        if (std::wstring_view(name) != s->cls) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Walks the direct children only, in Z order, and leaves out hidden ones.
std::vector<std::wstring> child_texts(HWND parent) {
  std::vector<std::wstring> texts;
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (::IsWindowVisible(c)) texts.push_back(text_of(c));
  }
  return texts;
}

// Runs one dialog call on a worker thread, as the program's callers do; the test's
// thread is the main thread, which the dialogs refuse.
template <class T>
class Asked {
 public:
  // The worker starts at once, and the tests' callables refer to their locals by reference.
  // Options and dialogs must therefore be declared before the Asked object, so that they outlive
  // it.
  explicit Asked(std::function<T()> ask)
      : thread_([this, ask = std::move(ask)] {
          answer_.emplace(ask());
          // Set only after the answer is stored: a reader that sees true may read answer_ without
          // a lock.
          done_ = true;
        }) {}
  // A dialog a failed test left open is closed, so the worker can end.
  ~Asked() {
    // The close is posted again on each poll, because the dialog may not have opened yet at the
    // first one. The search ignores the title and takes whichever dialog of the class is found
    // first.
    const bool ended = test::wait_until(
        [&] {
          if (done_) return true;
          if (HWND left = ::FindWindowW(kDialogClass, nullptr))
            ::PostMessageW(left, WM_CLOSE, 0, 0);
          return false;
        },
        "the dialog closed");
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  // The dialog's window, found by class and title.
  HWND dialog(const std::wstring& title) {
    HWND found = nullptr;
    // A dialog exists before it is shown, so being found is not enough. A timeout is recorded
    // without leaving the function, which is why callers check the handle for null.
    EXPECT_TRUE(test::wait_until(
        [&] {
          found = ::FindWindowW(kDialogClass, title.c_str());
          return found && ::IsWindowVisible(found);
        },
        "the dialog"));
    return found;
  }
  const T& answer() {
    // Static, because the function returns a reference that must stay valid after a timeout too.
    static const T none = error("no answer");
    if (!test::wait_until([&] { return done_.load(); }, "the dialog's answer")) return none;
    return *answer_;
  }

 private:
  std::optional<T> answer_;
  std::atomic<bool> done_{false};
  // Last, so that answer_ and done_ are constructed before the worker that writes them starts.
  std::thread thread_;
};

// Posted, not sent, so the test thread does not wait while the dialog handles it. The low word
// holds the button's id and the high word the notification: IDOK (1) with BN_CLICKED (0) gives 1.
void press(HWND dialog, int button) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
}

TEST(MessageDialogTest, ShowsTheTextAndLabelsAndAnswersWithThePressedLabel) {
  Win32Dialogs dialogs;
  // Differs from IDOK (1) and IDCANCEL (2), so it cannot be mistaken for a button.
  constexpr int kClose = 0;
  const struct {
    const char* name;
    std::string ok;
    std::string cancel;
    int action;  // the button pressed, or kClose for the window's closing
    std::string answer;
    std::vector<std::wstring> buttons;  // as shown; "&&" shows one "&"
  } cases[] = {
      {"OK pressed",
       "Delete \u00e9t\u00e9",
       "Keep",
       IDOK,
       "Delete \u00e9t\u00e9",
       {L"Delete \u00e9t\u00e9", L"Keep"}},
      {"Cancel pressed", "Delete", "Keep", IDCANCEL, "Keep", {L"Delete", L"Keep"}},
      {"closed with a Cancel button", "Delete", "Keep", kClose, "Keep", {L"Delete", L"Keep"}},
      {"closed with OK alone", "Got it & go", "", kClose, "Got it & go", {L"Got it && go"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageOptions options;
    // The case's name makes the title unique, so dialog() cannot pick up the window of the case
    // before.
    options.title = std::string("Quorbel ") + c.name;
    options.text = "Delete the recording?\nIt cannot be undone.";
    options.kind = MessageKind::Warning;
    options.ok_label = c.ok;
    options.cancel_label = c.cancel;
    Asked<Result<std::string>> asked([&] { return dialogs.message(options); });
    HWND box = asked.dialog(to_wide(options.title));
    ASSERT_NE(box, nullptr);
    const std::vector<std::wstring> texts = child_texts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Delete the recording?\nIt cannot be undone."),
              texts.end())
        << from_wide(texts.empty() ? L"" : texts.front());
    std::vector<std::wstring> buttons;
    // Asking by id gives the order OK, Cancel whatever the order of the child windows. A missing
    // or hidden Cancel button is skipped, as the last case expects.
    for (int id : {IDOK, IDCANCEL}) {
      HWND button = ::GetDlgItem(box, id);
      if (button && ::IsWindowVisible(button)) buttons.push_back(text_of(button));
    }
    EXPECT_EQ(buttons, c.buttons);
    if (c.action == kClose) {
      ::PostMessageW(box, WM_CLOSE, 0, 0);
    } else {
      press(box, c.action);
    }
    const auto& answer = asked.answer();
    ASSERT_TRUE(answer.ok()) << answer.error_text();
    // The answer is the label as the caller gave it: "Got it & go" keeps its single "&" although
    // the button's text reads "Got it && go".
    EXPECT_EQ(*answer, c.answer);
  }
}

TEST(DialogsTest, RefuseToWaitOnTheMainThread) {
  Win32Dialogs dialogs;
  // Called without Asked, so the test's own thread is the caller. The refusal must come back by
  // itself, since nothing here would answer an open dialog.
  const auto message = dialogs.message({});
  ASSERT_FALSE(message.ok());
  EXPECT_EQ(message.error_text(), "a dialog cannot wait on the main thread");
  const auto file = dialogs.open_file({});
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error_text(), "a dialog cannot wait on the main thread");
}

using Chosen = Result<std::optional<std::vector<std::string>>>;

// A folder of two audio files and a text file, and the file dialog asked for audio.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space and the non-ASCII letter make each path test the conversion between wide and
    // narrow text as well.
    folder_ = test::fresh_test_folder("dialogs ") / L"Aufnahmen \u00fc";
    std::filesystem::create_directory(folder_);
    for (const wchar_t* name : {L"a.wav", L"b \u2603.mp3", L"notes.txt"})
      std::ofstream(folder_ / name) << "x";
    options_.title = "Choose recordings";
    // The order matters: the first filter is the one expected to be selected, and it hides
    // notes.txt.
    options_.filters = {{"Audio", {"wav", "mp3"}}, {"Text", {"txt"}}};
  }
  // folder_ is a subfolder, so its parent, the fresh test folder, is what has to go.
  void TearDown() override { std::filesystem::remove_all(folder_.parent_path()); }

  std::string path_of(const wchar_t* name) { return from_wide((folder_ / name).native()); }

  // The names the dialog lists once it shows `folder_`.
  static std::vector<std::wstring> listed(HWND dialog) {
    std::vector<std::wstring> names;
    HWND list = descendant(dialog, L"SysListView32");
    // Without a list view the count is 0 and the result empty, so a polling caller simply tries
    // again.
    const int count = list ? ListView_GetItemCount(list) : 0;
    for (int i = 0; i < count; ++i) {
      wchar_t name[MAX_PATH] = {};
      LVITEMW item{};
      item.pszText = name;
      item.cchTextMax = MAX_PATH;
      ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item));
      names.push_back(name);
    }
    return names;
  }

  // Types into the dialog's file name field and presses Open.
  static void enter(HWND dialog, const std::wstring& text) {
    HWND edit = ::FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The text was sent, which returns only once the field has handled it, so it is in place
    // before the posted press arrives.
    press(dialog, IDOK);
  }

  Win32Dialogs dialogs_;
  std::filesystem::path folder_;
  OpenFileOptions options_;
};

TEST_F(FileDialogTest, ShowsTheTitleAndFiltersAndCancelGivesNoChoice) {
  Asked<Chosen> asked([&] { return dialogs_.open_file(options_); });
  HWND dialog = asked.dialog(L"Choose recordings");
  ASSERT_NE(dialog, nullptr);
  HWND types = ::FindWindowExW(dialog, nullptr, L"ComboBox", nullptr);
  ASSERT_NE(types, nullptr);
  std::vector<std::wstring> names;
  for (int i = 0; i < ::SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
    wchar_t name[128] = {};
    ::SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Audio", L"Text"}));
  EXPECT_EQ(text_of(types), L"Audio");

  // In the folder, the first filter shows the audio files alone.
  enter(dialog, folder_.native());
  std::vector<std::wstring> shown;
  // The dialog fills its list on its own time, so the listing is polled. Of the three files, a.wav
  // and the .mp3 pass the filter, which makes 2.
  EXPECT_TRUE(test::wait_until([&] { return (shown = listed(dialog)).size() == 2; },
                               "the folder's audio files listed"));
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"a.wav", L"b \u2603.mp3"}));

  press(dialog, IDCANCEL);
  const Chosen& chosen = asked.answer();
  ASSERT_TRUE(chosen.ok()) << chosen.error_text();
  // Cancelling is a success without a value, not an error.
  EXPECT_FALSE(chosen->has_value());
}

TEST_F(FileDialogTest, GivesTheChosenFile) {
  Asked<Chosen> asked([&] { return dialogs_.open_file(options_); });
  HWND dialog = asked.dialog(L"Choose recordings");
  ASSERT_NE(dialog, nullptr);
  enter(dialog, (folder_ / L"b \u2603.mp3").native());
  const Chosen& chosen = asked.answer();
  ASSERT_TRUE(chosen.ok()) << chosen.error_text();
  // The empty fallback makes a missing choice fail the comparison instead of reading an empty
  // optional.
  EXPECT_EQ(chosen->value_or(std::vector<std::string>{}),
            std::vector<std::string>{path_of(L"b \u2603.mp3")});
}

TEST_F(FileDialogTest, GivesEveryChosenFileWhenSeveralMayBeChosen) {
  // Set before Asked starts, as the worker reads options_ from then on.
  options_.multiple = true;
  Asked<Chosen> asked([&] { return dialogs_.open_file(options_); });
  HWND dialog = asked.dialog(L"Choose recordings");
  ASSERT_NE(dialog, nullptr);
  enter(dialog, folder_.native());
  // The names entered next carry no folder, so the dialog must already show this one.
  ASSERT_TRUE(test::wait_until([&] { return listed(dialog).size() == 2; }, "the folder listed"));
  enter(dialog, L"\"a.wav\" \"b \u2603.mp3\"");
  const Chosen& chosen = asked.answer();
  ASSERT_TRUE(chosen.ok()) << chosen.error_text();
  std::vector<std::string> paths = chosen->value_or(std::vector<std::string>{});
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{path_of(L"a.wav"), path_of(L"b \u2603.mp3")}));
}

TEST_F(FileDialogTest, GivesTheChosenFolderWhenAFolderIsAskedFor) {
  options_.directory = true;
  Asked<Chosen> asked([&] { return dialogs_.open_file(options_); });
  HWND dialog = asked.dialog(L"Choose recordings");
  ASSERT_NE(dialog, nullptr);
  // With `directory` set, entering the folder's path chooses it; in the tests above the same entry
  // only opens it.
  enter(dialog, folder_.native());
  const Chosen& chosen = asked.answer();
  ASSERT_TRUE(chosen.ok()) << chosen.error_text();
  EXPECT_EQ(chosen->value_or(std::vector<std::string>{}),
            std::vector<std::string>{from_wide(folder_.native())});
}

}  // namespace
}  // namespace quorbel::platform::windows_desktop
