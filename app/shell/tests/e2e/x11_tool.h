#pragma once

// The start that the X11 test tools share: their arguments counted, their display opened.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

// The display that $DISPLAY names. Ends the tool with status 2 and the usage line `usage` when
// `argc` does not count `arguments` arguments, and with status 1 when no display opens.
inline Display* open_tool_display(int argc, int arguments, const char* usage) {
  if (argc != arguments + 1) {
    std::fprintf(stderr, "usage: %s\n", usage);
    std::exit(2);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open display\n");
    std::exit(1);
  }
  return display;
}
