// Window titles and the credential store in a test session: GTK and plain X windows under
// openbox, and the session's gnome-keyring reached through the Secret Service.
#include <gtest/gtest.h>

#include <thread>

#include "desktop_test_support.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/linux/x11_window_titles.h"
#include "test_env/wait_until.h"

// Xlib last: its macros (None, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace quorbel::platform {
namespace {

using namespace std::chrono_literals;
using quorbel::testing::output_of;
using quorbel::testing::run;
using quorbel::testing::TypingTarget;

// Checks the window title reader against real windows on the X server, and the credential store
// against a real Secret Service. The title tests open windows through TypingTarget or their own
// Xlib connections, then poll one reader that lives as long as the test, so whatever it keeps
// between calls is tested too. The credential tests write through the store and read back through
// a second store or secret-tool, and also read what secret-tool stored. Window changes reach the
// reader with a delay, so tests wait for a title before checking anything that depends on it.
class WindowTitlesTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so tests can use titles_ without a
  // null check.
  void SetUp() override {
    auto t = create_x11_window_titles();
    ASSERT_TRUE(t.ok()) << t.error_text();
    titles_ = std::move(*t);
  }

  // A failed read marks the test as failed and returns an empty list. A wait for a title to go may
  // then end early, but the test still fails.
  std::vector<std::string> titles() {
    auto got = titles_->visible_titles();
    EXPECT_TRUE(got.ok()) << got.error_text();
    return got.ok() ? *got : std::vector<std::string>{};
  }

  bool shows(const std::string& title) {
    auto t = titles();
    return std::find(t.begin(), t.end(), title) != t.end();
  }

  // Waits, with a limit, until the title is shown (or no longer shown).
  ::testing::AssertionResult wait_until_shown(const std::string& title, bool shown) {
    return test::wait_until([&] { return shows(title) == shown; },
                            "\"" + title + (shown ? "\" to be shown" : "\" to go"), 5s);
  }

  std::unique_ptr<X11WindowTitles> titles_;
};

TEST_F(WindowTitlesTest, MeetingWindowAppearsAndVanishes) {
  // The title must be absent at the start, or its later appearance would not prove that the new
  // window was seen.
  EXPECT_FALSE(shows("Zoom Meeting"));
  {
    TypingTarget meeting("Zoom Meeting");
    ASSERT_TRUE(meeting.wait_ready());
    EXPECT_TRUE(wait_until_shown("Zoom Meeting", true));
    meeting.close();
  }
  EXPECT_TRUE(wait_until_shown("Zoom Meeting", false));
}

TEST_F(WindowTitlesTest, TopmostWindowComesFirst) {
  TypingTarget below("Réunion — 会議");
  ASSERT_TRUE(below.wait_ready());
  TypingTarget above("Second window");
  ASSERT_TRUE(above.wait_ready());
  ASSERT_TRUE(wait_until_shown("Second window", true));
  auto t = titles();
  auto a = std::find(t.begin(), t.end(), "Second window");
  auto b = std::find(t.begin(), t.end(), "Réunion — 会議");
  // This has to come before the order check: end() lies after every found position, so a missing
  // lower window would pass as "below". A missing upper window makes a equal end() and fails the
  // comparison by itself.
  ASSERT_NE(b, t.end());
  EXPECT_LT(a, b);
}

