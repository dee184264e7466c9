/* The least a GTK + WebKitGTK program does to do the program's web work: the yardstick of
 * the web view benchmarks (memory, idle CPU and wake-ups, start-up). Like the program it
 * makes its web views with the program's settings (no hardware acceleration, the smallest
 * cache, the same memory-pressure limits), each view in a web process of its own, and keeps
 * one hidden page of the recording indicator's size for its whole life beside one main
 * window of the main window's size, both served from its own URI scheme. Like the
 * program's pages, each page at load asks the back end once over a script message handler
 * and is answered by a script the back end runs in it; that one round trip is what makes
 * the engine keep, and later drop, a script context in this process and in the page's, as
 * it does for the program. Nothing else runs in the pages. It prints, as the program logs
 * them, "page loaded label=\"indicator\"" and "page loaded label=\"history\"" once each
 * page has finished loading and "window closed" when the main window is closed, and
 * "page asked label=..." when a page's call arrives; it then keeps running with the hidden
 * page only, as a tray program does, until it is ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* The page's one call: a numbered callback for the answer, then the call itself, shaped as
 * the program's pages shape theirs. */
#define ASK_ONCE                                                                           \
  "<script>(()=>{Object.defineProperty(window,'__YARDSTICK__',{value:Object.freeze({"      \
  "runCallback(id,r){if(id===1)document.documentElement.dataset.answered=String(r);}})});" \
  "window.webkit.messageHandlers.yardstick.postMessage("                                   \
  "JSON.stringify({cmd:'ready',args:{},resolve:1,reject:2}));})();</script>"

static const char kMainPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Yardstick</title>"
    "<style>body{font:14px system-ui;margin:24px}</style></head>"
    "<body><main><h1>Yardstick</h1><p>One small page.</p></main>" ASK_ONCE "</body></html>";
static const char kHiddenPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Yardstick indicator</title>"
    "<style>html,body{background:transparent;margin:0}.bar{width:220px;height:32px;margin:4px;"
    "border-radius:16px;background:#141414eb;color:#fff;font:12px system-ui}</style></head>"
    "<body><div class=bar>00:00</div>" ASK_ONCE "</body></html>";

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

/* Reads the call as the program does (a script value in this process) and answers it by
 * running the page's callback. */
static void on_message(WebKitUserContentManager *content, WebKitJavascriptResult *result, gpointer view) {
  (void)content;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("page asked label=\"%s\"\n", (const char *)g_object_get_data(G_OBJECT(view), "label"));
  fflush(stdout);
  g_free(text);
  static const char answer[] = "window.__YARDSTICK__&&window.__YARDSTICK__.runCallback(1,true)";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), answer, (gssize)strlen(answer), NULL, NULL,
                                      NULL, NULL, NULL);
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
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "yardstick");
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, NULL));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_set_data(G_OBJECT(view), "label", (gpointer)label);
  g_signal_connect_object(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)),
                          "script-message-received::yardstick", G_CALLBACK(on_message), view, 0);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), (gpointer)label);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  return view;
}

int main(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  // The program's own setting for its web processes' script heaps: one marker thread.
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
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
