#include "platform/linux/gtk_desktop.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/linux/appindicator_tray.h"
#include "platform/linux/webkit_page_host.h"
#include "platform/window_label.h"
#include "support/log.h"
#include "support/release_install.h"

namespace quorbel::platform::linux_desktop {

namespace {

constexpr const char* kTarget = "merlisk::desktop";
// A page whose web process keeps ending is not loaded again for ever.
constexpr std::size_t kEndsBeforeGivingUp = 3;
constexpr auto kEndsWindow = std::chrono::minutes(1);
constexpr const char* kViewStopped =
    "This view of Quorbel stopped working.\n\nClose this window and open it again from the "
    "Quorbel icon in the tray.";

double widget_scale(GtkWidget* widget) {
  const int s = gtk_widget_get_scale_factor(widget);
  return s > 0 ? s : 1;
}

}  // namespace

Result<std::unique_ptr<GtkDesktop>> GtkDesktop::create(Browser& browser) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return error("Quorbel needs a graphical session: DISPLAY is not set");
  // Window positions and global hotkeys need X11; under Wayland, XWayland provides it.
  gdk_set_allowed_backends("x11");
  // The web processes take this from the environment when they start. Their script heaps
  // are small, and with a marker thread per core each collection starts and wakes a
  // crowd of helper threads, which an idle window then pays for every few seconds; one
  // marker collects such heaps as fast. A value the user set is kept.
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr))
    return error("Quorbel needs a graphical session: cannot open the display " +
                 std::string(display));
  return std::unique_ptr<GtkDesktop>(new GtkDesktop(browser));
}

GtkDesktop::GtkDesktop(Browser& browser) : browser_(browser) {}

GtkDesktop::~GtkDesktop() = default;

void GtkDesktop::schedule_pump() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) {
        static_cast<GtkDesktop*>(self)->pump();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

Status GtkDesktop::post(std::function<void()> task) { return tasks_.post(std::move(task)); }

void GtkDesktop::request_exit(int code) { tasks_.request_exit(code); }

void GtkDesktop::pump() {
  if (auto code = tasks_.turn(on_event_)) {
    exit_code_ = *code;
    gtk_main_quit();
  }
}

int GtkDesktop::run(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  RunEvent ready{RunEvent::Kind::Ready, 0, false};
  if (on_event_) on_event_(ready);
  gtk_main();
  RunEvent exit{RunEvent::Kind::Exit, exit_code_, false};
  if (on_event_) on_event_(exit);
  return exit_code_;
}

void GtkDesktop::restart() {
  // The same program with the same arguments, as it was started.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program's path, not /proc/self/exe: after an update that path holds the new
  // program while this process still runs the old one.
  const std::string exe = release::running_executable().empty()
                              ? std::string("/proc/self/exe")
                              : release::running_executable().string();
  log::info(kTarget, "restarting", {{"program", exe}});
  ::execv(exe.c_str(), argv.data());
  log::error(kTarget, "restart failed", {{"errno", errno}});
  // A new install that cannot start gives way to the one it replaced.
  if (auto prefix = release::running_prefix(); prefix && release::revert_update(*prefix)) {
    ::execv(exe.c_str(), argv.data());
    log::error(kTarget, "restart failed", {{"errno", errno}});
  }
}

void GtkDesktop::set_web_view_host(WebViewHost* host) {
  std::lock_guard lock(mu_);
  host_ = host;
}

WebViewHost* GtkDesktop::host() const {
  std::lock_guard lock(mu_);
  return host_;
}

const GtkDesktop::Window* GtkDesktop::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

Status GtkDesktop::build_window(const WindowOptions& wanted) {
  if (Status free = check_label_free(wanted.label, windows_.count(wanted.label) > 0); !free)
    return free;
  // An overlay is a popup: left to the window manager, its map waits on the manager (openbox
  // held each map 0.3-0.5 s once the typing had changed the keyboard map). Window managers
  // stack such windows above the ones they keep.
  GtkWidget* window = gtk_window_new(wanted.overlay ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, wanted.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(wanted.width)),
                              static_cast<int>(std::lround(wanted.height)));
  gtk_window_set_resizable(w, wanted.resizable);
  gtk_window_set_decorated(w, wanted.decorations);
  gtk_window_set_keep_above(w, wanted.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, wanted.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, wanted.skip_taskbar);
  if (!wanted.focus) {
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
  }
  if (wanted.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (wanted.x && wanted.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*wanted.x)),
                    static_cast<int>(std::lround(*wanted.y)));
  } else {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }

  const std::string label = wanted.label;
  PageViewHooks hooks;
  hooks.label = label;
  hooks.host = [this] { return host(); };
  hooks.browser = &browser_;
  hooks.on_loaded = [this, label] { page_loaded(label); };
  hooks.on_ended = [this, label](std::string reason) { page_ended(label, reason); };
  hooks.deliver = [this, label](std::uint64_t callback, std::string message) {
    (void)deliver(label, callback, message);
  };
  // Each window's page runs in a web process of its own, which ends with its window: the
  // indicator, kept while the program runs, keeps only its own small page warm, and the
  // main window's memory goes when it closes.
  GtkWidget* view = make_page_view(std::move(hooks), wanted.page, wanted.transparent);
  gtk_container_add(GTK_CONTAINER(window), view);
  // A window that cannot be resized takes its content's size, not the default size.
  if (!wanted.resizable)
    gtk_widget_set_size_request(view, static_cast<int>(std::lround(wanted.width)),
                                static_cast<int>(std::lround(wanted.height)));

  using Closing = std::pair<GtkDesktop*, std::string>;
  auto on_destroy = +[](GtkWidget*, gpointer data) {
    auto* closing = static_cast<Closing*>(data);
    closing->first->forget_window(closing->second);
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_destroy), new Closing(this, label),
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, G_CONNECT_DEFAULT);
  windows_[label] = Window{window, view, PageLoad(), {}, false};
  if (WebViewHost* h = host()) h->page_opening(label);
  if (wanted.visible) {
    gtk_widget_show_all(window);
    log::debug(kTarget, "window shown", {{"label", label}, {"page", wanted.page}});
  } else {
    // The page loads and runs while the window waits to be shown.
    gtk_widget_show_all(view);
    gtk_widget_realize(window);
    log::debug(kTarget, "window built hidden", {{"label", label}, {"page", wanted.page}});
  }
  return {};
}