// A plain X window with a title of raw bytes.
class RawWindow {
 public:
  // An empty string leaves _NET_WM_NAME unset, which gives a window without that property rather
  // than one with an empty value.
  RawWindow(const std::string& utf8_title_bytes) : d_(XOpenDisplay(nullptr)) {
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 200, 100, 0, 0, 0);
    if (!utf8_title_bytes.empty()) {
      XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_NAME", False),
                      XInternAtom(d_, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8_title_bytes.data()),
                      static_cast<int>(utf8_title_bytes.size()));
    }
    XMapWindow(d_, w_);
    // XSync returns once the server has handled the requests. The window manager reacts in its own
    // time, so callers still have to wait for the effect.
    XSync(d_, False);
  }
  ~RawWindow() {
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  void iconify() {
    // This only sends a request to the window manager, which does the hiding; without one running
    // the window would stay visible.
    XIconifyWindow(d_, w_, DefaultScreen(d_));
    XSync(d_, False);
  }
  void retitle(const std::string& utf8_title) {
    XChangeProperty(d_, w_, XInternAtom(d_, "_NET_WM_NAME", False),
                    XInternAtom(d_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8_title.data()),
                    static_cast<int>(utf8_title.size()));
    XSync(d_, False);
  }
  // Mapping an iconified window again is how a client asks for its normal state back.
  void map() {
    XMapWindow(d_, w_);
    XSync(d_, False);
  }

 private:
  Display* d_;
  Window w_;
};

TEST_F(WindowTitlesTest, InvalidBytesAreReplacedAndUntitledOrHiddenWindowsLeftOut) {
  RawWindow untitled("");
  // FF can never occur in UTF-8, and E2 82 is a three-byte sequence cut short. Each becomes a
  // single U+FFFD (EF BF BD), so the two cut-off bytes give one replacement, not two.
  RawWindow bad("Bad \xFF title \xE2\x82");
  const std::string repaired = "Bad \xEF\xBF\xBD title \xEF\xBF\xBD";
  ASSERT_TRUE(wait_until_shown(repaired, true));
  // The untitled window offers no title to wait for, so this runs once the window mapped after it
  // is listed.
  for (const auto& t : titles()) EXPECT_FALSE(t.empty());
  bad.iconify();
  EXPECT_TRUE(wait_until_shown(repaired, false));
}

// The answers are kept between calls: every change the server reports is read again.
TEST_F(WindowTitlesTest, ATitleOrStateChangedSinceTheLastCallIsSeen) {
  RawWindow window("Planning");
  ASSERT_TRUE(wait_until_shown("Planning", true));
  window.retitle("Zoom Meeting");
  EXPECT_TRUE(wait_until_shown("Zoom Meeting", true));
  EXPECT_FALSE(shows("Planning"));
  window.iconify();
  EXPECT_TRUE(wait_until_shown("Zoom Meeting", false));
  window.map();
  EXPECT_TRUE(wait_until_shown("Zoom Meeting", true));
}

// Windows that come while a known one changes: the known one is read again, not kept.
TEST_F(WindowTitlesTest, AWindowChangedWhileAnotherCameIsSeenAsItIsNow) {
  RawWindow first("Planning");
  ASSERT_TRUE(wait_until_shown("Planning", true));
  // No wait follows the retitle, so the reader can meet the changed title and the new window in
  // the same call.
  first.retitle("Zoom Meeting");
  RawWindow second("Standup notes");
  EXPECT_TRUE(wait_until_shown("Standup notes", true));
  // No wait is needed: the server had the new title before the second window was created, so a
  // list with the second window must show it.
  EXPECT_TRUE(shows("Zoom Meeting"));
  EXPECT_FALSE(shows("Planning"));
}

// Another desktop shows other windows though nothing of the windows themselves changed.
TEST_F(WindowTitlesTest, SwitchingDesktopsHidesAndShowsTheWindowsOnThem) {
  ASSERT_EQ(run("xdotool set_num_desktops 2"), 0);
  // The destructor also runs when an ASSERT leaves the test early, so later tests in this session
  // start on desktop 0 again.
  struct BackToTheFirst {
    ~BackToTheFirst() { (void)run("xdotool set_desktop 0"); }
  } back;
  RawWindow window("Desk planning");
  ASSERT_TRUE(wait_until_shown("Desk planning", true));
  ASSERT_EQ(run("xdotool set_desktop 1"), 0);
  EXPECT_TRUE(wait_until_shown("Desk planning", false));
  ASSERT_EQ(run("xdotool set_desktop 0"), 0);
  EXPECT_TRUE(wait_until_shown("Desk planning", true));
}

// Each test gets a new store_, but entries live in the session's keyring and outlast it.
class CredentialStoreTest : public ::testing::Test {
 protected:
  static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
  SecretCredentialStore store_;
};

