// The X11 screen session against windows of this test: the window list it keeps from structure
// events, the descriptions it reads, and images composed around left-out windows as they move.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <tuple>

#include "platform/x11/screen_capture_x11.h"
#include "platform/x11/shm_image.h"
#include "platform/x11/x11_connection.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

namespace tovalin::platform {
namespace {

using namespace std::chrono_literals;

class X11Session : public ::testing::Test {
 protected:
  X11Session() {
    auto opened = capture_->open_session(1.0);
    EXPECT_TRUE(opened) << opened.error();
    session_ = std::move(*opened);
  }
  std::vector<std::uint32_t> windows() {
    std::this_thread::sleep_for(50ms);  // the server's structure events arrive
    return session_->on_screen_windows().value_or(std::vector<std::uint32_t>{});
  }
  // The new windows since `before`, in the session's order.
  std::vector<std::uint32_t> added_since(const std::vector<std::uint32_t>& before) {
    std::vector<std::uint32_t> added;
    for (auto id : windows()) {
      if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
    }
    return added;
  }
  // The BGRA pixel at (x, y) of an image of the rectangle composed of `wanted`.
  std::uint32_t pixel_at(const PointRect& rect, std::span<const std::uint32_t> wanted, int x,
                         int y) {
    auto image = session_->window_image(rect, wanted);
    EXPECT_TRUE(image.has_value());
    if (!image) return 0;
    const auto* p = image->pixels.data() + (static_cast<std::size_t>(y) * image->width + x) * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }

