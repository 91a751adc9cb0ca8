// From the recording shortcut's key press to the overlay window mapped and its page painted over
// the desktop. Starts the built program on the current display, presses Ctrl+Shift+G through
// XTest, waits for the overlay's MapNotify and then for its first pixel of the page's dimming,
// hides it with Escape, and repeats. Prints the median, the fastest and the slowest of 20.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 20;
constexpr int kWarmUp = 3;

bool x_failed = false;

// Searches depth first, going into each child's subtree before its next sibling, and returns the
// first window whose name equals title exactly; empty if XQueryTree fails or nothing matches.
std::optional<Window> find_titled(Display* display, Window parent, const char* title) {
  Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return {};
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
    // Recursion is needed because the titled window can sit below a frame or other parent rather
    // than directly under the root.
    if (!found) found = find_titled(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// Presses the keys in the given order and releases them in reverse, so the modifiers are held
// while the last key goes down; a delay of 0 sends each event at once.
void press(Display* display, std::initializer_list<KeySym> keys) {
  for (KeySym key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
  }
  // Only flushes without waiting for a reply, so the caller's clock starts before the server has
  // the events.
  XFlush(display);
}

// Polls every 200 µs until the deadline; XCheckTypedWindowEvent never blocks and takes the
// matching event off the queue, and it only sees events the window was selected for.
bool wait_event(Display* display, Window window, int type, Clock::time_point deadline) {
  XEvent event;
  while (Clock::now() < deadline) {
    while (XCheckTypedWindowEvent(display, window, type, &event)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// The page dims the whole desktop: a pixel with some alpha means it has painted.
bool page_painted(Display* display, Window window) {
  // Cleared before each grab so that only an error raised by this XGetImage counts.
  x_failed = false;
  XImage* image = XGetImage(display, window, 200, 200, 1, 1, AllPlanes, ZPixmap);
  // The sync makes any error from the request reach the handler before x_failed is read.
  XSync(display, False);
  if (!image || x_failed) return false;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // The top byte of the pixel is read as alpha; zero means the dimming has not been drawn at (200,
  // 200) yet.
  return (pixel >> 24) != 0;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Averages the two middle values, which differ only for an even count: with 20 values, indices
  // 10 and 9.
  double median = (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
  std::printf("%-28s median %7.1f ms   fastest %7.1f ms   slowest %7.1f ms\n", what, median,
              values.front(), values.back());
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  // Replaces Xlib's default handler, which would end the program on the first error, with one that
  // only sets x_failed.
  XSetErrorHandler([](Display*, XErrorEvent*) -> int {
    x_failed = true;
    return 0;
  });
  std::printf("screen %dx%d\n", DisplayWidth(display, DefaultScreen(display)),
              DisplayHeight(display, DefaultScreen(display)));

  // mkdtemp fills in the XXXXXX, giving each run a fresh home so no earlier settings or cache
  // carry over.
  char home_template[] = "/tmp/tovalin-shortcut-bench.XXXXXX";
  std::string home = mkdtemp(home_template);
  pid_t program = fork();
  if (program == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("TOVALIN_SETTINGS_DIR", (home + "/settings").c_str(), 1);
    // TOVALIN_PROGRAM has to be defined at build time; _exit(127) is reached only if the exec
    // fails.
    execl(TOVALIN_PROGRAM, TOVALIN_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }

  int status = 0;
  std::optional<Window> overlay;
  // Checks every 100 ms for up to 30 s for the titled window, before any key is pressed.
  for (auto deadline = Clock::now() + std::chrono::seconds(30);
       !overlay && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    overlay = find_titled(display, DefaultRootWindow(display), "Capture Overlay");
  }
  if (overlay) {
    XSelectInput(display, *overlay, StructureNotifyMask);
    std::this_thread::sleep_for(std::chrono::seconds(4));  // the pages load
    std::vector<double> mapped, painted;
    for (int run = 0; run < kWarmUp + kRuns; ++run) {
      // Discarding the queue keeps a Map or Unmap event left from an earlier run from ending this
      // run's wait.
      XSync(display, True);  // drop what came before
      auto start = Clock::now();
      press(display, {XK_Control_L, XK_Shift_L, XK_g});
      // One deadline of 3 s after the press covers both the map wait and the paint loop.
      auto deadline = start + std::chrono::seconds(3);
      if (!wait_event(display, *overlay, MapNotify, deadline)) {
        std::fprintf(stderr, "the overlay was not mapped\n");
        break;
      }
      auto map_time = Clock::now();
      while (!page_painted(display, *overlay) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // Taken even when the loop ends on the deadline, so a page that never paints records about
      // 3000 ms.
      auto paint_time = Clock::now();
      // The first 3 of the 23 presses are not recorded.
      if (run >= kWarmUp) {
        mapped.push_back(ms(map_time - start));
        painted.push_back(ms(paint_time - start));
      }
      press(display, {XK_Escape});
      wait_event(display, *overlay, UnmapNotify, Clock::now() + std::chrono::seconds(3));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // A break on a missed map leaves fewer than 20 samples, and then nothing is reported.
    if (mapped.size() == kRuns) {
      std::printf("%d presses of Ctrl+Shift+G (after %d to warm up)\n", kRuns, kWarmUp);
      report("press -> overlay mapped", mapped);
      report("press -> page painted", painted);
    }
  } else {
    std::fprintf(stderr, "no overlay window appeared\n");
  }
  kill(program, SIGTERM);
  waitpid(program, &status, 0);
  std::filesystem::remove_all(home);
  XCloseDisplay(display);
  return 0;
}
