// Test tool: another X client with a window of its own that notes every key it is given, as any
// program on the desktop would get its keys. Usage: x11_key_witness. Maps a window titled
// "Key Witness", prints "ready WINDOW-ID" once it is mapped, then one line "press KEYSYM" for each
// press of a key other than a modifier that reaches it, until its standard input closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "x11_tool.h"

int main(int argc, char**) {
  Display* display = open_tool_display(argc, 0, "x11_key_witness");
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 300, 200, 0,
                                        0, WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, window, "Key Witness");
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  XFlush(display);

  pollfd sources[] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (true) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) {
        std::printf("ready %lu\n", window);
      } else if (event.type == KeyPress) {
        KeySym keysym = XLookupKeysym(&event.xkey, 0);
        if (IsModifierKey(keysym)) continue;
        const char* name = XKeysymToString(keysym);
        std::printf("press %s\n", name ? name : "?");
      }
      std::fflush(stdout);
    }
    if (poll(sources, 2, -1) < 0) break;
    if (sources[1].revents) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