  std::shared_ptr<ScreenCapture> capture_ = x11::make_screen_capture();
  std::unique_ptr<ScreenSession> session_;
};

TEST_F(X11Session, AccessIsGrantedWhenTheDisplayCanBeRead) {
  EXPECT_TRUE(capture_->preflight_access());
  EXPECT_TRUE(capture_->request_access());
}

TEST_F(X11Session, AConnectionKeepsItsLastErrorUntilTaken) {
  auto connection = x11::Connection::open();
  ASSERT_TRUE(connection) << connection.error();
  Display* display = (*connection)->display();
  EXPECT_EQ(x11::take_last_error(display), Success);
  XMapWindow(display, None);
  XSync(display, False);
  EXPECT_EQ(x11::take_last_error(display), BadWindow);
  EXPECT_EQ(x11::take_last_error(display), Success);
}

TEST_F(X11Session, AnUnsharedImageHoldsWhatASharedOneHolds) {
  testing::TestWindow window(40, 30, 64, 48, "Pattern");
  window.fill(0, 0, 64, 48, 0x3366cc);
  auto connection = x11::Connection::open();
  ASSERT_TRUE(connection) << connection.error();
  Display* display = (*connection)->display();
  Screen* screen = (*connection)->screen();
  auto shared = x11::ShmImage::create(display, DefaultVisualOfScreen(screen),
                                      DefaultDepthOfScreen(screen), 64, 48);
  auto unshared = x11::ShmImage::create_unshared(display, DefaultVisualOfScreen(screen),
                                                 DefaultDepthOfScreen(screen), 64, 48);
  ASSERT_TRUE(shared) << shared.error();
  ASSERT_TRUE(unshared) << unshared.error();
  const auto colour_in = [](std::span<const std::uint8_t> pixels) {
    const auto* p = pixels.data() + std::ptrdiff_t{10 * 64 + 10} * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  // The window is on screen once the compositing manager has painted it; a loaded machine may
  // take a while.
  ASSERT_TRUE(testing::eventually(
      [&] {
        return (*shared)->fill_from((*connection)->root(), 40, 30) &&
               colour_in((*shared)->pixels()) == 0x3366ccu;
      },
      30))
      << "the window is never painted";
  ASSERT_TRUE((*unshared)->fill_from((*connection)->root(), 40, 30));
  auto a = (*shared)->pixels(), b = (*unshared)->pixels();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
  EXPECT_EQ(colour_in(b), 0x3366ccu);
}

TEST_F(X11Session, ListsWindowsInStackingOrderAsTheyChange) {
  auto before = windows();
  testing::TestWindow lower(100, 100, 50, 50, "Lower");
  testing::TestWindow upper(120, 120, 50, 50, "Upper");
  auto added = added_since(before);
  ASSERT_EQ(added.size(), 2u);
  auto lower_id = added[0], upper_id = added[1];

  auto descriptions = session_->describe_windows(added);
  ASSERT_TRUE(descriptions);
  ASSERT_EQ(descriptions->size(), 2u);
  EXPECT_EQ((*descriptions)[0].title, "Lower");
  EXPECT_EQ((*descriptions)[0].owner_pid, ::getpid());
  EXPECT_EQ((*descriptions)[0].layer, 0);

  lower.raise();
  EXPECT_EQ(added_since(before), (std::vector<std::uint32_t>{upper_id, lower_id}));
  upper.unmap();
  EXPECT_EQ(added_since(before), (std::vector<std::uint32_t>{lower_id}));
  EXPECT_TRUE(session_->describe_windows(std::vector<std::uint32_t>{upper_id}).has_value());
}

TEST_F(X11Session, ComposesAroundALeftOutWindowWhereverItMoves) {
  testing::TestWindow below(300, 300, 200, 200, "Below");
  below.fill(0, 0, 200, 200, 0x00ff00);
  auto before = windows();
  testing::TestWindow own(300, 300, 50, 50, "Recording");
  own.fill(0, 0, 50, 50, 0xff00ff);
  auto own_ids = added_since(before);
  ASSERT_EQ(own_ids.size(), 1u);
  auto wanted = before;  // everything but the own window
  const PointRect region{300, 300, 200, 200};

  EXPECT_EQ(pixel_at(region, wanted, 10, 10), 0x00ff00u) << "composed without the own window";
  auto all = windows();
  EXPECT_EQ(pixel_at(region, all, 10, 10), 0xff00ffu) << "the plain grab shows it";

  own.move(400, 400);
  windows();
  EXPECT_EQ(pixel_at(region, wanted, 10, 10), 0x00ff00u) << "its old place shows what lies below";
  EXPECT_EQ(pixel_at(region, wanted, 110, 110), 0x00ff00u) << "its new place is composed away";
  EXPECT_EQ(pixel_at(region, all, 110, 110), 0xff00ffu);

  // What changes below is seen both where the own window lies and around it.
  below.fill(0, 0, 200, 200, 0x0000ff);
  ASSERT_TRUE(
      testing::eventually([&] { return pixel_at(region, wanted, 10, 10) == 0x0000ffu; }, 30))
      << "the screen around it is never seen";
  EXPECT_EQ(pixel_at(region, wanted, 110, 110), 0x0000ffu) << "composed from the window below";
}

TEST_F(X11Session, GrabsStraightIntoItsOwnBuffersOfTheImagesSize) {
  testing::TestWindow below(600, 300, 200, 200, "Below");
  below.fill(0, 0, 200, 200, 0x00ff00);
  auto wanted = windows();
  testing::TestWindow own(600, 300, 50, 50, "Recording");
  own.fill(0, 0, 50, 50, 0xff00ff);
  auto all = windows();
  const PointRect region{600, 300, 200, 200};
  const auto colour_at = [](const ScreenImage& image, int x, int y) {
    const auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  // The windows are on screen once the compositing manager has painted them.
  ASSERT_TRUE(testing::eventually(
      [&] {
        return pixel_at(region, all, 10, 10) == 0xff00ffu &&
               pixel_at(region, all, 100, 100) == 0x00ff00u;
      },
      30))
      << "the windows are never painted";

  auto buffer = session_->create_buffer(200, 200);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->bytes().size(), 200u * 200 * 4);
  for (const auto& [what, from, colour] : {std::tuple{"a plain grab", all, 0xff00ffu},
                                           std::tuple{"a composed one", wanted, 0x00ff00u}}) {
    std::fill(buffer->bytes().begin(), buffer->bytes().end(), 0);
    auto image = session_->window_image_into(region, from, *buffer);
    ASSERT_TRUE(image) << what;
    EXPECT_EQ(image->pixels.data(), buffer->bytes().data()) << what << " is made in the buffer";
    EXPECT_EQ(colour_at(*image, 10, 10), colour) << what;
    EXPECT_EQ(colour_at(*image, 100, 100), 0x00ff00u) << what;
  }

  // A buffer of another size, or of another session, is left alone: the image is the session's.
  auto smaller = session_->create_buffer(100, 200);
  auto opened = capture_->open_session(1.0);
  ASSERT_TRUE(opened) << opened.error();
  auto foreign = (*opened)->create_buffer(200, 200);
  ASSERT_TRUE(smaller && foreign);
  for (auto* other : {smaller.get(), foreign.get()}) {
    std::fill(other->bytes().begin(), other->bytes().end(), 0x11);
    auto image = session_->window_image_into(region, all, *other);
    ASSERT_TRUE(image);
    EXPECT_NE(image->pixels.data(), other->bytes().data());
    EXPECT_EQ(image->width, 200u);
    EXPECT_EQ(colour_at(*image, 10, 10), 0xff00ffu);
    EXPECT_TRUE(std::all_of(other->bytes().begin(), other->bytes().end(),
                            [](auto byte) { return byte == 0x11; }));
  }
}

TEST_F(X11Session, MakesTheMemoryOfItsBuffersWhenAsked) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Whether each page of the buffer's memory has been made.
  const auto made = [&](std::span<std::uint8_t> bytes) {
    std::vector<unsigned char> pages((bytes.size() + page - 1) / page);
    EXPECT_EQ(::mincore(bytes.data(), bytes.size(), pages.data()), 0);
    return pages;
  };
  // A buffer as wide as the screen's rows, which the server fills, and a wider one.
  for (auto [width, height] : {std::pair{1920u, 400u}, std::pair{2400u, 300u}}) {
    auto buffer = session_->create_buffer(width, height);
    ASSERT_TRUE(buffer);
    auto bytes = buffer->bytes();
    ASSERT_EQ(bytes.size(), std::size_t{width} * height * 4);
    const std::size_t from = bytes.size() / 4, count = bytes.size() / 2,
                      row = std::size_t{width} * 4;
    auto before = made(bytes);
    EXPECT_TRUE(std::none_of(before.begin(), before.end(), [](auto state) { return state & 1; }))
        << width << ": nothing is made before it is asked for";
    buffer->make_ready(from, count);
    auto pages = made(bytes);
    for (std::size_t index = 0; index < pages.size(); ++index) {
      std::size_t start = index * page, end = start + page;
      if (start >= from && end <= from + count) {
        EXPECT_TRUE(pages[index] & 1) << width << ": page " << index << " of the part asked for";
      } else if (end + row < from || start > from + count + row) {
        EXPECT_FALSE(pages[index] & 1) << width << ": page " << index << " beyond it";
      }
    }
  }
}

TEST_F(X11Session, AComposedRegionIsBlackWhereItLiesOffTheScreen) {
  // The screen is 1920 pixels wide: the second region's right 80 pixels lie off it.
  testing::TestWindow below(1500, 300, 420, 200, "Below");
  below.fill(0, 0, 420, 200, 0x00ff00);
  auto wanted = windows();
  testing::TestWindow own(1790, 300, 50, 50, "Recording");
  own.fill(0, 0, 50, 50, 0xff00ff);
  windows();
  const PointRect on_screen{1600, 300, 200, 200}, partly_off{1800, 300, 200, 200};

  EXPECT_EQ(pixel_at(on_screen, wanted, 150, 100), 0x00ff00u);
  EXPECT_EQ(pixel_at(on_screen, wanted, 195, 10), 0x00ff00u) << "composed without the own window";
  // Of the same size, so composed on the same canvas as the region before.
  EXPECT_EQ(pixel_at(partly_off, wanted, 150, 100), 0x000000u) << "off the screen";
  EXPECT_EQ(pixel_at(partly_off, wanted, 20, 100), 0x00ff00u) << "the screen as it is";
  EXPECT_EQ(pixel_at(partly_off, wanted, 10, 10), 0x00ff00u) << "composed without the own window";
}

// Gives the desktop a wallpaper as a setter does, for as long as it lives: a tile of four
// squares, `size` pixels each (top-left and bottom-right `first`, the others `second`), as the
// root window's background and named by its _XROOTPMAP_ID, which compositing managers paint.
// Then the root is black again and names none.
class RootBackground {
 public:
  RootBackground(std::uint32_t first, std::uint32_t second, unsigned size) {
    auto connection = x11::Connection::open();
    EXPECT_TRUE(connection) << connection.error();
    connection_ = std::move(*connection);
    Display* display = connection_->display();
    Window root = connection_->root();
    Pixmap tile = XCreatePixmap(display, root, 2 * size, 2 * size,
                                DefaultDepthOfScreen(connection_->screen()));
    GC gc = XCreateGC(display, tile, 0, nullptr);
    XSetForeground(display, gc, second);
    XFillRectangle(display, tile, gc, 0, 0, 2 * size, 2 * size);
    XSetForeground(display, gc, first);
    XFillRectangle(display, tile, gc, 0, 0, size, size);
    const auto corner = static_cast<int>(size);  // where the second square starts, as X takes it
    XFillRectangle(display, tile, gc, corner, corner, size, size);
    XFreeGC(display, gc);
    XChangeProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
    XSetWindowBackgroundPixmap(display, root, tile);
    tile_ = tile;
    XClearWindow(display, root);
    XSync(display, False);
  }
  ~RootBackground() {
    Display* display = connection_->display();
    XDeleteProperty(display, connection_->root(), XInternAtom(display, "_XROOTPMAP_ID", False));
    XSetWindowBackground(display, connection_->root(), BlackPixelOfScreen(connection_->screen()));
    XClearWindow(display, connection_->root());
    XFreePixmap(display, tile_);
    XSync(display, False);
  }

