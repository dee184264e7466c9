#include "platform/linux/appindicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.h"

namespace quorbel::platform::linux_desktop {

namespace {

constexpr const char* kTarget = "merlisk::desktop";
constexpr const char* kIndicatorId = "com.merlisk.app";
constexpr const char* kIconName = "quorbel-tray";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// How long a status notifier host may take to take the item before it is offered again,
// and how many items are offered at most. A host takes one within a fraction of a second,
// on a loaded machine too.
constexpr guint kRegisterSeconds = 5;
constexpr int kMaxOffers = 3;

// True when a StatusNotifier watcher owns its name on the session bus.
bool status_notifier_host_runs(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

// The runtime folder of the program: $XDG_RUNTIME_DIR/quorbel, else the user cache.
std::filesystem::path icon_folder() {
  std::filesystem::path base = g_get_user_runtime_dir();
  std::filesystem::path dir = base / "quorbel";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  return dir;
}

GdkPixbuf* icon_pixbuf(const Tray& tray) {
  if (tray.icon_width <= 0 || tray.icon_height <= 0 ||
      tray.icon.size() != static_cast<std::size_t>(tray.icon_width) *
                              static_cast<std::size_t>(tray.icon_height) * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(tray.icon.data(), tray.icon.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, tray.icon_width,
                                                tray.icon_height, tray.icon_width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

MouseButton button_of(const GdkEventButton& ev) {
  return ev.button == 3   ? MouseButton::Right
         : ev.button == 2 ? MouseButton::Middle
                          : MouseButton::Left;
}

}  // namespace

struct GtkTray::Parts {
  Tray tray;
  GtkWidget* menu = nullptr;    // the status icon's, and the first item's
  GdkPixbuf* pixbuf = nullptr;  // the icon for the system tray; null when the tray gave none
  std::string folder;           // where the status notifier host reads the icon
  // The session bus, held for the tray's life. The indicator library asks for the bus and
  // looks up the watcher's name at the same time, and builds its watcher proxy on the
  // connection it has when the name is found: when that is still being made (no one else
  // held the bus), the proxy gets none and the item is never registered. With the bus held
  // the library's request is answered without a connection to make, well before the name
  // lookup's round trip returns.
  GDBusConnection* bus = nullptr;
  guint watch = 0;
  AppIndicator* indicator = nullptr;
  bool registered = false;   // the host has taken `indicator`
  int offers = 0;            // items built so far
  guint register_check = 0;  // the time-out source waiting for the host to take the item
  // Items the host never took: the library keeps a reference of its own to such an item,
  // which stays on the bus unseen. And the menus of the items offered again.
  std::vector<AppIndicator*> abandoned;
  std::vector<GtkWidget*> extra_menus;
  GtkStatusIcon* status_icon = nullptr;

  guint critical_handler = 0;  // takes the indicator library's complaint off the output

  ~Parts() {
    if (critical_handler) g_log_remove_handler("GLib-GIO", critical_handler);
    if (watch) g_bus_unwatch_name(watch);
    if (register_check) g_source_remove(register_check);
    if (indicator) {
      // Its going away at quit is no news.
      g_signal_handlers_disconnect_by_data(indicator, this);
      g_object_unref(indicator);
    }
    for (AppIndicator* item : abandoned) g_object_unref(item);
    for (GtkWidget* extra : extra_menus) {
      gtk_widget_destroy(extra);
      g_object_unref(extra);
    }
    if (status_icon) g_object_unref(status_icon);
    if (menu) gtk_widget_destroy(menu);
    if (pixbuf) g_object_unref(pixbuf);
    if (bus) g_object_unref(bus);
  }

  GtkWidget* build_menu();
  void show_indicator();
  void offer_again();
  void show_status_icon();
};

GtkWidget* GtkTray::Parts::build_menu() {
  GtkWidget* built = gtk_menu_new();
  g_object_ref_sink(built);
  for (const TrayItem& item : tray.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    g_object_set_data_full(G_OBJECT(entry), "quorbel-item", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                       auto* parts = static_cast<Parts*>(data);
                       const char* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(entry), "quorbel-item"));
                       if (parts->tray.on_menu && id) parts->tray.on_menu(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(built), entry);
  }
  gtk_widget_show_all(built);
  return built;
}

void GtkTray::Parts::show_indicator() {
  ++offers;
  // An item offered again needs an id of its own: the one the host never took still holds
  // the first id's object on the bus.
  const std::string id = offers == 1 ? kIndicatorId : kIndicatorId + ("-" + std::to_string(offers));
  GtkWidget* item_menu = menu;
  if (offers > 1) extra_menus.push_back(item_menu = build_menu());
  indicator = app_indicator_new_with_path(
      id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  app_indicator_set_title(indicator, "Quorbel");
  app_indicator_set_menu(indicator, GTK_MENU(item_menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  registered = false;
  // Whether the host took the item shows only here.
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator* from, gboolean connected, gpointer data) {
                     auto* parts = static_cast<Parts*>(data);
                     if (from != parts->indicator) return;
                     parts->registered = connected;
                     if (connected) {
                       log::info(kTarget, "tray item registered with the status notifier host");
                     } else {
                       log::warn(kTarget, "tray item not registered with a status notifier host");
                     }
                   }),
                   this);
  log::info(kTarget, "tray icon shown as a status notifier item");
  // The indicator library looks the host up and fetches the session bus at once, and
  // builds its link to the host on the bus it has when the host is found. When GLib's
  // worker threads are slow to hand it the bus (a busy machine, their pool full), the host
  // is found first, the link is never built and the item never registered, with no retry
  // and no signal. Such an item is replaced by a new one, whose bus is then at hand.
  if (offers < kMaxOffers) {
    register_check = g_timeout_add_seconds(
        kRegisterSeconds,
        +[](gpointer data) -> gboolean {
          auto* parts = static_cast<Parts*>(data);
          parts->register_check = 0;
          if (!parts->registered) parts->offer_again();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void GtkTray::Parts::offer_again() {
  log::warn(kTarget, "the status notifier host has not taken the tray item; offering it again",
            {{"waited_s", std::to_string(kRegisterSeconds)}});
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_signal_handlers_disconnect_by_data(indicator, this);
  abandoned.push_back(indicator);
  indicator = nullptr;
  show_indicator();
}

void GtkTray::Parts::show_status_icon() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
  gtk_status_icon_set_title(status_icon, "Quorbel");
  gtk_status_icon_set_visible(status_icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // One handler for both signals: a release carries no click kind.
  auto on_button = +[](GtkStatusIcon*, GdkEventButton* ev, gpointer data) -> gboolean {
    auto* parts = static_cast<Parts*>(data);
    TrayIconEvent event;
    if (ev->type == GDK_BUTTON_RELEASE) {
      event.state = ButtonState::Up;
    } else {
      event.kind = ev->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick
                                                 : TrayIconEvent::Kind::Click;
      event.state = ButtonState::Down;
    }
    event.button = button_of(*ev);
    if (parts->tray.on_icon) parts->tray.on_icon(event);
    return FALSE;
  };
  g_signal_connect(status_icon, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(status_icon, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(status_icon, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                     auto* parts = static_cast<Parts*>(data);
                     gtk_menu_popup_at_pointer(GTK_MENU(parts->menu), nullptr);
                   }),
                   this);
  log::info(kTarget, "no status notifier host: tray icon shown in the system tray");
}

Result<std::unique_ptr<GtkTray>> GtkTray::create(Tray tray) {
  auto parts = std::make_unique<Parts>();
  parts->tray = std::move(tray);
  Parts* p = parts.get();
  // The indicator library's failure to link to the host (below) shows only as GLib's
  // critical on standard error; it becomes a line of the program's log, and the item is
  // offered again as for any item the host has not taken. Every other message of GIO goes
  // out as before. (GLib may call this on any thread.)
  p->critical_handler = g_log_set_handler(
      "GLib-GIO", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL),
      +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        const std::string_view text = message ? message : "";
        if (text.find("g_dbus_proxy_new") != std::string_view::npos &&
            text.find("G_IS_DBUS_CONNECTION") != std::string_view::npos) {
          log::warn(kTarget, "the indicator library found the status notifier host before its bus");
          return;
        }
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);

  p->menu = p->build_menu();

  p->pixbuf = icon_pixbuf(p->tray);
  const std::filesystem::path folder = icon_folder();
  p->folder = folder.string();
  if (p->pixbuf) {
    const std::string file = (folder / (std::string(kIconName) + ".png")).string();
    GError* e = nullptr;
    if (!gdk_pixbuf_save(p->pixbuf, file.c_str(), "png", &e, nullptr)) {
      log::warn(kTarget, "tray icon not written", {{"error", e ? e->message : ""}});
      g_clear_error(&e);
    }
  }

  GError* e = nullptr;
  p->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!p->bus) {
    log::warn(kTarget, "no session bus", {{"error", e ? e->message : ""}});
    g_clear_error(&e);
    p->show_status_icon();
    return std::unique_ptr<GtkTray>(new GtkTray(std::move(parts)));
  }
  if (status_notifier_host_runs(p->bus)) {
    p->show_indicator();
  } else {
    p->show_status_icon();
  }
  // A StatusNotifier host that starts later (a panel that comes up after the program at
  // login, or one whose answer above came too late) still gets the item, in place of the
  // system tray's icon. One that goes away later is the indicator library's to follow.
  p->watch = g_bus_watch_name_on_connection(
      p->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* parts = static_cast<Parts*>(data);
        if (parts->indicator) return;
        parts->show_indicator();
        g_clear_object(&parts->status_icon);
      },
      nullptr, p, nullptr);
  return std::unique_ptr<GtkTray>(new GtkTray(std::move(parts)));
}

GtkTray::GtkTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

GtkTray::~GtkTray() = default;

}  // namespace quorbel::platform::linux_desktop
