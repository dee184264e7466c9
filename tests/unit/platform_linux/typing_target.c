/* A small GTK window that tests type into and read back. It shows one multi-line entry
 * (Enter and Tab are typed into it) under the title given as its only argument, prints
 * "ready" once the entry has the keyboard focus, and answers lines on stdin:
 *   "text"  -> "text <hex of the entry's UTF-8 text>"
 *   "clear" -> "cleared"
 *   "stall <ms>" -> "stalling", then reads nothing (no keys, no other events) for <ms>
 *   "quit"  -> ends the program. End of input ends it too. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static GtkTextBuffer* buffer;
static gboolean announced;

static void announce_if_focused(GtkWidget* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (!announced && gtk_window_is_active(GTK_WINDOW(top)) && gtk_widget_has_focus(view)) {
    announced = TRUE;
    printf("ready\n");
    fflush(stdout);
  }
}

static void on_active(GObject* window, GParamSpec* property, gpointer view) {
  (void)window;
  (void)property;
  announce_if_focused(GTK_WIDGET(view));
}

static gboolean on_focus(GtkWidget* view, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  announce_if_focused(view);
  return FALSE;
}

/* The focus signals may come before the window counts as active; look again until ready. */
static gboolean on_tick(gpointer view) {
  announce_if_focused(GTK_WIDGET(view));
  return !announced;
}

static gboolean on_line(GIOChannel* in, GIOCondition cond, gpointer data) {
  (void)cond;
  (void)data;
  gchar* line = NULL;
  gsize len = 0;
  GIOStatus st = g_io_channel_read_line(in, &line, &len, NULL, NULL);
  if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return FALSE;
  }
  if (st != G_IO_STATUS_NORMAL || !line) return TRUE;
  g_strstrip(line);
  if (strcmp(line, "text") == 0) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
    printf("text ");
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) printf("%02x", *p);
    printf("\n");
    g_free(text);
  } else if (strcmp(line, "clear") == 0) {
    gtk_text_buffer_set_text(buffer, "", 0);
    printf("cleared\n");
  } else if (strncmp(line, "stall ", 6) == 0) {
    printf("stalling\n");
    fflush(stdout);
    g_usleep((gulong)g_ascii_strtoull(line + 6, NULL, 10) * 1000);
  } else if (strcmp(line, "quit") == 0) {
    gtk_main_quit();
  }
  fflush(stdout);
  g_free(line);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Typing target");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 240);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view), TRUE);
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), view);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(on_focus), NULL);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_line, NULL);
  g_timeout_add(100, on_tick, view);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
