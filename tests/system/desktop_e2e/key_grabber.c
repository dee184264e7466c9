/* Another client holding a global key: grabs the key named by its only argument (a keysym
 * name, e.g. "Prior") on the root window, prints "grabbed" once the server has it, and
 * keeps it until stdin ends. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: key_grabber <keysym>\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "key_grabber: no display\n");
    return 1;
  }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) {
    fprintf(stderr, "key_grabber: no key for %s\n", argv[1]);
    return 1;
  }
  XGrabKey(dpy, code, 0, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  printf("grabbed\n");
  fflush(stdout);
  while (getchar() != EOF) {
  }
  XCloseDisplay(dpy);
  return 0;
}
