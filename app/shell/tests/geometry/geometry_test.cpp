/*
 * Tests the geometry helpers against a FakeApp whose monitor list and overlay window positions and
 * scale can each be set to a value or to a failure. The helpers under test find the box around all
 * monitors, choose a scale, round doubles to int32, and turn a rectangle given in overlay CSS
 * units into desktop pixels. Further cases place the pill and build the outline bands. Most tests
 * are case tables that run one call per row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/overlay_scale.h"
#include "geometry/css_rect.h"
#include "geometry/indicators.h"
#include "geometry/rounding.h"
#include "geometry/selection.h"
#include "geometry/virtual_bounds.h"
#include "support/fake_app.h"

namespace tovalin::geometry {
namespace {

using testing::monitor_at;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The first row traces as left 0, top -200, right max(2880, 2880+1920) = 4800, and bottom
// max(1800, -200+1080) = 1800, so the height is 2000. An empty list gives no bounds, and so does a
// list whose only monitor has zero size.
TEST(VirtualBounds, EnclosesEveryMonitor) {
  struct Case {
    std::vector<shell::Monitor> monitors;
    std::optional<DesktopRect> bounds;
  };
  const Case cases[] = {
      {{monitor_at(0, 0, 2880, 1800), monitor_at(2880, -200, 1920, 1080)}, {{0, -200, 4800, 2000}}},
      {{monitor_at(-1440, 0, 1440, 900), monitor_at(0, 0, 1920, 1080)}, {{-1440, 0, 3360, 1080}}},
      {{}, std::nullopt},
      {{monitor_at(5, 5, 0, 0)}, std::nullopt},
      {{monitor_at(kMax - 10, 0, 100, 10)}, {{kMax - 10, 0, 10, 10}}},  // the right edge saturates
      {{monitor_at(-kMax - 1, 0, 10, 10), monitor_at(kMax - 10, 0, 100, 10)},
       {{-kMax - 1, 0, kMax, 10}}},  // so does the width
  };
  for (const auto& c : cases) EXPECT_EQ(enclose_monitors(c.monitors), c.bounds);

  testing::FakeApp app;
  // When the monitor query fails, virtual_bounds answers nullopt rather than an error.
  app.monitors = fail("no monitors");
  EXPECT_EQ(virtual_bounds(app), std::nullopt);
}

// A given dpr is used only when it lies strictly between 0.05 and 20. Anything else, including a
// missing, infinite, NaN or negative dpr, falls back to the factor, here 3.0.
TEST(Scale, DprWinsOnlyInsideItsOpenRange) {
  const std::pair<std::optional<double>, double> with_factor_3[] = {
      {0.06, 0.06},        {19.99, 19.99}, {2.0, 2.0},  {0.05, 3.0}, {20.0, 3.0},
      {std::nullopt, 3.0}, {kInf, 3.0},    {kNan, 3.0}, {-1.0, 3.0},
  };
  for (const auto& [dpr, scale] : with_factor_3) EXPECT_EQ(choose_scale(dpr, 3.0), scale);
  // When there is no dpr and the factor is zero, negative, non-finite or a failed Result, the
  // scale becomes 1.0.
  const Result<double> unusable_factors[] = {0.0, -2.0, kInf, kNan, fail("gone")};
  for (const auto& factor : unusable_factors) EXPECT_EQ(choose_scale(std::nullopt, factor), 1.0);
}

// Halves round away from zero, so -0.5 gives -1. Values beyond int32 saturate, and NaN gives 0.
TEST(Rounding, HalvesAwayFromZeroWithSaturation) {
  const std::pair<double, std::int32_t> cases[] = {
      {10.5, 11}, {-10.5, -11}, {10.4, 10}, {-0.5, -1}, {1e12, kMax}, {-kInf, -kMax - 1}, {kNan, 0},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(round_i32(value), rounded) << value;
  // to_points divides by the scale and rounds: 301/2 = 150.5 gives 151, and -150.5 gives -151.
  EXPECT_EQ(to_points(301, 2.0), 151);
  EXPECT_EQ(to_points(-301, 2.0), -151);
}

// The fixture has one 1920x1080 monitor at the origin and an overlay window. convert runs
// css_rect_to_desktop on that overlay with the given dpr.
class CssRect : public ::testing::Test {
 protected:
  CssRect() : overlay_(app_.add_window("overlay")) {
    app_.monitors = std::vector{monitor_at(0, 0, 1920, 1080)};
  }
  DesktopRect convert(std::optional<double> dpr, double x, double y, double w, double h) {
    return css_rect_to_desktop(app_, *overlay_, dpr, x, y, w, h);
  }
  testing::FakeApp app_;
  std::shared_ptr<testing::FakeWindow> overlay_;
};

TEST_F(CssRect, WidthComesFromTheRoundedEdges) {
  // At dpr 2 the left edge is 20.5, which rounds to 21, and the right edge is (10.25+10.25)*2 =
  // 41. The width 41-21 = 20 is the difference of the rounded edges, not round(20.5) = 21.
  EXPECT_EQ(convert(2.0, 10.25, 20, 10.25, 50), (DesktopRect{21, 40, 20, 100}));
}

TEST_F(CssRect, ClampsToTheVirtualBounds) {
  struct Case {
    double x, y, w, h;
    DesktopRect rect;
  };
  // Edges are clipped to 0..1920 and 0..1080. For example, 1800+300 stops at 1920, giving width
  // 120. A rect wholly outside keeps its position but gets size 0.
  const Case cases[] = {
      {1800, 1000, 300, 300, {1800, 1000, 120, 80}},  // past the right and bottom edges
      {-50, -20, 100, 100, {0, 0, 50, 80}},           // left of and above the desktop
      {2000, 1200, 100, 100, {2000, 1200, 0, 0}},     // wholly outside
      {100, 100, 200, 100, {100, 100, 200, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(1.0, c.x, c.y, c.w, c.h), c.rect);
}

TEST_F(CssRect, WithoutMonitorsTheRegionStaysUnclamped) {
  app_.monitors = fail("no monitors");
  // With no bounds nothing is clipped. The left edge -10.5 rounds to -11 and the right edge 2989.5
  // rounds to 2990, so the width is 3001.
  EXPECT_EQ(convert(1.0, -10.5, 10.5, 3000, 2), (DesktopRect{-11, 11, 3001, 2}));
}

// The bounds cover -1440..1920, so no clipping hides which origin was used.
TEST_F(CssRect, StartsFromTheContentPositionElseTheOuterElseTheOrigin) {
  app_.monitors = std::vector{monitor_at(-1440, 0, 3360, 1080)};
  overlay_->inner = shell::PhysicalPosition{-1440, 20};
  overlay_->outer = shell::PhysicalPosition{-1440, 0};
  // The inner position (-1440, 20) plus (10, 10) gives (-1430, 30). Once inner fails, the outer
  // (-1440, 0) is used; once both fail, (0, 0) is.
  EXPECT_EQ(convert(1.0, 10, 10, 100, 100), (DesktopRect{-1430, 30, 100, 100}));
  overlay_->inner = fail("gone");
  EXPECT_EQ(convert(1.0, 10, 10, 100, 100), (DesktopRect{-1430, 10, 100, 100}));
  overlay_->outer = fail("gone");
  EXPECT_EQ(convert(1.0, 10, 10, 100, 100), (DesktopRect{10, 10, 100, 100}));
}

TEST_F(CssRect, SelectionUsesTheOverlayAndReportsItsScale) {
  overlay_->scale = 2.0;
  // With no dpr, the overlay's scale 2.0 is used, so 10 and 100 double to 20 and 200.
  auto selection = selection_to_desktop(app_, 10, 10, 100, 50, std::nullopt);
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->rect, (DesktopRect{20, 20, 200, 100}));
  EXPECT_EQ(selection->scale, 2.0);
  // macos_overlay_scale reports the overlay's scale, and 1.0 when that query fails or no overlay
  // exists.
  EXPECT_EQ(capture::macos_overlay_scale(app_), 2.0);
  overlay_->scale = fail("gone");
  EXPECT_EQ(capture::macos_overlay_scale(app_), 1.0);

  testing::FakeApp no_overlay;
  EXPECT_EQ(selection_to_desktop(no_overlay, 0, 0, 1, 1, 1.0), fail("Overlay window not found"));
  EXPECT_EQ(capture::macos_overlay_scale(no_overlay), 1.0);
}

TEST(Pill, CentredAboveTheRegionElseInsideItsTopAndKeptOnTheDesktop) {
  struct Case {
    DesktopRect region;
    double scale;
    std::optional<DesktopRect> bounds;
    shell::PhysicalPosition at;
  };
  const DesktopRect retina{0, 0, 2880, 1800};
  // At scale 2, a region with top 500 puts the pill at y 380, 120 above it. A region with top 50
  // has no room above, so the pill goes inside at 50+16. At scale 1 the step is 60: 500 gives 440.
  // Clamping x keeps the pill on the bounds; without bounds, y may go negative (-70).
  const Case cases[] = {
      {{100, 50, 400, 300}, 2, retina, {100, 66}},         // no room above: 16 below the top edge
      {{2600, 600, 280, 100}, 2, retina, {2480, 480}},     // held at the right edge
      {{100, 500, 400, 300}, 2, retina, {100, 380}},       // above, with the gap
      {{-50, 500, 100, 300}, 1, retina, {0, 440}},         // held at the left edge
      {{100, 50, 400, 300}, 2, std::nullopt, {100, -70}},  // nothing to keep it on
      {{0, 0, 11, 11}, 1.5, DesktopRect{0, 0, 100, 100}, {0, 12}},  // pill wider than desktop
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_pill(c.region, c.scale, c.bounds), c.at)
        << c.region.x << "," << c.region.y << " at " << c.scale;
  }
}

TEST(Outline, ARingAroundTheRegionThatLeavesTheRegionUncovered) {
  // The region is moved into the frame that starts at (-1440, 0): 100+1440 = 1540. Each band is 12
  // thick, so the top band starts at 1540-12 = 1528, spans 400+24 = 424, and sits at y 50-12 = 38.
  auto bands = outline_shape({100, 50, 400, 300}, {-1440, 0}, 12);
  EXPECT_EQ(
      bands,
      (std::vector<DesktopRect>{
          {1528, 38, 424, 12}, {1528, 350, 424, 12}, {1528, 50, 12, 300}, {1940, 50, 12, 300}}));
  // Every pixel of the ring is covered once, and no pixel of the region is.
  long area = 0;
  for (const auto& band : bands) {
    area += long{band.w} * band.h;
    // The region's pixels in the moved frame are x 1540..1940 and y 50..350.
    bool overlaps = band.x < 1940 && band.x + band.w > 1540 && band.y < 350 && band.y + band.h > 50;
    EXPECT_FALSE(overlaps) << band.x << "," << band.y;
  }
  // The ring's area is the outer 424x324 box minus the 400x300 region. Matching this sum with no
  // band overlapping the region shows the bands do not overlap each other.
  EXPECT_EQ(area, 424L * 324 - 400L * 300);
  // A region of zero width yields no bands at all.
  EXPECT_TRUE(outline_shape({5, 5, 0, 40}, {0, 0}, 6).empty());
}

}  // namespace
}  // namespace tovalin::geometry
