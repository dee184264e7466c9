// Watches the screen for the recording indicator (a viewable 230 x 40 window titled
// "Quorbel") to show its page drawn: the recording dot's red (#ff3b30), which a window whose
// page has not drawn yet lacks. Prints the wall-clock time of that first frame in
// microseconds since the epoch. Polls the window's pixels
// every millisecond: a benchmark's probe, not part of the program.
// Usage: indicator_watch <limit in seconds>; exits 1 when the limit passes first.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

static long long now_us(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

// The indicator itself when `w` is it, else 0.
static Window is_indicator(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width != 230 || a.height != 40) return 0;
  char* name = NULL;
  Window found = 0;
  if (XFetchName(d, w, &name) && name && strcmp(name, "Quorbel") == 0) found = w;
  if (name) XFree(name);
  return found;
}

// Looks at the screen's top windows and one level below them: a window the window
// manager keeps sits inside its frame, one it does not keep (an overlay) is a top window.
static Window find_indicator(Display* d) {
  Window root_return, parent, *tops = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &tops, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; i++) {
    found = is_indicator(d, tops[i]);
    if (found) break;
    Window* inner = NULL;
    unsigned int m = 0;
    if (!XQueryTree(d, tops[i], &root_return, &parent, &inner, &m)) continue;
    for (unsigned int j = 0; j < m && !found; j++) found = is_indicator(d, inner[j]);
    if (inner) XFree(inner);
  }
  if (tops) XFree(tops);
  return found;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

int main(int argc, char** argv) {
  const double limit = argc > 1 ? atof(argv[1]) : 30;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(ignore_errors);  // the window may go away while it is looked at
  const long long end = now_us() + (long long)(limit * 1e6);
  while (now_us() < end) {
    Window w = find_indicator(d);
    if (w) {
      XImage* img = XGetImage(d, w, 0, 0, 230, 40, AllPlanes, ZPixmap);
      if (img) {
        int lit = 0;
        for (int y = 0; y < 40 && !lit; y++) {
          for (int x = 0; x < 230; x++) {
            unsigned long p = XGetPixel(img, x, y);
            int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // The dot's red, also while the page fades it in.
            if (r > 120 && r > 2 * g && r > 2 * b) {
              lit = 1;
              break;
            }
          }
        }
        XDestroyImage(img);
        if (lit) {
          printf("%lld\n", now_us());
          return 0;
        }
      }
    }
    usleep(1000);
  }
  return 1;
}
