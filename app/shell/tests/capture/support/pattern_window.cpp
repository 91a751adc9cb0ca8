// A window of another process for the capture tests: `pattern_window X Y W H TITLE
// [RRGGBB|detailed]` shows the test pattern (or a solid colour, or the detailed picture), writes
// "ready" once drawn and runs until it is killed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "detailed_picture.h"
#include "x_test_window.h"

using namespace tovalin::testing;

// The width of the right edge's bar, which changes its grey in one request.
constexpr int kEdge = 20;

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  int x = std::stoi(argv[1]), y = std::stoi(argv[2]), w = std::stoi(argv[3]),
      h = std::stoi(argv[4]);
  TestWindow window(x, y, w, h, argv[5]);
  if (argc > 6) {
    if (std::string(argv[6]) == "detailed") {
      window.show(0, 0, w, h, detailed_picture(w, h));
    } else {
      window.fill(0, 0, w, h, static_cast<std::uint32_t>(std::stoul(argv[6], nullptr, 16)));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  window.fill(0, 0, w / 2, h / 2, kPatternRed);
  window.fill(w / 2, 0, w - w / 2, h / 2, kPatternGreen);
  window.fill(0, h / 2, w / 2, h - h / 2, kPatternBlue);
  for (std::size_t step = 0;; ++step) {
    std::uint32_t grey = kPatternGreys[step % std::size(kPatternGreys)];
    // The quadrant stops short of the right edge, so that the edge changes only with the next
    // request: the same grey down the whole edge at once, which any frame shows alike at the top
    // and at the bottom.
    window.fill(w / 2, h / 2, std::max(0, w - w / 2 - kEdge), h - h / 2,
                grey << 16 | grey << 8 | grey);
    window.fill(w - kEdge, 0, kEdge, h, grey << 16 | grey << 8 | grey);
    if (step == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
