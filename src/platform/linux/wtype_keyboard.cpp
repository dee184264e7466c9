#include "platform/linux/wtype_keyboard.h"

#include <X11/Xlib.h>
#include <glib.h>
#undef Status  // Xlib's macro; ours is quorbel::Status

#include <mutex>

#include "platform/linux/key_steps.h"
#include "support/text.h"

namespace quorbel::platform {

namespace {

// Characters as xkbcommon's Unicode key symbols, so none is taken for Return or Tab.
constexpr std::uint32_t kUnicodeKeysym = 0x01000000;

std::string first_line(const char* text) {
  std::string s = text ? text : "";
  if (auto end = s.find('\n'); end != std::string::npos) s.resize(end);
  return s;
}

}  // namespace

std::string text_of_batch(const std::vector<KeyEvent>& batch) {
  std::string text;
  for (const KeyStep& step : key_steps(batch, [](char32_t c) { return kUnicodeKeysym | c; })) {
    if (!step.down) continue;
    if (step.keysym == kReturnKeysym) {
      text += '\n';
    } else if (step.keysym == kTabKeysym) {
      text += '\t';
    } else {
      text::append_utf8(text, static_cast<char32_t>(step.keysym & ~kUnicodeKeysym));
    }
  }
  return text;
}

Status WtypeKeyboard::send(const std::vector<KeyEvent>& batch) {
  const std::string text = text_of_batch(batch);
  if (text.empty()) return {};
  std::lock_guard lock(mu_);
  // "--": a text that starts with "-" is typed, not taken for an option.
  std::string program = program_;
  // A pause before the keys: the focused client may take the first key before the virtual
  // keyboard's keymap has reached it, and lose it.
  std::string pause_flag = "-s";
  std::string pause_ms = "50";
  std::string separator = "--";
  std::string argument = text;
  char* argv[] = {program.data(),   pause_flag.data(), pause_ms.data(),
                  separator.data(), argument.data(),   nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* e = nullptr;
  const gboolean ran =
      g_spawn_sync(nullptr, argv, nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_CLOEXEC_PIPES),
                   nullptr, nullptr, nullptr, &err, &status, &e);
  if (!ran) {
    std::string message = e ? e->message : "wtype could not be started";
    g_clear_error(&e);
    return error("wtype: " + message);
  }
  const std::string why = first_line(err);
  g_free(err);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    return error("wtype: " + (why.empty() ? std::string("it failed") : why));
  }
  return {};
}

// The X display's focus, on a connection of its own.
struct FocusRoutedKeyboard::FocusProbe {
  std::mutex mu;
  Display* display = nullptr;  // guarded by mu

  ~FocusProbe() {
    if (display) XCloseDisplay(display);
  }

  // True when an X11 window has the focus. With a native window focused the compositor
  // sets the X focus to none.
  bool x11_window_focused() {
    std::lock_guard lock(mu);
    if (!display) return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus != None && focus != PointerRoot;
  }
};

FocusRoutedKeyboard::FocusRoutedKeyboard(std::unique_ptr<Keyboard> x11,
                                         std::unique_ptr<Keyboard> wayland)
    : x11_(std::move(x11)), wayland_(std::move(wayland)), probe_(std::make_unique<FocusProbe>()) {
  if (x11_) probe_->display = XOpenDisplay(nullptr);
}

FocusRoutedKeyboard::~FocusRoutedKeyboard() = default;

Status FocusRoutedKeyboard::send(const std::vector<KeyEvent>& batch) {
  if (x11_ && probe_->x11_window_focused()) return x11_->send(batch);
  return wayland_->send(batch);
}

std::optional<std::string> find_wtype() {
  gchar* path = g_find_program_in_path("wtype");
  if (!path) return std::nullopt;
  std::string found = path;
  g_free(path);
  return found;
}

}  // namespace quorbel::platform
