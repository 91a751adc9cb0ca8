// A window of another process for the recording tests: `timecode_window X Y LOG` shows the time
// code of time_code.h, writes "ready" once it is on screen and runs until it is killed. LOG gets a
// line "CODE MS" for each code replaced on screen: the code, and how long after the moment it reads
// the next one was shown (so that a test can tell a grab that came late from a painter that did).
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "time_code.h"

using namespace tovalin::testing;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::FILE* log = std::fopen(argv[3], "w");
  if (!log) return 1;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = StructureNotifyMask;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), std::stoi(argv[1]), std::stoi(argv[2]),
                    kTimeCodeWidth, kTimeCodeBlock, 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  XStoreName(display, window, "Time code");
  // Drawn off screen and copied in one request, so that no grab sees half a code.
  Pixmap canvas =
      XCreatePixmap(display, window, kTimeCodeWidth, kTimeCodeBlock, DefaultDepth(display, screen));
  GC gc = XCreateGC(display, window, 0, nullptr);
  XMapRaised(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  std::optional<std::uint32_t> shown;
  for (bool first = true;; first = false) {
    std::uint32_t code = time_code_now();
    for (int bit = 0; bit < kTimeCodeBits; ++bit) {
      bool set = code >> (kTimeCodeBits - 1 - bit) & 1;
      XSetForeground(display, gc, set ? WhitePixel(display, screen) : BlackPixel(display, screen));
      XFillRectangle(display, canvas, gc, bit * kTimeCodeBlock, 0, kTimeCodeBlock, kTimeCodeBlock);
    }
    XCopyArea(display, canvas, window, gc, 0, 0, kTimeCodeWidth, kTimeCodeBlock, 0, 0);
    XSync(display, False);
    if (shown) {
      std::fprintf(log, "%u %.3f\n", *shown, time_code_since(*shown));
      std::fflush(log);
    }
    shown = code;
    if (first) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeCodeStepMs));
  }
}
