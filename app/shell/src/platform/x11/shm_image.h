#pragma once

#include "base/result.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <span>

namespace tovalin::platform::x11 {

// A 32-bit image that the X server fills in one request. A shared one lies in shared memory, whose
// segment is marked for removal as soon as both sides have attached it, so it cannot outlive the
// program; an unshared one lies in this program's memory and its pixels come over the connection.
// The memory's pages are made by whichever side first writes them.
class ShmImage {
 public:
  // Fails when the server refuses to attach the memory (a display reached over the network or
  // from another IPC namespace); `display` must be a Connection's.
  static Result<std::unique_ptr<ShmImage>> create(Display* display, Visual* visual, int depth,
                                                  unsigned width, unsigned height);
  static Result<std::unique_ptr<ShmImage>> create_unshared(Display* display, Visual* visual,
                                                           int depth, unsigned width,
                                                           unsigned height);
  ~ShmImage();
  ShmImage(const ShmImage&) = delete;
  ShmImage& operator=(const ShmImage&) = delete;

  // Fills the whole image from `drawable` at (x, y); false when the server refuses.
  bool fill_from(Drawable drawable, int x, int y);
  // Fills `rows` rows of the image from `first_row` on with the top rows of `drawable`, so that
  // the memory they lie in is made: by the server when the image is shared. False when the
  // server refuses (as when the drawable is smaller than the rows).
  bool fill_rows_from(Drawable drawable, unsigned first_row, unsigned rows);

  unsigned width() const { return image_->width; }
  unsigned height() const { return image_->height; }
  std::span<std::uint8_t> pixels() const {
    return {reinterpret_cast<std::uint8_t*>(image_->data),
            static_cast<std::size_t>(image_->bytes_per_line) * image_->height};
  }

 private:
  explicit ShmImage(Display* display) : display_(display) {}
  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
};

}  // namespace tovalin::platform::x11
