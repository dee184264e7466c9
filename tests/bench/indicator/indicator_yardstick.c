// The indicator benchmark's yardstick: the least a GTK program can do to show a window on
// a global key press. It grabs the key (Page Up), builds a 230 x 40 window titled
// "Quorbel" once, hidden, and painted the recording dot's red, shows it on each press and
// hides it on each release. It prints "ready" once the key is grabbed, then
// "pressed <microseconds since the epoch>" when each press arrives and "released" after
// each release.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <sys/time.h>

static GtkWidget* window;
static KeyCode key;

static long long now_us(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

static gboolean paint(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  (void)data;
  cairo_set_source_rgb(cr, 1.0, 0x3b / 255.0, 0x30 / 255.0);
  cairo_paint(cr);
  return TRUE;
}

static GdkFilterReturn on_key(GdkXEvent* xevent, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  XEvent* ev = (XEvent*)xevent;
  if ((ev->type != KeyPress && ev->type != KeyRelease) || ev->xkey.keycode != key) return GDK_FILTER_CONTINUE;
  if (ev->type == KeyPress) {
    printf("pressed %lld\n", now_us());
    gtk_widget_show(window);
  } else {
    gtk_widget_hide(window);
    printf("released\n");
  }
  fflush(stdout);
  return GDK_FILTER_REMOVE;
}

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(window), "Quorbel");
  gtk_window_set_default_size(GTK_WINDOW(window), 230, 40);
  gtk_widget_set_size_request(window, 230, 40);
  gtk_window_move(GTK_WINDOW(window), 400, 24);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(paint), NULL);
  gtk_widget_realize(window);

  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = DefaultRootWindow(dpy);
  key = XKeysymToKeycode(dpy, XK_Prior);
  XGrabKey(dpy, key, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  gdk_window_add_filter(NULL, on_key, NULL);
  printf("ready\n");
  fflush(stdout);
  gtk_main();
  return 0;
}
