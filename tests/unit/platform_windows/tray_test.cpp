// The notification-area icon for real, under Wine on a virtual display. Wine's explorer
// is the notification area: with no X tray of the display's own it shows its icons in a
// window of its own ("Wine System Tray"), each icon a child window of it. The tests click
// that child with SendInput, so the icon's messages come the whole way from the
// notification area, and choose in the popup menu with the keys a user would press.
#include <gtest/gtest.h>
// These build on windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "message_pump.h"
#include "platform/windows/rgba_icon.h"
#include "platform/windows/shell_tray.h"
#include "platform/windows/wide_text.h"
#include "test_env/wait_until.h"

namespace quorbel::platform {

void PrintTo(const TrayIconEvent& e, std::ostream* os) {
  *os << "{kind " << static_cast<int>(e.kind) << " button " << static_cast<int>(e.button)
      << " state " << static_cast<int>(e.state) << "}";
}

namespace windows_desktop {
namespace {

using test::pump_until;

// Wine's: the window of its notification area and the class of each icon in it.
constexpr const wchar_t* kWineTrayClass = L"__winex11_standalone_tray";
constexpr const wchar_t* kWineTrayIconClass = L"__winex11_tray_icon";
// The tray's own window (its class and title).
constexpr const wchar_t* kTrayWindowClass = L"com.merlisk.app.tray";
constexpr UINT kMenuGetHmenu = 0x01E1;  // MN_GETHMENU

// The icon in the notification area: none until the notification area shows it.
HWND shown_icon() {
  HWND tray = ::FindWindowW(kWineTrayClass, nullptr);
  if (!tray || !::IsWindowVisible(tray)) return nullptr;
  HWND icon = ::FindWindowExW(tray, nullptr, kWineTrayIconClass, nullptr);
  return icon && ::IsWindowVisible(icon) ? icon : nullptr;
}

HWND tray_window() { return ::FindWindowW(kTrayWindowClass, L"Quorbel"); }

// Whether the notification area holds the tray window's icon: it refuses a change of an
// icon it does not have.
bool notification_area_has_icon() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = tray_window();
  nid.uID = 1;
  return nid.hWnd && ::Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void click(HWND target, std::vector<DWORD> buttons) {
  RECT r{};
  ASSERT_TRUE(::GetWindowRect(target, &r));
  ASSERT_TRUE(::SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  std::vector<INPUT> inputs;
  for (DWORD flags : buttons) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    inputs.push_back(in);
  }
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
}

// 16 x 16: the top half opaque red, the bottom half opaque blue.
std::vector<std::uint8_t> two_colour_icon() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool top = y < 8;
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(top ? 255 : 0), 0,
                               static_cast<std::uint8_t>(top ? 0 : 255), 255});
    }
  }
  return rgba;
}

