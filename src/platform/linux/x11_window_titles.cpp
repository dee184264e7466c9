#include "platform/linux/x11_window_titles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status  // Xlib's macro; ours is quorbel::Status

#include <algorithm>
#include <cstring>
#include <optional>
#include <ranges>
#include <unordered_map>

#include "platform/linux/x11_error_trap.h"
#include "support/text.h"

namespace quorbel::platform {
namespace {

// How deep below a top-level frame the walk looks for the client window.
constexpr int kClientSearchDepth = 3;

struct Atoms {
  Atom net_supporting_wm_check, net_client_list_stacking, net_current_desktop, net_wm_name,
      net_wm_state, net_wm_state_hidden, utf8_string, wm_state;
  explicit Atoms(Display* d)
      : net_supporting_wm_check(XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False)),
        net_client_list_stacking(XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False)),
        net_current_desktop(XInternAtom(d, "_NET_CURRENT_DESKTOP", False)),
        net_wm_name(XInternAtom(d, "_NET_WM_NAME", False)),
        net_wm_state(XInternAtom(d, "_NET_WM_STATE", False)),
        net_wm_state_hidden(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False)),
        utf8_string(XInternAtom(d, "UTF8_STRING", False)),
        wm_state(XInternAtom(d, "WM_STATE", False)) {}
};

// A property's raw items, none when the window lacks it (or has vanished).
struct Property {
  Atom type = 0;
  int format = 0;
  std::vector<unsigned char> bytes;
  unsigned long items = 0;
};

std::optional<Property> get_property(Display* d, Window w, Atom name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual, &format, &items, &after,
                         &data) != Success ||
      actual == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p{actual, format, {}, items};
  // Xlib hands 32-bit items as longs.
  const std::size_t unit = format == 32 ? sizeof(long) : format / 8;
  if (data) p.bytes.assign(data, data + items * unit);
  if (data) XFree(data);
  return p;
}

std::vector<Window> windows_of(const Property& p) {
  std::vector<Window> out(p.items);
  for (unsigned long i = 0; i < p.items; ++i) {
    long v;
    std::memcpy(&v, p.bytes.data() + i * sizeof(long), sizeof(long));
    out[i] = static_cast<Window>(v);
  }
  return out;
}

std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (unsigned char c : bytes) text::append_utf8(out, c);
  return out;
}

std::string title_of(Display* d, const Atoms& a, Window w) {
  if (auto p = get_property(d, w, a.net_wm_name, a.utf8_string); p && !p->bytes.empty()) {
    return text::repair_utf8(std::string(p->bytes.begin(), p->bytes.end()));
  }
  XTextProperty tp{};
  if (!XGetWMName(d, w, &tp) || !tp.value) return {};
  std::string out;
  if (tp.encoding == XA_STRING) {
    out = latin1_to_utf8(std::vector<unsigned char>(tp.value, tp.value + tp.nitems));
  } else if (tp.encoding == a.utf8_string) {
    out.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
  } else {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && list) {
      for (int i = 0; i < count; ++i) out += list[i];
      XFreeStringList(list);
    }
  }
  XFree(tp.value);
  return text::repair_utf8(out);
}

bool visible(Display* d, const Atoms& a, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return false;
  if (auto st = get_property(d, w, a.net_wm_state, XA_ATOM)) {
    for (Window s : windows_of(*st)) {
      if (s == a.net_wm_state_hidden) return false;
    }
  }
  return true;
}

// The client window at or below a top-level window, 0 when there is none.
Window client_below(Display* d, const Atoms& a, Window w, int depth) {
  if (get_property(d, w, a.wm_state, AnyPropertyType)) return w;
  if (depth == 0) return 0;
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root_return, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = n; i-- > 0 && !found;) found = client_below(d, a, children[i], depth - 1);
  if (children) XFree(children);
  return found;
}

bool has_ewmh_manager(Display* d, const Atoms& a, Window root) {
  auto check = get_property(d, root, a.net_supporting_wm_check, XA_WINDOW);
  if (!check || check->items != 1) return false;
  const Window wm = windows_of(*check)[0];
  auto own = get_property(d, wm, a.net_supporting_wm_check, XA_WINDOW);
  return own && own->items == 1 && windows_of(*own)[0] == wm;
}

// Clients bottom to top.
std::vector<Window> stacked_clients(Display* d, const Atoms& a) {
  const Window root = DefaultRootWindow(d);
  if (has_ewmh_manager(d, a, root)) {
    if (auto list = get_property(d, root, a.net_client_list_stacking, XA_WINDOW)) {
      return windows_of(*list);
    }
  }
  std::vector<Window> clients;
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root_return, &parent, &children, &n)) return clients;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (Window c = client_below(d, a, children[i], kClientSearchDepth)) clients.push_back(c);
  }
  if (children) XFree(children);
  return clients;
}

// What is known of one client while its changes are followed.
struct Client {
  bool fresh = false;  // what follows was read after the last change notice
  bool visible = false;
  std::string title;
};

}  // namespace

