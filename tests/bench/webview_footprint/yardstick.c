/* The least a GTK + WebKitGTK program does to do the program's web work: the yardstick of
 * the web view benchmarks (memory, idle CPU and wake-ups, start-up). Like the program it
 * makes its web views with the program's settings (no hardware acceleration, the smallest
 * cache, the same memory-pressure limits), each view in a web process of its own, and keeps
 * one hidden page of the recording indicator's size for its whole life beside one main
 * window of the main window's size, both served from its own URI scheme. It prints, as the
 * program logs them, "page loaded label=\"indicator\"" and "page loaded label=\"history\""
 * once each page has finished loading and "window closed" when the main window is closed;
 * it then keeps running with the hidden page only, as a tray program does, until it is
 * ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kMainPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Yardstick</title>"
    "<style>body{font:14px system-ui;margin:24px}</style></head>"
    "<body><main><h1>Yardstick</h1><p>One small page.</p></main></body></html>";
static const char kHiddenPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Yardstick indicator</title>"
    "<style>html,body{background:transparent;margin:0}.bar{width:220px;height:32px;margin:4px;"
    "border-radius:16px;background:#141414eb;color:#fff;font:12px system-ui}</style></head>"
    "<body><div class=bar>00:00</div></body></html>";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *page = strcmp(webkit_uri_scheme_request_get_path(request), "/indicator.html") == 0
                         ? kHiddenPage
                         : kMainPage;
  GInputStream *stream = g_memory_input_stream_new_from_data(page, (gssize)strlen(page), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(page), "text/html");
  g_object_unref(stream);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer label) {
  (void)view;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("page loaded label=\"%s\"\n", (const char *)label);
  fflush(stdout);
}

static void on_destroy(GtkWidget *window, gpointer data) {
  (void)window;
  (void)data;
  printf("window closed\n");
  fflush(stdout);
}

static WebKitMemoryPressureSettings *limited(guint mib) {
  WebKitMemoryPressureSettings *settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, mib);
  return settings;
}

static GtkWidget *page_view(WebKitWebContext *context, const char *label, const char *uri) {
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), (gpointer)label);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  return view;
}

int main(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitMemoryPressureSettings *network = limited(64);
  webkit_website_data_manager_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);
  WebKitMemoryPressureSettings *pages = limited(256);
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new(NULL);
  WebKitWebContext *context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pages, NULL));
  webkit_memory_pressure_settings_free(pages);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "yardstick", serve, NULL, NULL);

  /* The hidden page, built first and kept, as the program keeps its indicator. */
  GtkWidget *hidden = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(hidden), "Yardstick indicator");
  GtkWidget *small = page_view(context, "indicator", "yardstick://app/indicator.html");
  const GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(small), &clear);
  gtk_widget_set_size_request(small, 230, 40);
  gtk_container_add(GTK_CONTAINER(hidden), small);
  gtk_widget_show_all(small);
  gtk_widget_realize(hidden);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Yardstick");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 760);
  gtk_container_add(GTK_CONTAINER(window), page_view(context, "history", "yardstick://app/index.html"));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  gtk_widget_show_all(window);
  g_object_unref(context);
  gtk_main();
  return 0;
}
