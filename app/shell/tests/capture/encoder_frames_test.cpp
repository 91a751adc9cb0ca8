#include "capture/encoder_frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace tovalin::capture {
namespace {

struct Colour {
  std::uint8_t blue, green, red;
};

// An image of w x h pixels in the grabs' byte order, each pixel from `colour_at(x, y)`.
template <class ColourAt>
std::vector<std::uint8_t> image(std::size_t w, std::size_t h, ColourAt colour_at) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      Colour c = colour_at(x, y);
      pixels.insert(pixels.end(), {c.blue, c.green, c.red, 0xff});
    }
  }
  return pixels;
}

std::vector<std::uint8_t> solid(Colour colour) {
  return image(2, 2, [&](auto, auto) { return colour; });
}

void expect_near(std::span<const std::uint8_t> got, std::vector<int> wanted, const char* what) {
  ASSERT_EQ(got.size(), wanted.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(std::abs(got[i] - wanted[i]), 1) << what << " byte " << i;
  }
}

constexpr Colour kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{0, 0, 255}, kGreen{0, 255, 0},
    kBlue{255, 0, 0};

TEST(EncoderFrames, ColoursInStudioRangeBt601) {
  const std::pair<Colour, std::array<int, 3>> cases[] = {
      {kBlack, {16, 128, 128}}, {kWhite, {235, 128, 128}}, {kRed, {82, 90, 240}},
      {kGreen, {145, 54, 34}},  {kBlue, {41, 240, 110}},
  };
  auto frames = EncoderFrames::create(2, 2);
  ASSERT_TRUE(frames);
  for (const auto& [colour, yuv] : cases) {
    frames->convert(solid(colour));
    expect_near(frames->lend(), {yuv[0], yuv[0], yuv[0], yuv[0], yuv[1], yuv[2]}, "solid colour");
  }
}

TEST(EncoderFrames, PlanesInOrderEachChromaSampleTheMeanOfItsFourPixels) {
  ASSERT_EQ(encoder_frame_bytes(4, 2), 8u + 2 + 2);
  // Left block red; right block black with white in its top row.
  auto pixels = image(4, 2, [](std::size_t x, std::size_t y) {
    if (x < 2) return kRed;
    return y == 0 ? kWhite : kBlack;
  });
  auto frames = EncoderFrames::create(4, 2);
  ASSERT_TRUE(frames);
  frames->convert(pixels);
  expect_near(frames->lend(), {82, 82, 235, 235, 82, 82, 16, 16, 90, 128, 240, 128}, "two blocks");
  // Half red, half black in one block: its colour is halfway to grey.
  auto block = EncoderFrames::create(2, 2);
  ASSERT_TRUE(block);
  block->convert(image(2, 2, [](std::size_t x, std::size_t) { return x == 0 ? kRed : kBlack; }));
  auto half = block->lend();
  EXPECT_NEAR(half[4], 109, 2);
  EXPECT_NEAR(half[5], 184, 2);
}

TEST(EncoderFrames, TheFrameLentLastStaysWhateverIsConvertedAfterIt) {
  auto frames = EncoderFrames::create(2, 2);
  ASSERT_TRUE(frames);
  frames->convert(solid(kWhite));
  auto lent = frames->lend();
  const std::vector<std::uint8_t> white(lent.begin(), lent.end());
  // An image that stood for no frame is converted over by the next one; the pipe may still hold
  // the white frame's pages meanwhile.
  frames->convert(solid(kBlack));
  frames->convert(solid(kRed));
  EXPECT_EQ(std::vector<std::uint8_t>(lent.begin(), lent.end()), white);
  auto red = frames->lend();
  EXPECT_NE(red.data(), lent.data());
  EXPECT_NEAR(red[0], 82, 1);
  EXPECT_EQ(frames->lend().data(), red.data()) << "a repeated frame is the same memory";
}

}  // namespace
}  // namespace tovalin::capture
