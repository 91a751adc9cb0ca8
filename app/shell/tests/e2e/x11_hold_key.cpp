// Test tool: another X client that holds a key combination, as a program with its own global
// shortcut does. Usage: x11_hold_key KEYSYM MODIFIERS (for example: x11_hold_key k ctrl+alt).
// Prints "held" once the server granted the grab (or "refused"), then keeps it until its standard
// input closes.
#include <X11/Xlib.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "x11_tool.h"

namespace {

bool refused = false;

unsigned modifier_mask(const std::string& names) {
  unsigned mask = 0;
  std::stringstream parts(names);
  std::string name;
  while (std::getline(parts, name, '+')) {
    if (name == "ctrl") mask |= ControlMask;
    if (name == "shift") mask |= ShiftMask;
    if (name == "alt") mask |= Mod1Mask;
    if (name == "super") mask |= Mod4Mask;
  }
  return mask;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = open_tool_display(argc, 2, "x11_hold_key KEYSYM MODIFIERS");
  XSetErrorHandler([](Display*, XErrorEvent*) -> int {
    refused = true;
    return 0;
  });
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
  XGrabKey(display, code, modifier_mask(argv[2]), DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  std::printf(refused ? "refused\n" : "held\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  XCloseDisplay(display);
  return 0;
}
