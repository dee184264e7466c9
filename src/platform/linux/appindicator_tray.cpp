#include "platform/linux/appindicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>

#include "support/log.h"

namespace quorbel::platform::linux_desktop {

namespace {

constexpr const char* kTarget = "merlisk::desktop";
constexpr const char* kIndicatorId = "com.merlisk.app";
constexpr const char* kIconName = "quorbel-tray";

// True when a StatusNotifier watcher owns its name on the session bus.
bool status_notifier_host_runs() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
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
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;

  ~Parts() {
    if (indicator) g_object_unref(indicator);
    if (status_icon) g_object_unref(status_icon);
    if (menu) gtk_widget_destroy(menu);
  }
};

Result<std::unique_ptr<GtkTray>> GtkTray::create(Tray tray) {
  auto parts = std::make_unique<Parts>();
  parts->tray = std::move(tray);
  Parts* p = parts.get();

  p->menu = gtk_menu_new();
  g_object_ref_sink(p->menu);
  for (const TrayItem& item : p->tray.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    g_object_set_data_full(G_OBJECT(entry), "quorbel-item", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                       auto* parts = static_cast<Parts*>(data);
                       const char* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(entry), "quorbel-item"));
                       if (parts->tray.on_menu && id) parts->tray.on_menu(id);
                     }),
                     p);
    gtk_menu_shell_append(GTK_MENU_SHELL(p->menu), entry);
  }
  gtk_widget_show_all(p->menu);

  GdkPixbuf* pixbuf = icon_pixbuf(p->tray);
  const std::filesystem::path folder = icon_folder();
  if (pixbuf) {
    const std::string file = (folder / (std::string(kIconName) + ".png")).string();
    GError* e = nullptr;
    if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &e, nullptr)) {
      log::warn(kTarget, "tray icon not written", {{"error", e ? e->message : ""}});
      g_clear_error(&e);
    }
  }

  if (status_notifier_host_runs()) {
    p->indicator = app_indicator_new_with_path(
        kIndicatorId, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    app_indicator_set_title(p->indicator, "Quorbel");
    app_indicator_set_menu(p->indicator, GTK_MENU(p->menu));
    app_indicator_set_status(p->indicator, APP_INDICATOR_STATUS_ACTIVE);
    log::info(kTarget, "tray icon shown as a status notifier item");
  } else {
    // No StatusNotifier host: the system tray of the X session.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    p->status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    gtk_status_icon_set_title(p->status_icon, "Quorbel");
    gtk_status_icon_set_visible(p->status_icon, TRUE);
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
    g_signal_connect(p->status_icon, "button-press-event", G_CALLBACK(on_button), p);
    g_signal_connect(p->status_icon, "button-release-event", G_CALLBACK(on_button), p);
    g_signal_connect(p->status_icon, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                       auto* parts = static_cast<Parts*>(data);
                       gtk_menu_popup_at_pointer(GTK_MENU(parts->menu), nullptr);
                     }),
                     p);
    log::info(kTarget, "no status notifier host: tray icon shown in the system tray");
  }
  if (pixbuf) g_object_unref(pixbuf);
  return std::unique_ptr<GtkTray>(new GtkTray(std::move(parts)));
}

GtkTray::GtkTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

GtkTray::~GtkTray() = default;

}  // namespace quorbel::platform::linux_desktop