TEST_F(CredentialStoreTest, EntryRoundTripsAndAnotherStoreAndProgramSeeIt) {
  // The session's JSON as UTF-16LE: NUL bytes inside.
  const std::vector<std::uint8_t> secret = {'{',  0,    '"',  0,    0xE9, 0,
                                            0x3D, 0xD8, 0x00, 0xDE, '}',  0};
  // The secret holds U+00E9 as E9 00 and U+1F600 as the surrogate pair 3D D8 00 DE. Handling it as
  // a C string would cut it after the first byte.
  Credential entry{"session.Merlisk", "session", "Quorbel account session 0.1.93", secret};
  ASSERT_TRUE(store_.write(entry).ok());
  // A separate store object shows that the value comes from the keyring and not from state inside
  // store_.
  SecretCredentialStore second_run;
  auto read = second_run.read("session.Merlisk");
  ASSERT_TRUE(read.ok()) << read.error_text();
  EXPECT_EQ(*read, std::optional(secret));
  const std::string looked_up = output_of("secret-tool lookup target session.Merlisk");
  EXPECT_EQ(std::vector<std::uint8_t>(looked_up.begin(), looked_up.end()), secret);

  // Writing again replaces the entry, also under another user.
  entry.secret = bytes("second");
  entry.user = "other";
  ASSERT_TRUE(store_.write(entry).ok());
  EXPECT_EQ(*store_.read("session.Merlisk"), std::optional(bytes("second")));
  // secret-tool heads each item it finds with a line starting with "[", so a count of 1 shows that
  // the changed user did not create a second entry.
  EXPECT_EQ(output_of("secret-tool search --all target session.Merlisk 2>&1 | grep -c '^\\['"),
            "1\n");

  auto removed = store_.remove("session.Merlisk");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
}

// An absent entry is a successful result: read gives an empty optional and remove gives false.
// Errors are left for cases such as a locked keyring.
TEST_F(CredentialStoreTest, MissingEntryIsAnAnswerNotAFailure) {
  auto read = store_.read("no.such.target");
  ASSERT_TRUE(read.ok()) << read.error_text();
  EXPECT_FALSE(read->has_value());
  auto removed = store_.remove("no.such.target");
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(*removed);
}

TEST_F(CredentialStoreTest, ReadsAnEntryAnotherProgramStoredUnderTheSchema) {
  // printf adds no newline; secret-tool would store one as part of the secret, and the comparison
  // would fail.
  ASSERT_EQ(run("printf 'from-tool' | secret-tool store --label=tool "
                "xdg:schema com.merlisk.app.Credential target tool.Merlisk user session"),
            0);
  EXPECT_EQ(*store_.read("tool.Merlisk"), std::optional(bytes("from-tool")));
  // Another schema's item with the same target is not ours.
  ASSERT_EQ(run("printf 'foreign' | secret-tool store --label=foreign target foreign.Merlisk"), 0);
  EXPECT_EQ(*store_.read("foreign.Merlisk"), std::optional<std::vector<std::uint8_t>>());
}

// Runs in a session of its own: the keyring stays locked afterwards.
TEST_F(CredentialStoreTest, LockedKeyringIsAClearErrorForEveryOperation) {
  // The entry must exist before the lock, so that the read below fails because of the lock and not
  // for want of an entry.
  ASSERT_TRUE(store_.write({"session.Merlisk", "session", "", bytes("secret")}).ok());
  // The Secret Service's own Lock call, as a screen locker makes it.
  ASSERT_EQ(run("gdbus call --session --dest org.freedesktop.secrets --object-path "
                "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
            0);
  auto read = store_.read("session.Merlisk");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error_text(), kKeyringLockedError);
  Status written = store_.write({"session.Merlisk", "session", "", bytes("new")});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error_text(), kKeyringLockedError);
  auto removed = store_.remove("session.Merlisk");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error_text(), kKeyringLockedError);
}

}  // namespace
}  // namespace quorbel::platform
