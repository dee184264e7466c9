/* The least a GTK + WebKitGTK program does to show one small page from its own URI scheme
 * in one window: the yardstick of the web view's memory and idle CPU. Prints "page loaded"
 * once the page has finished loading and "window closed" when its window is closed; it then
 * keeps running without a window, as a tray program does, until it is ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>Yardstick</title>"
    "<style>body{font:14px system-ui;margin:24px}</style></head>"
    "<body><main><h1>Yardstick</h1><p>One small page.</p></main></body></html>";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(kPage), "text/html");
  g_object_unref(stream);
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("page loaded\n");
  fflush(stdout);
}

static void on_destroy(GtkWidget *window, gpointer data) {
  (void)window;
  (void)data;
  printf("window closed\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "yardstick", serve, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Yardstick");
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 760);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "yardstick://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