// What a shown popup menu held, and the keys that then went to it.
struct MenuSeen {
  std::vector<std::wstring> texts;
  std::vector<bool> greyed;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tray tray;
    tray.icon = two_colour_icon();
    tray.icon_width = 16;
    tray.icon_height = 16;
    tray.items = {{"start", "Start dictation", true},
                  {"pause", "Pause \u00e9t\u00e9", false},
                  {"quit", "Quit", true}};
    tray.on_menu = [this](const std::string& id) { chosen_.push_back(id); };
    tray.on_icon = [this](const TrayIconEvent& e) { icon_events_.push_back(e); };
    auto created = ShellTray::create(std::move(tray));
    ASSERT_TRUE(created.ok()) << created.error_text();
    tray_ = std::move(*created);
    ASSERT_TRUE(pump_until([] { return shown_icon() != nullptr; }, "the icon in Wine's tray"));
  }

  // Right-clicks the icon, and once its menu is up reads it and posts `keys` to it; gives
  // what the menu held once it has closed again.
  MenuSeen open_menu_and_press(std::vector<WPARAM> keys, std::function<void()> while_up = {}) {
    MenuSeen seen;
    std::atomic<bool> closed{false};
    std::thread driver([&] {
      HWND menu = nullptr;
      const bool up = test::wait_until(
          [&] {
            menu = ::FindWindowW(L"#32768", nullptr);
            return menu && ::IsWindowVisible(menu);
          },
          "the tray's menu");
      if (up) {
        auto* hmenu = reinterpret_cast<HMENU>(::SendMessageW(menu, kMenuGetHmenu, 0, 0));
        for (int i = 0; i < ::GetMenuItemCount(hmenu); ++i) {
          wchar_t text[128] = {};
          ::GetMenuStringW(hmenu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
          seen.texts.push_back(text);
          seen.greyed.push_back(::GetMenuState(hmenu, static_cast<UINT>(i), MF_BYPOSITION) &
                                MF_GRAYED);
        }
        if (while_up) while_up();
        for (WPARAM key : keys) ::PostMessageW(menu, WM_KEYDOWN, key, 0);
        EXPECT_TRUE(test::wait_until([&] { return !::IsWindow(menu) || !::IsWindowVisible(menu); },
                                     "the menu's end"));
      }
      closed = true;
    });
    click(shown_icon(), {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
    // The menu runs inside this thread's message handling: once the driver saw it close
    // and the handling returned here, the choice (if any) has been delivered.
    EXPECT_TRUE(pump_until([&] { return closed.load(); }, "the menu shown and closed"));
    driver.join();
    return seen;
  }

  std::unique_ptr<ShellTray> tray_;
  std::vector<std::string> chosen_;
  std::vector<TrayIconEvent> icon_events_;
};

TEST_F(TrayTest, TheIconShowsItsPixelsInTheNotificationAreaUntilTheTrayGoes) {
  EXPECT_TRUE(notification_area_has_icon());
  // Wine draws the icon into its window; its colours on the screen show the rows kept in
  // order and the channels in place.
  RECT r{};
  ASSERT_TRUE(::GetWindowRect(shown_icon(), &r));
  const auto colour_at = [&](int y) {
    COLORREF c = CLR_INVALID;
    EXPECT_TRUE(pump_until(
        [&] {
          HDC screen = ::GetDC(nullptr);
          c = ::GetPixel(screen, (r.left + r.right) / 2, y);
          ::ReleaseDC(nullptr, screen);
          return c == RGB(255, 0, 0) || c == RGB(0, 0, 255);
        },
        "a colour of the icon drawn"))
        << std::hex << c;
    return c;
  };
  const int middle = (r.top + r.bottom) / 2;
  EXPECT_EQ(colour_at(middle - 3), RGB(255, 0, 0));
  EXPECT_EQ(colour_at(middle + 3), RGB(0, 0, 255));

  tray_.reset();
  EXPECT_TRUE(pump_until([] { return shown_icon() == nullptr; }, "the icon gone from Wine's tray"));
  EXPECT_FALSE(notification_area_has_icon());
}

TEST_F(TrayTest, ClicksOnTheIconReachTheHandler) {
  using K = TrayIconEvent::Kind;
  const struct {
    const char* name;
    std::vector<DWORD> buttons;
    std::vector<TrayIconEvent> expected;
  } cases[] = {
      {"left click",
       {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
       {{K::Click, MouseButton::Left, ButtonState::Down},
        {K::Click, MouseButton::Left, ButtonState::Up}}},
      {"middle click",
       {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
       {{K::Click, MouseButton::Middle, ButtonState::Down},
        {K::Click, MouseButton::Middle, ButtonState::Up}}},
      {"double click",
       {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
       {{K::Click, MouseButton::Left, ButtonState::Down},
        {K::Click, MouseButton::Left, ButtonState::Up},
        {K::DoubleClick, MouseButton::Left, ButtonState::Down},
        {K::Click, MouseButton::Left, ButtonState::Up}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    icon_events_.clear();
    click(shown_icon(), c.buttons);
    EXPECT_TRUE(pump_until([&] { return icon_events_.size() >= c.expected.size(); },
                           "the clicks on the icon"))
        << ::testing::PrintToString(icon_events_);
    EXPECT_EQ(icon_events_, c.expected);
  }
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(TrayTest, TheMenuShowsTheItemsAndDeliversTheChoice) {
  const struct {
    const char* name;
    std::vector<WPARAM> keys;
    std::vector<std::string> chosen;
  } cases[] = {
      {"the first item", {VK_DOWN, VK_RETURN}, {"start"}},
      {"the last item", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {"quit"}},
      // The greyed item takes no choice: the menu stays until it is dismissed.
      {"the greyed item", {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, {}},
      {"dismissed", {VK_ESCAPE}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chosen_.clear();
    const MenuSeen seen = open_menu_and_press(c.keys);
    EXPECT_EQ(seen.texts,
              (std::vector<std::wstring>{L"Start dictation", L"Pause \u00e9t\u00e9", L"Quit"}));
    EXPECT_EQ(seen.greyed, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(chosen_, c.chosen);
  }
  // The right button's own events came first, each time.
  ASSERT_GE(icon_events_.size(), 2u);
  EXPECT_EQ(icon_events_[0],
            (TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Down}));
}

// The menu's loop runs the main thread's other work, which may end the tray (the program
// quitting); the menu then closes, and a choice made in it reaches no handler.
TEST_F(TrayTest, TheTrayMayGoWhileItsMenuIsUp) {
  // A window of this thread, whose message runs here while the menu is up.
  struct Task {
    std::function<void()> run;
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
      if (message != WM_APP) return ::DefWindowProcW(hwnd, message, wparam, lparam);
      reinterpret_cast<Task*>(lparam)->run();
      return 0;
    }
  } end_tray{[this] { tray_.reset(); }};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Task::proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"quorbel-test-task";
  ::RegisterClassExW(&wc);
  HWND runner = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
  ASSERT_NE(runner, nullptr);

  const MenuSeen seen = open_menu_and_press({VK_DOWN, VK_RETURN}, [&] {
    ::SendMessageW(runner, WM_APP, 0, reinterpret_cast<LPARAM>(&end_tray));
  });
  ::DestroyWindow(runner);
  EXPECT_EQ(seen.texts.size(), 3u);
  EXPECT_EQ(tray_, nullptr);
  EXPECT_TRUE(chosen_.empty()) << chosen_.front();
  EXPECT_TRUE(pump_until([] { return shown_icon() == nullptr; }, "the icon gone from Wine's tray"));
}

// A notification area that starts again has lost every icon and says so to all top-level
// windows; the tray adds its icon again, with its menu.
TEST_F(TrayTest, TaskbarCreatedAddsTheIconAgain) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = tray_window();
  nid.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &nid));
  ASSERT_TRUE(pump_until([] { return shown_icon() == nullptr; }, "the icon lost"));
  ASSERT_FALSE(notification_area_has_icon());

  ::PostMessageW(HWND_BROADCAST, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(pump_until([] { return shown_icon() != nullptr; }, "the icon back in Wine's tray"));
  EXPECT_TRUE(notification_area_has_icon());
  // The menu comes on the context-menu message of the icon's version, set again too.
  const MenuSeen seen = open_menu_and_press({VK_DOWN, VK_RETURN});
  EXPECT_EQ(seen.texts.size(), 3u);
  EXPECT_EQ(chosen_, std::vector<std::string>{"start"});
}

// The pixels as the system holds them: BGRA, top row first, alpha kept straight, and the
// mask set exactly where a pixel is fully transparent.
TEST(RgbaIconTest, KeepsRowsChannelsAndStraightAlpha) {
  // 2 x 2: red, half-transparent green / transparent white, opaque blue.
  const std::vector<std::uint8_t> rgba = {255, 0,   0,   255, 0, 255, 0,   128,
                                          255, 255, 255, 0,   0, 0,   255, 255};
  auto icon = icon_from_rgba(rgba, 2, 2);
  ASSERT_TRUE(icon.ok()) << icon.error_text();
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(*icon, &info));

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -2;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(16);
  HDC dc = ::GetDC(nullptr);
  EXPECT_EQ(::GetDIBits(dc, info.hbmColor, 0, 2, bgra.data(), &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(bgra, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 128,  //
                                             255, 255, 255, 0, 255, 0, 0, 255}));

  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } mono{};
  mono.header = bi.bmiHeader;
  mono.header.biBitCount = 1;
  std::vector<std::uint32_t> rows(2);  // each row padded to 32 bits
  EXPECT_EQ(::GetDIBits(dc, info.hbmMask, 0, 2, rows.data(), reinterpret_cast<BITMAPINFO*>(&mono),
                        DIB_RGB_COLORS),
            2);
  ::ReleaseDC(nullptr, dc);
  EXPECT_EQ(rows[0] & 0xC0, 0x00u);
  EXPECT_EQ(rows[1] & 0xC0, 0x80u);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  ::DestroyIcon(*icon);

  for (const auto& [size, w, h] : {std::tuple{15u, 2, 2}, {16u, 0, 4}, {0u, 0, 0}}) {
    auto refused = icon_from_rgba(std::vector<std::uint8_t>(size), w, h);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error_text(), "the tray icon's pixels do not fit its size");
  }
}

}  // namespace
}  // namespace windows_desktop
}  // namespace quorbel::platform
