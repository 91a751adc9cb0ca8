/*
 * Sizes, allocates, converts and lends the encoder's YUV 4:2:0 frames. Both frames sit back to
 * back in one block, and the buffer index picks the half. convert fills whichever buffer was not
 * lent last, and lend marks the current one as lent, so the two calls alternate the buffers.
 */
#include "capture/encoder_frames.h"

#include <libyuv/convert.h>

#include <new>

namespace tovalin::capture {

std::size_t encoder_frame_bytes(std::size_t width, std::size_t height) {
  // The luma plane takes a byte per pixel, and each chroma plane a byte per 2x2 block: 1920x1080
  // gives 2073600 + 2 x 518400 = 3110400 bytes, 1.5 a pixel.
  return width * height + 2 * ((width / 2) * (height / 2));
}

std::unique_ptr<EncoderFrames> EncoderFrames::create(std::size_t width, std::size_t height) {
  // The nothrow form makes a failed allocation yield null here, so create answers none instead of
  // throwing.
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow)
                                             std::uint8_t[2 * encoder_frame_bytes(width, height)]);
  if (!memory) return nullptr;
  return std::unique_ptr<EncoderFrames>(new EncoderFrames(width, height, std::move(memory)));
}

EncoderFrames::EncoderFrames(std::size_t width, std::size_t height,
                             std::unique_ptr<std::uint8_t[]> memory)
    : width_(width),
      height_(height),
      frame_bytes_(encoder_frame_bytes(width, height)),
      memory_(std::move(memory)) {}

std::uint8_t* EncoderFrames::buffer(std::size_t index) const {
  return memory_.get() + index * frame_bytes_;
}

void EncoderFrames::convert(std::span<const std::uint8_t> bgra) {
  // libyuv's "ARGB" is a 32-bit word of that order, which lies in memory as blue, green, red,
  // alpha.
  current_ = 1 - lent_;
  // The planes lie Y, then U, then V; each chroma row is half the frame's width.
  std::uint8_t* y = buffer(current_);
  std::uint8_t* u = y + width_ * height_;
  std::uint8_t* v = u + (width_ / 2) * (height_ / 2);
  const auto width = static_cast<int>(width_);
  libyuv::ARGBToI420(bgra.data(), width * 4, y, width, u, width / 2, v, width / 2, width,
                     static_cast<int>(height_));
}

std::span<const std::uint8_t> EncoderFrames::lend() {
  // A second lend with no convert between returns the same buffer again.
  lent_ = current_;
  return {buffer(current_), frame_bytes_};
}

}  // namespace tovalin::capture
