#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/screen_capture.h"

namespace tovalin::testing {

// An image buffer in memory of its own mapping, whose pages are made as they are first written
// (as a screen's shared memory is), of `width` x `height` pixels.
class AnonymousBuffer final : public platform::ImageBuffer {
 public:
  AnonymousBuffer(std::uint32_t image_width, std::uint32_t image_height)
      : width(image_width), height(image_height), length_(std::size_t{width} * height * 4) {
    void* mapped =
        ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    memory_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
  }
  ~AnonymousBuffer() override {
    if (memory_) ::munmap(memory_, length_);
  }
  AnonymousBuffer(const AnonymousBuffer&) = delete;
  AnonymousBuffer& operator=(const AnonymousBuffer&) = delete;

  std::span<std::uint8_t> bytes() const override { return {memory_, memory_ ? length_ : 0}; }
  void make_ready(std::size_t offset, std::size_t count) override {
    std::memset(memory_ + offset, 0, count);
  }

  const std::uint32_t width, height;

 private:
  std::size_t length_;
  std::uint8_t* memory_ = nullptr;
};

}  // namespace tovalin::testing