void GtkDesktop::forget_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  windows_.erase(it);
  if (WebViewHost* h = host()) h->page_closed(label);
  // As a desktop framework does when its last window goes away.
  if (windows_.empty()) request_exit(0);
}

bool GtkDesktop::window_exists(std::string_view label) const { return find(label) != nullptr; }

Status GtkDesktop::focus_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  gtk_window_present(GTK_WINDOW(win->window));
  return {};
}

Status GtkDesktop::close_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  gtk_widget_destroy(win->window);  // the destroy handler forgets it
  return {};
}

Status GtkDesktop::show_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  gtk_widget_show(win->window);
  return {};
}

Status GtkDesktop::hide_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  gtk_widget_hide(win->window);
  return {};
}

bool GtkDesktop::window_visible(std::string_view label) const {
  const Window* win = find(label);
  return win && gtk_widget_get_visible(win->window);
}

void GtkDesktop::page_ended(const std::string& label, const std::string& reason) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window& win = it->second;
  const auto now = std::chrono::steady_clock::now();
  while (!win.ends.empty() && now - win.ends.back() > kEndsWindow) win.ends.pop_back();
  win.ends.push_front(now);
  const bool give_up = win.ends.size() >= kEndsBeforeGivingUp;
  log::error(kTarget, "web view process ended",
             {{"reason", reason}, {"window", label}, {"reloading", !give_up}});
  // The old page's listeners and handles died with it.
  win.page.unloaded();
  WebViewHost* h = host();
  if (h) h->page_closed(label);
  if (!give_up) {
    if (h) h->page_opening(label);
    // The page loads again once the engine has returned to the loop from its signal.
    win.load_pending = true;
    if (!ended_pages_pending_) ended_pages_pending_ = post([this] { load_ended_pages(); }).ok();
    return;
  }
  log::error(kTarget, "web view stopped after repeated ends", {{"window", label}});
  // The view goes once its signal has returned (it is inside one now); a plain message
  // takes its place, and the window stays until the user closes it.
  (void)post([this, label] {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.view) return;
    Window& stopped = it->second;
    gtk_container_remove(GTK_CONTAINER(stopped.window), stopped.view);
    stopped.view = nullptr;
    GtkWidget* message = gtk_label_new(kViewStopped);
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_start(message, 24);
    gtk_widget_set_margin_end(message, 24);
    gtk_container_add(GTK_CONTAINER(stopped.window), message);
    gtk_widget_show(message);
  });
}

void GtkDesktop::load_ended_pages() {
  ended_pages_pending_ = false;
  for (auto& [label, win] : windows_) {
    if (std::exchange(win.load_pending, false) && win.view) reload_view(win.view);
  }
}

void GtkDesktop::when_page_loaded(std::string_view label, std::function<void()> callback) {
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.page.when_loaded(std::move(callback), tasks_);
}

void GtkDesktop::page_loaded(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  log::debug(kTarget, "page loaded", {{"label", label}});
  it->second.page.loaded();
}

Result<PhysicalPosition> GtkDesktop::outer_position(std::string_view label) const {
  const Window* win = find(label);
  if (!win) return error(std::string(kWindowNotFound));
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(win->window), &x, &y);
  const double s = widget_scale(win->window);
  return PhysicalPosition{static_cast<std::int32_t>(std::lround(x * s)),
                          static_cast<std::int32_t>(std::lround(y * s))};
}

Status GtkDesktop::set_position(std::string_view label, PhysicalPosition position) {
  const Window* win = find(label);
  if (!win) return error(std::string(kWindowNotFound));
  const double s = widget_scale(win->window);
  gtk_window_move(GTK_WINDOW(win->window), static_cast<int>(std::lround(position.x / s)),
                  static_cast<int>(std::lround(position.y / s)));
  return {};
}

Result<double> GtkDesktop::scale_factor(std::string_view label) const {
  const Window* win = find(label);
  if (!win) return error(std::string(kWindowNotFound));
  return widget_scale(win->window);
}

Result<std::optional<Monitor>> GtkDesktop::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::optional<Monitor>();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A plain X server may name no primary monitor: the first one is.
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>();
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return std::optional<Monitor>(
      Monitor{static_cast<std::uint32_t>(geometry.width * scale), static_cast<double>(scale)});
}

Status GtkDesktop::set_tray(Tray tray) {
  auto made = GtkTray::create(std::move(tray));
  if (!made) return made.error();
  tray_ = std::move(*made);
  return {};
}

Status GtkDesktop::broadcast(std::string_view event, std::string_view payload_json) {
  WebViewHost* h = host();
  return h ? h->broadcast(event, payload_json) : Status{};
}

Status GtkDesktop::deliver(std::string_view label, std::uint64_t callback,
                           std::string_view message_json) {
  return post([this, label = std::string(label), callback, message = std::string(message_json)] {
    if (const Window* win = find(label); win && win->view)
      deliver_to_view(win->view, callback, message);
  });
}

GtkWidget* GtkDesktop::toplevel(std::string_view label) const {
  const Window* win = find(label);
  return win ? win->window : nullptr;
}

}  // namespace quorbel::platform::linux_desktop
