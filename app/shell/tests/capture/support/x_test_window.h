#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovalin::testing {

// A plain X window on $DISPLAY for tests: placed at (x, y), titled, owned by this process
// (_NET_WM_PID), painted by the test. Each window has a connection of its own.
class TestWindow {
 public:
  // A transparent window has a 32-bit visual with alpha and starts fully transparent, as the
  // program's own indicator windows do.
  TestWindow(int x, int y, int width, int height, const std::string& title,
             bool transparent = false);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // Fills a rectangle of the window with 0xRRGGBB and waits until the server has drawn it.
  void fill(int x, int y, int width, int height, std::uint32_t rgb);
  // Shows `pixels` (0xRRGGBB, `width` a row) at (x, y) of the window and waits until the server
  // has drawn them.
  void show(int x, int y, int width, int height, const std::vector<std::uint32_t>& pixels);
  void move(int x, int y);
  void raise();
  void unmap();
  // Keeps only a ring `thickness` wide around (x, y, width, height) of the window as its shape.
  void shape_to_ring(int x, int y, int width, int height, int thickness);
  // Moves the pointer to (x, y) of the screen.
  void warp_pointer(int x, int y);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The screen's pixels in (x, y, width, height) as RGB bytes, row by row, read straight from the
// X server.
std::string screen_rgb(int x, int y, int width, int height);

// The test pattern that the foreign window shows: red, green and blue quadrants and a bottom-right
// quadrant whose grey level steps through kPatternGreys every 100 ms, the same grey in a bar 20
// pixels wide down the whole right edge.
inline constexpr std::uint32_t kPatternRed = 0xff0000, kPatternGreen = 0x00ff00,
                               kPatternBlue = 0x0000ff;
inline constexpr std::uint8_t kPatternGreys[] = {0, 36, 72, 108, 144, 180, 216, 252};

}  // namespace tovalin::testing
