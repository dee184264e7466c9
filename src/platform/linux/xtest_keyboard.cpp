#include "platform/linux/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro; ours is quorbel::Status

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/linux/key_steps.h"
#include "platform/linux/x11_error_trap.h"
#include "support/log.h"
#include "support/thread_name.h"

namespace quorbel::platform {
namespace {

constexpr const char* kTarget = "merlisk::desktop";

using SteadyTime = std::chrono::steady_clock::time_point;

// How long a binding outlives the last batch: the focused client reads its keys (and the
// keymap it needs for them) after they were sent, so undoing at once could lose the last ones.
constexpr std::chrono::milliseconds kRestoreDelay{300};
// How long to wait for the focused client to answer a ping before rebinding anyway, and
// the pause used instead for a client that does not answer pings.
constexpr std::chrono::milliseconds kPingLimit{2000};
constexpr std::chrono::milliseconds kRebindPause{100};

KeySym keysym_of(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000 | cp;
}

struct KeyPlace {
  KeyCode code = 0;
  bool shift = false;
};

}  // namespace

struct XTestKeyboard::State {
  Display* dpy = nullptr;
  KeyCode shift_code = 0;
  int min_code = 8;
  int max_code = 255;

  std::mutex mu;  // guards everything below and every use of dpy
  std::condition_variable_any restore_cv;
  std::optional<SteadyTime> restore_due;
  std::vector<KeyCode> spare;                 // codes the keymap leaves empty
  std::list<KeyCode> lru;                     // spare codes, least recently used first
  std::unordered_map<KeyCode, KeySym> bound;  // spare code -> what it types now
  std::unordered_map<KeySym, KeyCode> bound_by_sym;
  std::set<KeyCode> changed;  // bindings not yet sent
  std::jthread restorer;

