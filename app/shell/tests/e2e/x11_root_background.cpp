// Test tool: gives the desktop a known background, as a wallpaper setter does: a tile of four
// squares (SIZE pixels each; top-left and bottom-right FIRST, the others SECOND, colours as
// RRGGBB) becomes the root window's background, and the root's _XROOTPMAP_ID and
// ESETROOT_PMAP_ID name it, so that a compositing manager paints the same. Usage:
// x11_root_background FIRST SECOND SIZE. Prints "ready" once the root shows it, then keeps the
// tile until its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "x11_tool.h"

int main(int argc, char** argv) {
  Display* display = open_tool_display(argc, 3, "x11_root_background FIRST SECOND SIZE");
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  unsigned long first = std::stoul(argv[1], nullptr, 16), second = std::stoul(argv[2], nullptr, 16);
  unsigned size = std::stoul(argv[3]);
  Pixmap tile = XCreatePixmap(display, root, 2 * size, 2 * size, DefaultDepth(display, screen));
  GC gc = XCreateGC(display, tile, 0, nullptr);
  XSetForeground(display, gc, second);
  XFillRectangle(display, tile, gc, 0, 0, 2 * size, 2 * size);
  XSetForeground(display, gc, first);
  XFillRectangle(display, tile, gc, 0, 0, size, size);
  XFillRectangle(display, tile, gc, static_cast<int>(size), static_cast<int>(size), size, size);
  XFreeGC(display, gc);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
  }
  XSetWindowBackgroundPixmap(display, root, tile);
  XClearWindow(display, root);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  XCloseDisplay(display);
  return 0;
}
