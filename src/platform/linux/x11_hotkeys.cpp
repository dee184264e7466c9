/*
 * Turns key events from passive X11 grabs into hotkey presses and releases. Registration grabs a
 * key on the root window and records it by keycode; next_event reads the connection, runs the raw
 * events through that record and hands out the results one at a time from a queue. A mutex guards
 * the connection and the shared state but is released while next_event waits in poll, so a byte is
 * written to a pipe to make it look again after a registration change or a shutdown.
 */
#include "platform/linux/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#undef Status  // Xlib's macro; ours is quorbel::Status

#include <fmt/format.h>

#include <array>
#include <deque>
#include <mutex>
#include <string>

#include "platform/hotkey_bindings.h"
#include "platform/linux/x11_error_trap.h"

namespace quorbel::platform {

// Letters come in as upper case and leave as the unshifted keysym: 'C' is 0x43, two past 'A', so
// it gives XK_a + 2, which is XK_c; likewise 0x74 gives XK_F5. The 0 for other codes lets
// register_hotkey refuse them before it asks the server.
std::uint32_t hotkey_keysym(std::uint32_t key_code) {
  if (key_code >= 'A' && key_code <= 'Z') return XK_a + (key_code - 'A');
  if (key_code >= '0' && key_code <= '9') return XK_0 + (key_code - '0');
  if (key_code >= 0x70 && key_code <= 0x7B) return XK_F1 + (key_code - 0x70);
  switch (key_code) {
    case 0x20: return XK_space;
    case 0x0D: return XK_Return;
    case 0x09: return XK_Tab;
    case 0x13: return XK_Pause;
    case 0x91: return XK_Scroll_Lock;
    case 0x24: return XK_Home;
    case 0x23: return XK_End;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0xC0: return XK_grave;
    case 0xDC: return XK_backslash;
    case 0xDB: return XK_bracketleft;
    case 0xDD: return XK_bracketright;
    case 0xBC: return XK_comma;
    case 0xBB: return XK_equal;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xDE: return XK_apostrophe;
    case 0xBA: return XK_semicolon;
    case 0xBF: return XK_slash;
    default: return 0;
  }
}

namespace {

unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned m = 0;
  if (modifiers & kShift) m |= ShiftMask;
  if (modifiers & kControl) m |= ControlMask;
  if (modifiers & kAlt) m |= Mod1Mask;
  if (modifiers & kSuper) m |= Mod4Mask;
  return m;
}

// The Modifier bits of a key event's state; lock keys and mouse buttons count for nothing.
std::uint32_t combo_modifiers(unsigned state) {
  std::uint32_t m = 0;
  if (state & ShiftMask) m |= kShift;
  if (state & ControlMask) m |= kControl;
  if (state & Mod1Mask) m |= kAlt;
  if (state & Mod4Mask) m |= kSuper;
  return m;
}

// The modifier bit Num Lock sets on this server (usually Mod2), 0 when it sets none.
unsigned num_lock_mask(Display* dpy) {
  unsigned mask = 0;
  KeyCode num_lock = XKeysymToKeycode(dpy, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  // The map is eight rows of max_keypermod keycodes: with 4 per row, a match in slot 17 is in row
  // 4, so the mask is 1 << 4, or Mod2Mask. Empty slots hold 0, so without a Num Lock key the
  // search must be skipped or it would match them.
  for (int mod = 0; mod < 8 && num_lock != 0; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

struct X11Hotkeys::State {
  Display* dpy = nullptr;
  Window root = 0;
  int wake_read = -1;
  int wake_write = -1;
  bool detectable_repeat = false;
  std::array<unsigned, 4> lock_variants{};
  std::size_t variant_count = 0;

  // Xlib use of `dpy` and everything below is guarded by mu; next_event waits for the
  // socket without it, so the main thread can register meanwhile.
  std::mutex mu;
  HotkeyBindings grabs;  // keyed by X keycode
  std::deque<HotkeyEvent> pending;
  bool shut = false;

  // The pipe does not block, and a write that fails because it is full loses nothing: the bytes
  // already there make poll return.
  void wake() const {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_write, &b, 1);
  }

  // The server matches a grab's modifiers exactly, so each lock state needs its own grab: Ctrl
  // with Num Lock on Mod2 is grabbed as 4, 6, 20 and 22. The requests are only issued here; a
  // refusal shows when the caller takes the error.
  void grab(const HotkeyBindings::Binding& g) {
    const unsigned modifiers = x_modifiers(g.combo.modifiers);
    for (std::size_t i = 0; i < variant_count; ++i) {
      XGrabKey(dpy, static_cast<int>(g.key), modifiers | lock_variants[i], root, False,
               GrabModeAsync, GrabModeAsync);
    }
  }

  void ungrab(const HotkeyBindings::Binding& g) {
    const unsigned modifiers = x_modifiers(g.combo.modifiers);
    for (std::size_t i = 0; i < variant_count; ++i) {
      XUngrabKey(dpy, static_cast<int>(g.key), modifiers | lock_variants[i], root);
    }
  }

  // Without detectable auto-repeat a held key arrives as release + press with one time
  // stamp; the pair is dropped.
  bool is_repeat_release(const XKeyEvent& release) {
    if (detectable_repeat || XEventsQueued(dpy, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(dpy, &next);
    if (next.type == KeyPress && next.xkey.keycode == release.keycode &&
        next.xkey.time == release.time) {
      XNextEvent(dpy, &next);
      return true;
    }
    return false;
  }

  void handle(XEvent& ev) {
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      return;
    }
    if (ev.type == KeyPress) {
      if (auto pressed = grabs.press(ev.xkey.keycode, combo_modifiers(ev.xkey.state)))
        pending.push_back(*pressed);
    } else if (ev.type == KeyRelease) {
      if (is_repeat_release(ev.xkey)) return;
      // A release ends the hotkey whatever modifiers are still down: push-to-talk must end
      // even when a modifier was let go first.
      for (const HotkeyEvent& released : grabs.release_key(ev.xkey.keycode))
        pending.push_back(released);
    }
  }
};

X11Hotkeys::X11Hotkeys(std::unique_ptr<State> state) : s_(std::move(state)) {}

// next_event must have returned by now, since it waits on these descriptors without the mutex. The
// grabs are given up while the connection is still open.
X11Hotkeys::~X11Hotkeys() {
  {
    std::lock_guard lock(s_->mu);
    for (const auto& [_, g] : s_->grabs.all()) s_->ungrab(g);
    untrap_x11_errors(s_->dpy);
    XCloseDisplay(s_->dpy);
  }
  ::close(s_->wake_read);
  ::close(s_->wake_write);
}

Status X11Hotkeys::register_hotkey(std::uint32_t id, HotkeyCombo combo) {
  std::lock_guard lock(s_->mu);
  if (s_->shut) return error("the hotkey service has shut down");
  if (Status free = s_->grabs.check_free(id, combo); !free) return free;
  const std::uint32_t keysym = hotkey_keysym(combo.key_code);
  if (keysym == 0) return not_a_hotkey_key(combo.key_code);
  const KeyCode keycode = XKeysymToKeycode(s_->dpy, keysym);
  if (keycode == 0) return error("the hotkey's key is not on this keyboard");

  const HotkeyBindings::Binding g{combo, keycode};
  // Older errors are taken and dropped before the grab, so the code read after it belongs to this
  // grab alone.
  install_x11_error_handler();
  (void)take_x11_error(s_->dpy);
  s_->grab(g);
  const int code = take_x11_error(s_->dpy);
  if (code != 0) {
    // Some lock variants may have been granted before the refusal: give them back.
    s_->ungrab(g);
    (void)take_x11_error(s_->dpy);
    s_->wake();
    if (code == BadAccess) return error("the hotkey is already taken by another program");
    return error(fmt::format("the X server refused the hotkey grab (error {})", code));
  }
  // Recorded only once granted; the lock, held since before the grab, keeps next_event from
  // handling a press of the new key before its binding exists.
  s_->grabs.add(id, g);
  // XSync may have queued events that the socket no longer shows to next_event.
  s_->wake();
  return {};
}

Status X11Hotkeys::unregister_hotkey(std::uint32_t id) {
  std::lock_guard lock(s_->mu);
  auto it = s_->grabs.all().find(id);
  if (it == s_->grabs.all().end()) return error("hotkey not registered");
  // The ungrab needs the binding's keycode and modifiers, so it runs while the entry still exists.
  s_->ungrab(it->second);
  (void)take_x11_error(s_->dpy);
  (void)s_->grabs.remove(id);
  s_->wake();
  return {};
}

Result<HotkeyEvent> X11Hotkeys::next_event() {
  const int xfd = ConnectionNumber(s_->dpy);
  for (;;) {
    {
      std::lock_guard lock(s_->mu);
      if (s_->shut) return error("hotkey service closed");
      // Stops at the first event that yields a hotkey; the rest stay in Xlib's queue for the next
      // call, which looks there before it polls.
      while (s_->pending.empty() && XPending(s_->dpy) > 0) {
        XEvent ev;
        XNextEvent(s_->dpy, &ev);
        s_->handle(ev);
      }
      if (!s_->pending.empty()) {
        HotkeyEvent e = s_->pending.front();
        s_->pending.pop_front();
        return e;
      }
    }
    // A wake written between the unlock and this poll stays in the pipe, so it is not missed.
    pollfd fds[2] = {{xfd, POLLIN, 0}, {s_->wake_read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (::read(s_->wake_read, buf, sizeof buf) > 0) {
      }
    }
    bool lost = fds[0].revents & (POLLERR | POLLHUP | POLLNVAL);
    if (!lost && (fds[0].revents & POLLIN)) {
      // Xlib ends the process when it reads from a closed connection; look first.
      char b;
      // 0 means the other end has closed; -1 means there is no data, as when a registration on the
      // main thread has already read it, and is not a loss. The peeked byte stays in the socket
      // for Xlib.
      lost = ::recv(xfd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    if (lost) {
      std::lock_guard lock(s_->mu);
      s_->shut = true;
      return error("hotkey service closed: the connection to the display was lost");
    }
  }
}

void X11Hotkeys::shut_down() {
  std::lock_guard lock(s_->mu);
  s_->shut = true;
  s_->wake();
}

Result<std::shared_ptr<Hotkeys>> create_x11_hotkeys() {
  auto s = std::make_unique<X11Hotkeys::State>();
  s->dpy = XOpenDisplay(nullptr);
  if (!s->dpy) return error("global hotkeys: cannot open the X display");
  int fds[2];
  // State has no destructor to close the display, so a failure before X11Hotkeys takes over must
  // do it by hand.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    XCloseDisplay(s->dpy);
    return error("global hotkeys: cannot create the wake-up pipe");
  }
  s->wake_read = fds[0];
  s->wake_write = fds[1];
  s->root = DefaultRootWindow(s->dpy);
  Bool supported = False;
  s->detectable_repeat = XkbSetDetectableAutoRepeat(s->dpy, True, &supported) && supported;
  const unsigned num = num_lock_mask(s->dpy);
  s->lock_variants = {0u, static_cast<unsigned>(LockMask), num, LockMask | num};
  // Without a Num Lock bit the last two masks would repeat the first two, so they are left out.
  s->variant_count = num ? 4 : 2;
  trap_x11_errors(s->dpy);
  return std::shared_ptr<Hotkeys>(std::make_shared<X11Hotkeys>(std::move(s)));
}

}  // namespace quorbel::platform