  // The keymap's own keys (levels 1 and 2 of the first group, unshifted preferred), leaving
  // out our bindings. A spare code the keymap now uses (a layout was loaded since) stops
  // being spare, and a binding the keymap no longer holds is forgotten, never undone.
  std::unordered_map<KeySym, KeyPlace> keymap_places() {
    std::unordered_map<KeySym, KeyPlace> places;
    int per = 0;
    const int count = max_code - min_code + 1;
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), count, &per);
    if (!syms) return places;
    auto at = [&](KeyCode code, int level) {
      return level < per ? syms[(code - min_code) * per + level] : NoSymbol;
    };
    for (auto it = spare.begin(); it != spare.end();) {
      const KeyCode code = *it;
      auto b = bound.find(code);
      const bool ours = b != bound.end() && at(code, 0) == b->second;
      const bool empty = at(code, 0) == NoSymbol && at(code, 1) == NoSymbol;
      if (b != bound.end() && !ours) {
        bound_by_sym.erase(b->second);
        bound.erase(b);
      }
      if (!ours && !empty) {
        lru.remove(code);
        changed.erase(code);
        it = spare.erase(it);
      } else {
        ++it;
      }
    }
    for (int i = 0; i < count; ++i) {
      const auto code = static_cast<KeyCode>(min_code + i);
      if (bound.count(code)) continue;
      for (int level = 0; level < 2; ++level) {
        const KeySym s = at(code, level);
        if (s == NoSymbol) continue;
        auto [place, added] = places.try_emplace(s, KeyPlace{code, level == 1});
        if (!added && place->second.shift && level == 0) place->second = KeyPlace{code, false};
      }
    }
    XFree(syms);
    return places;
  }

  // Records a binding; write_bindings sends it. Every client rereads the keymap on each
  // change, so the changes of a run go out together, one request per range of codes.
  void bind(KeyCode code, KeySym sym) {
    if (auto old = bound.find(code); old != bound.end()) bound_by_sym.erase(old->second);
    bound[code] = sym;
    bound_by_sym[sym] = code;
    changed.insert(code);
    lru.remove(code);
    lru.push_back(code);
  }

  void write_bindings() {
    auto it = changed.begin();
    while (it != changed.end()) {
      const KeyCode first = *it;
      std::vector<KeySym> syms;
      KeyCode next = first;
      for (; it != changed.end() && *it == next; ++it, ++next) {
        auto b = bound.find(*it);
        const KeySym sym = b == bound.end() ? NoSymbol : b->second;
        syms.push_back(sym);
        syms.push_back(sym);
      }
      XChangeKeyboardMapping(dpy, first, 2, syms.data(), static_cast<int>(syms.size() / 2));
    }
    changed.clear();
    XSync(dpy, False);
  }

  void restore() {
    if (bound.empty()) return;
    for (const auto& [code, _] : bound) changed.insert(code);
    bound.clear();
    bound_by_sym.clear();
    write_bindings();
  }

  Atom net_active_window = 0;
  Atom wm_protocols = 0;
  Atom net_wm_ping = 0;
  long ping_stamp = 0;

  // The client window the window manager says is active, 0 when unknown.
  Window active_client() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), net_active_window, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
      w = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    return w;
  }

  // Whether `w` speaks the window manager's protocols (nullopt when it does not), and
  // among them answers pings.
  std::optional<bool> answers_pings(Window w) {
    Atom* protocols = nullptr;
    int n = 0;
    if (!XGetWMProtocols(dpy, w, &protocols, &n)) return std::nullopt;
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || protocols[i] == net_wm_ping;
    if (protocols) XFree(protocols);
    return found;
  }

  struct Client {
    Window window = 0;   // 0 when unknown
    bool pings = false;  // it answers pings
  };

  // The client window the keys go to: the server sends them to the input focus, so the
  // top-level window holding it (the first one up from it that speaks the window
  // manager's protocols) is asked first. The window manager's active window is only a
  // fallback: it lags behind a window that took the focus itself, and may be unset then.
  Client focused_client() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const Window root = DefaultRootWindow(dpy);
    for (Window w = focus; w != None && w != PointerRoot && w != root;) {
      if (std::optional<bool> pings = answers_pings(w)) return {w, *pings};
      Window top = None, parent = None, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy, w, &top, &parent, &children, &count)) break;
      if (children) XFree(children);
      w = parent;
    }
    (void)take_x11_error(dpy);  // the focus may have gone while we looked
    const Window active = active_client();
    return {active, active != 0 && answers_pings(active).value_or(false)};
  }

  // Returns once the focused client has handled every key sent so far: it reads its events
  // in order and looks a key's character up when it reads the key, so its answer to a ping
  // sent after the keys means their codes may be rebound. A client that does not answer
  // pings gets a pause instead.
  void wait_for_focused_client() {
    XSync(dpy, False);
    const auto [w, pings] = focused_client();
    if (w == 0 || !pings || take_x11_error(dpy) != 0) {
      std::this_thread::sleep_for(kRebindPause);
      return;
    }
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = wm_protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(net_wm_ping);
    ev.xclient.data.l[1] = ++ping_stamp;
    ev.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
    const auto until = std::chrono::steady_clock::now() + kPingLimit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < until) {
      while (!answered && XPending(dpy) > 0) {
        XEvent in;
        XNextEvent(dpy, &in);
        answered = in.type == ClientMessage && in.xclient.message_type == wm_protocols &&
                   in.xclient.data.l[0] == static_cast<long>(net_wm_ping) &&
                   in.xclient.data.l[1] == ping_stamp;
      }
      if (!answered) {
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&p, 1, 5);
      }
    }
    XSelectInput(dpy, root, NoEventMask);
    XSync(dpy, False);
    discard_events();
    (void)take_x11_error(dpy);
  }

  // Every client is sent the keymap's change notices; this connection reads no others, and
  // Xlib would keep them queued for good.
  void discard_events() {
    while (XPending(dpy) > 0) {
      XEvent in;
      XNextEvent(dpy, &in);
    }
  }

  // True when another client holds a passive grab of the key with these modifiers: a grab
  // of our own is refused then. One round trip.
  bool grabbed(KeyCode code, unsigned modifiers) {
    const Window root = DefaultRootWindow(dpy);
    (void)take_x11_error(dpy);
    XGrabKey(dpy, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    const int e = take_x11_error(dpy);
    if (e == BadAccess) return true;
    if (e == 0) XUngrabKey(dpy, code, modifiers, root);
    return false;
  }

  void key(KeyCode code, bool down) {
    XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
  }

  void restore_loop(std::stop_token stop) {
    std::unique_lock lock(mu);
    while (!stop.stop_requested()) {
      if (!restore_due) {
        restore_cv.wait(lock, stop, [&] { return restore_due.has_value(); });
        continue;
      }
      const SteadyTime due = *restore_due;
      if (restore_cv.wait_until(lock, stop, due, [&] { return restore_due != due; })) continue;
      if (stop.stop_requested()) break;
      restore_due.reset();
      wait_for_focused_client();
      restore();
    }
  }
};

