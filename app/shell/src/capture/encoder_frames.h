#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tovalin::capture {

// The bytes of one frame as the encoder takes it: planar YUV 4:2:0 of an even width and height.
std::size_t encoder_frame_bytes(std::size_t width, std::size_t height);

// The frames for the encoder, made from grabbed images: each image is converted once, from BGRA to
// planar YUV 4:2:0 (BT.601, limited range, as ffmpeg's own conversion to the H.264 stream's format;
// each chroma sample is the mean of its 2x2 pixels), and then lent to the pipe as often as it
// stands for a frame. Given BGRA, ffmpeg would read four bytes a pixel from the pipe instead of 1.5
// and convert them at several times the processor time. Two buffers take turns, so that a frame is
// never converted into memory that the pipe may still hold.
class EncoderFrames {
 public:
  // None when the memory cannot be had. `width` and `height` are even.
  static std::unique_ptr<EncoderFrames> create(std::size_t width, std::size_t height);

  // Converts an image of the frame's size (rows of width x 4 bytes, no gap) into the buffer not
  // lent last, which becomes the current frame.
  void convert(std::span<const std::uint8_t> bgra);
  // The current frame, for the pipe: it stays untouched until a frame after it has been lent.
  std::span<const std::uint8_t> lend();

 private:
  EncoderFrames(std::size_t width, std::size_t height, std::unique_ptr<std::uint8_t[]> memory);
  std::uint8_t* buffer(std::size_t index) const;

  std::size_t width_;
  std::size_t height_;
  std::size_t frame_bytes_;
  std::unique_ptr<std::uint8_t[]> memory_;
  std::size_t current_ = 0;
  std::size_t lent_ = 1;
};

}  // namespace tovalin::capture
