// The tray's image handling with the real decoder (gdk-pixbuf).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "shell/gtk/tray.h"
#include "support/fake_app.h"

namespace tovalin::shell {
namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixels are stored row by row at 4 bytes each, so in a 3-pixel-wide image (2, 1) starts at byte
// (1 * 3 + 2) * 4 = 20.
std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* at = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return {at[0], at[1], at[2], at[3]};
}

class TrayImage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  testing::FakeApp app;
  std::shared_ptr<Tray> tray = gtk::make_tray(app);
};

TEST_F(TrayImage, TheBuiltInImageDecodesToRgbaRows) {
  // TOVALIN_TRAY_PNG is a path given by the build.
  auto image = tray->decode_png(file_bytes(TOVALIN_TRAY_PNG));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 128u);
  EXPECT_EQ(image->height, 128u);
  ASSERT_EQ(image->pixels.size(), 128u * 128u * 4u);
  EXPECT_EQ(pixel(*image, 0, 0)[3], 0) << "outside the rounded square: transparent";
  EXPECT_EQ(pixel(*image, 64, 64), (std::array<std::uint8_t, 4>{255, 255, 255, 255}))
      << "the white dot in the middle";
}

TEST_F(TrayImage, AnImageWithoutAlphaGainsAnOpaqueOne) {
  // A 3 by 2 RGB pixbuf with no alpha channel. The fill value is in RGBA order, and its alpha byte
  // is lost because the pixbuf has no alpha channel.
  GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  gdk_pixbuf_fill(rgb, 0x102030ff);
  gchar* png = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(rgb, &png, &size, "png", nullptr, nullptr));
  g_object_unref(rgb);
  auto image = tray->decode_png({reinterpret_cast<const std::uint8_t*>(png), size});
  g_free(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels.size(), 3u * 2u * 4u);
  // The decoder must give back the colour bytes unchanged and add 0xff as alpha.
  EXPECT_EQ(pixel(*image, 2, 1), (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0xff}));
}

TEST_F(TrayImage, WhatIsNoPngFailsWithTheDecodersCause) {
  // Empty input, a GIF header, and a PNG signature cut short after four bytes.
  const std::vector<std::uint8_t> cases[] = {{}, {'G', 'I', 'F', '8'}, {0x89, 'P', 'N', 'G'}};
  for (const auto& bytes : cases) {
    auto image = tray->decode_png(bytes);
    ASSERT_FALSE(image) << bytes.size();
    EXPECT_FALSE(image.error().empty());
  }
  TrayIconSpec bad;
  // A 2 by 2 image needs 2 * 2 * 4 = 16 bytes, so 15 must be refused.
  bad.image = RgbaImage{2, 2, std::vector<std::uint8_t>(15)};
  EXPECT_FALSE(tray->add_icon(bad)) << "pixels that do not fill width x height";
}

}  // namespace
}  // namespace tovalin::shell