// Under a window manager that keeps the stacking list, the answers are kept and only what
// changed is asked again: the server's notices of changes to the root window (the list,
// the current desktop, the manager itself) and to each client (title, state, mapping)
// wait in the connection until the next call, so an unchanged desktop costs no round
// trip at all. Of the root's properties only those three matter: the others (the active
// window above all, which every change of focus sets) change no title and no visibility.
struct X11WindowTitles::Follow {
  explicit Follow(Display* d) : atoms(d) {}

  Atoms atoms;
  bool following = false;        // the root's notices are asked for and the list is known
  bool list_changed = false;     // the stacking list changed since it was read
  std::vector<Window> stacking;  // bottom to top
  std::unordered_map<Window, Client> clients;

  void take_notices(Display* d) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      const Window root = DefaultRootWindow(d);
      Window w = 0;
      switch (ev.type) {
        case PropertyNotify: w = ev.xproperty.window; break;
        case MapNotify: w = ev.xmap.window; break;
        case UnmapNotify: w = ev.xunmap.window; break;
        case DestroyNotify: w = ev.xdestroywindow.window; break;
        default: continue;  // keymap notices reach every client
      }
      if (w == root) {
        const Atom changed = ev.xproperty.atom;
        if (changed == atoms.net_client_list_stacking) {
          list_changed = true;
        } else if (changed == atoms.net_current_desktop ||
                   changed == atoms.net_supporting_wm_check) {
          // Another desktop shows other windows without a notice to any of them; another
          // manager may keep no list at all.
          following = false;
        }
      } else if (auto it = clients.find(w); it != clients.end()) {
        it->second.fresh = false;
      }
    }
  }

  // Reads the list anew and asks for the notices of every client before reading it, so
  // no change falls between a read and its notice; false without such a manager.
  bool refresh_list(Display* d) {
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, PropertyChangeMask);
    if (!has_ewmh_manager(d, atoms, root)) {
      XSelectInput(d, root, NoEventMask);
      clients.clear();
      return false;
    }
    auto list = get_property(d, root, atoms.net_client_list_stacking, XA_WINDOW);
    stacking = list ? windows_of(*list) : std::vector<Window>{};
    std::unordered_map<Window, Client> kept;
    for (Window w : stacking) {
      if (clients.find(w) == clients.end()) {
        XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
      }
      kept.emplace(w, Client{});  // all read again: the root's change may touch any
    }
    clients = std::move(kept);
    following = true;
    list_changed = false;
    return true;
  }

  // Windows came or went: the list is read again (one round trip) and only the new ones
  // are asked about; the others' own notices still say what changed of them.
  void reread_list(Display* d) {
    const Window root = DefaultRootWindow(d);
    auto list = get_property(d, root, atoms.net_client_list_stacking, XA_WINDOW);
    stacking = list ? windows_of(*list) : std::vector<Window>{};
    std::unordered_map<Window, Client> kept;
    for (Window w : stacking) {
      if (auto old = clients.find(w); old != clients.end()) {
        kept.emplace(w, std::move(old->second));
      } else {
        XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
        kept.emplace(w, Client{});
      }
    }
    clients = std::move(kept);
    list_changed = false;
  }

  std::vector<std::string> titles(Display* d) {
    std::vector<std::string> out;
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
      Client& c = clients[*it];
      if (!c.fresh) {
        c.visible = visible(d, atoms, *it);
        c.title = c.visible ? title_of(d, atoms, *it) : std::string();
        c.fresh = true;
      }
      if (c.visible && !c.title.empty()) out.push_back(c.title);
    }
    return out;
  }
};

X11WindowTitles::X11WindowTitles(Display* display) : dpy_(display) {}

X11WindowTitles::~X11WindowTitles() {
  untrap_x11_errors(dpy_);
  XCloseDisplay(dpy_);
}

Result<std::vector<std::string>> X11WindowTitles::visible_titles() {
  std::lock_guard lock(mu_);
  if (!follow_) follow_ = std::make_unique<Follow>(dpy_);
  Follow& f = *follow_;
  f.take_notices(dpy_);
  std::vector<std::string> titles;
  // A window may vanish between the list and a question about it: its errors are trapped
  // and it is simply left out.
  if (f.following && f.list_changed) f.reread_list(dpy_);
  if (f.following || f.refresh_list(dpy_)) {
    titles = f.titles(dpy_);
  } else {
    const std::vector<Window> clients = stacked_clients(dpy_, f.atoms);
    for (Window w : clients | std::views::reverse) {
      if (!visible(dpy_, f.atoms, w)) continue;
      std::string title = title_of(dpy_, f.atoms, w);
      if (!title.empty()) titles.push_back(std::move(title));
    }
  }
  // Taking the errors costs a round trip; when every request sent has been answered (none
  // at all on an unchanged desktop) none can be outstanding.
  if (NextRequest(dpy_) - 1 != LastKnownRequestProcessed(dpy_)) (void)take_x11_error(dpy_);
  return titles;
}

Result<std::unique_ptr<X11WindowTitles>> create_x11_window_titles() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return error("window titles: cannot open the X display");
  install_x11_error_handler();
  trap_x11_errors(d);
  return std::make_unique<X11WindowTitles>(d);
}

}  // namespace quorbel::platform
