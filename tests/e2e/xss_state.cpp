// The X server's own screen saver for the end-to-end tests.
//   xss-state            prints "on" while the server's saver is active,
//                        "off" while it is not, "disabled" without a timeout
//   xss-state kind       prints how it shows when it is on: "blanked" or
//                        "internal" (the server's own), "external" (a
//                        window that a client registered)
//   xss-state timeout N  makes it start after N seconds without input
//   xss-state hold       holds it off (XScreenSaverSuspend), as a video player
//                        does, prints "held" once the server has the request,
//                        and keeps holding until killed
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  if (argc == 3 && std::strcmp(argv[1], "timeout") == 0) {
    XSetScreenSaver(dpy, std::atoi(argv[2]), 0, DontPreferBlanking, AllowExposures);
    XCloseDisplay(dpy);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(dpy, &event, &error)) return 2;
    XScreenSaverSuspend(dpy, True);
    XSync(dpy, False);
    std::puts("held");
    std::fflush(stdout);
    // The suspension lasts as long as this connection.
    for (;;) pause();
  }
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info || !XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info)) return 2;
  if (argc == 2 && std::strcmp(argv[1], "kind") == 0) {
    std::puts(info->kind == ScreenSaverBlanked    ? "blanked"
              : info->kind == ScreenSaverInternal ? "internal"
                                                  : "external");
    XFree(info);
    XCloseDisplay(dpy);
    return 0;
  }
  std::puts(info->state == ScreenSaverDisabled ? "disabled" : info->state == ScreenSaverOn ? "on" : "off");
  XFree(info);
  XCloseDisplay(dpy);
  return 0;
}