XTestKeyboard::XTestKeyboard(std::unique_ptr<State> state) : s_(std::move(state)) {
  s_->restorer = std::jthread([s = s_.get()](std::stop_token stop) {
    name_this_thread("key restorer");
    s->restore_loop(stop);
  });
}

XTestKeyboard::~XTestKeyboard() {
  s_->restorer.request_stop();
  s_->restorer.join();
  std::lock_guard lock(s_->mu);
  if (!s_->bound.empty()) s_->wait_for_focused_client();
  s_->restore();
  untrap_x11_errors(s_->dpy);
  XCloseDisplay(s_->dpy);
}

namespace {

// While a key that a client grabbed passively is held (the toggle hotkey's second tap,
// when the answer comes before the key is let go), the X server hands every key event to
// that client, so typed text would be lost. The wait ends once our own grab of the
// keyboard succeeds, and gives up after a second (a menu or a screen lock may hold it).
void wait_for_keyboard_grab_to_end(Display* dpy) {
  const Window root = DefaultRootWindow(dpy);
  for (int tries = 0; tries < 200; ++tries) {
    if (XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      XUngrabKeyboard(dpy, CurrentTime);
      XSync(dpy, False);
      return;
    }
    if (tries == 0) log::debug(kTarget, "typing waits: another client holds the keyboard");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Status XTestKeyboard::send(const std::vector<KeyEvent>& batch) {
  const std::vector<KeyStep> steps = key_steps(batch, keysym_of);
  std::lock_guard lock(s_->mu);
  s_->restore_due.reset();
  s_->restore_cv.notify_all();
  wait_for_keyboard_grab_to_end(s_->dpy);

  // Caps Lock would turn the text's letters (ours and the keymap's) to the other case: it
  // is unlocked while the batch is typed. Each key event carries the modifier state it was
  // made with, so locking it again right after the keys are sent changes none of them.
  XkbStateRec kb_state{};
  const bool caps_locked = XkbGetState(s_->dpy, XkbUseCoreKbd, &kb_state) == Success &&
                           (kb_state.locked_mods & LockMask);
  if (caps_locked) XkbLockModifiers(s_->dpy, XkbUseCoreKbd, LockMask, 0);
  struct Relock {
    Display* dpy;
    bool on;
    ~Relock() {
      if (!on) return;
      XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
      XSync(dpy, False);
    }
  } relock{s_->dpy, caps_locked};

  auto places = s_->keymap_places();
  // A key another program has grabbed (a hotkey such as Space) would go to that program,
  // not to the focused window: its characters are typed on a spare code instead.
  const unsigned other_mods = kb_state.locked_mods & ~static_cast<unsigned>(LockMask);
  std::set<KeySym> looked_at;
  for (const KeyStep& st : steps) {
    auto p = places.find(st.keysym);
    if (!st.down || p == places.end() || !looked_at.insert(st.keysym).second) continue;
    if (s_->grabbed(p->second.code, other_mods | (p->second.shift ? ShiftMask : 0))) {
      places.erase(p);
    }
  }

  // Runs of steps whose characters outside the keymap fit the spare codes together.
  std::size_t begin = 0;
  while (begin < steps.size()) {
    std::set<KeySym> needed;
    std::size_t end = begin;
    for (; end < steps.size(); ++end) {
      const KeySym sym = steps[end].keysym;
      if (places.count(sym) || needed.count(sym)) continue;
      if (needed.size() == s_->spare.size()) break;
      needed.insert(sym);
    }
    if (!needed.empty() && s_->spare.empty()) {
      return error("the keyboard map has no spare key to type a character it lacks");
    }
    // Bind what the run needs, taking codes whose character the run does not use.
    bool rebinding = false;
    for (KeySym sym : needed) {
      if (auto it = s_->bound_by_sym.find(sym); it != s_->bound_by_sym.end()) {
        s_->lru.remove(it->second);
        s_->lru.push_back(it->second);
        continue;
      }
      KeyCode code = 0;
      for (KeyCode c : s_->lru) {
        auto b = s_->bound.find(c);
        if (b == s_->bound.end() || !needed.count(b->second)) {
          code = c;
          break;
        }
      }
      if (!rebinding && s_->bound.count(code)) {
        // Keys typed with the code's old character may still be unread.
        s_->wait_for_focused_client();
        rebinding = true;
      }
      s_->bind(code, sym);
    }
    if (!s_->changed.empty()) s_->write_bindings();

    bool shifted = false;
    for (std::size_t i = begin; i < end; ++i) {
      const KeyStep& st = steps[i];
      KeyPlace place;
      if (auto p = places.find(st.keysym); p != places.end()) {
        place = p->second;
      } else {
        place.code = s_->bound_by_sym.at(st.keysym);
      }
      if (st.down && place.shift != shifted && s_->shift_code) {
        s_->key(s_->shift_code, place.shift);
        shifted = place.shift;
      }
      s_->key(place.code, st.down);
    }
    if (shifted) s_->key(s_->shift_code, false);
    XSync(s_->dpy, False);
    begin = end;
  }
  s_->discard_events();
  if (!s_->bound.empty()) {
    s_->restore_due = std::chrono::steady_clock::now() + kRestoreDelay;
    s_->restore_cv.notify_all();
  }
  return {};
}

Result<std::unique_ptr<XTestKeyboard>> create_xtest_keyboard() {
  auto s = std::make_unique<XTestKeyboard::State>();
  s->dpy = XOpenDisplay(nullptr);
  if (!s->dpy) return error("typing: cannot open the X display");
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(s->dpy, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(s->dpy);
    return error("typing: the X server lacks the XTest extension");
  }
  XDisplayKeycodes(s->dpy, &s->min_code, &s->max_code);
  s->shift_code = XKeysymToKeycode(s->dpy, XK_Shift_L);
  s->net_active_window = XInternAtom(s->dpy, "_NET_ACTIVE_WINDOW", False);
  s->wm_protocols = XInternAtom(s->dpy, "WM_PROTOCOLS", False);
  s->net_wm_ping = XInternAtom(s->dpy, "_NET_WM_PING", False);
  install_x11_error_handler();
  trap_x11_errors(s->dpy);
  int per = 0;
  const int count = s->max_code - s->min_code + 1;
  KeySym* syms = XGetKeyboardMapping(s->dpy, static_cast<KeyCode>(s->min_code), count, &per);
  if (syms) {
    for (int i = 0; i < count; ++i) {
      bool empty = true;
      for (int l = 0; l < per; ++l) empty = empty && syms[i * per + l] == NoSymbol;
      if (empty) s->spare.push_back(static_cast<KeyCode>(s->min_code + i));
    }
    XFree(syms);
  }
  s->lru.assign(s->spare.begin(), s->spare.end());
  return std::make_unique<XTestKeyboard>(std::move(s));
}

}  // namespace quorbel::platform