 private:
  std::unique_ptr<x11::Connection> connection_;
  Pixmap tile_ = None;
};

TEST_F(X11Session, UnderALeftOutWindowOverBareDesktopLiesTheDesktopsBackground) {
  // Squares of 16 pixels: the region's corner (301, 203) lies 13 and 11 pixels into one, and the
  // points next to it lie on both sides of the squares' edges.
  const auto tile_at = [](int x, int y, std::uint32_t first, std::uint32_t second) {
    return (x / 16 + y / 16) % 2 == 0 ? first : second;
  };
  RootBackground desktop(0x3366aa, 0xaa6633, 16);
  auto wanted = windows();
  testing::TestWindow own(301, 203, 200, 52, "Recording");
  own.fill(0, 0, 200, 52, 0xff00ff);
  windows();
  const PointRect region{301, 203, 300, 200};
  for (auto [x, y] : {std::pair{0, 0}, {2, 4}, {3, 4}, {2, 5}, {100, 30}, {199, 51}}) {
    EXPECT_EQ(pixel_at(region, wanted, x, y), tile_at(301 + x, 203 + y, 0x3366aa, 0xaa6633))
        << "the desktop's background at (" << x << ", " << y << ") under the own window";
  }
  // A background set meanwhile is seen, and so is the desktop where the own window moves.
  RootBackground changed(0x225522, 0x552222, 16);
  own.move(350, 260);
  windows();
  for (auto [x, y] : {std::pair{60, 70}, {60, 69}, {59, 70}}) {
    EXPECT_EQ(pixel_at(region, wanted, x, y), tile_at(301 + x, 203 + y, 0x225522, 0x552222))
        << "the new background at (" << x << ", " << y << ")";
  }
}

}  // namespace
}  // namespace tovalin::platform
