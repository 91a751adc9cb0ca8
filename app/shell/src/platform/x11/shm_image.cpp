#include "platform/x11/shm_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "platform/x11/x11_connection.h"

namespace tovalin::platform::x11 {

Result<std::unique_ptr<ShmImage>> ShmImage::create(Display* display, Visual* visual, int depth,
                                                   unsigned width, unsigned height) {
  std::unique_ptr<ShmImage> result(new ShmImage(display));
  auto& segment = result->segment_;
  // The image keeps a pointer to its segment; the server finds the memory through it.
  result->image_ =
      XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height);
  XImage* image = result->image_;
  if (!image) return fail("cannot create a shared-memory image");
  segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                         IPC_CREAT | 0600);
  if (segment.shmid < 0) return fail("cannot allocate shared memory for the screen image");
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): shmat's failure value is the address -1.
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
    segment.shmaddr = image->data = nullptr;
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return fail("cannot map shared memory for the screen image");
  }
  segment.readOnly = False;
  // Errors of earlier requests are let go first; only the attach's own decides.
  XSync(display, False);
  take_last_error(display);
  bool attached = XShmAttach(display, &segment);
  // The server's refusal arrives as an error, not as the call's answer.
  XSync(display, False);
  attached = attached && take_last_error(display) == Success;
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(segment.shmaddr);
    segment.shmaddr = image->data = nullptr;
    return fail("the X server cannot share memory with this program");
  }
  return result;
}

Result<std::unique_ptr<ShmImage>> ShmImage::create_unshared(Display* display, Visual* visual,
                                                            int depth, unsigned width,
                                                            unsigned height) {
  std::unique_ptr<ShmImage> result(new ShmImage(display));
  result->image_ = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  XImage* image = result->image_;
  if (!image) return fail("cannot create a screen image");
  // XDestroyImage frees the pixels with the C library's free.
  image->data =
      static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  if (!image->data) return fail("cannot allocate memory for the screen image");
  return result;
}

ShmImage::~ShmImage() {
  if (segment_.shmaddr) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
  }
  if (image_) XDestroyImage(image_);
}

bool ShmImage::fill_rows_from(Drawable drawable, unsigned first_row, unsigned rows) {
  rows = std::min(rows, height() - std::min(first_row, height()));
  if (rows == 0) return true;
  if (!segment_.shmaddr) {
    return XGetSubImage(display_, drawable, 0, 0, image_->width, rows, AllPlanes, ZPixmap, image_,
                        0, static_cast<int>(first_row)) != nullptr;
  }
  // The server writes at the image's place in the segment: a band of the image lies further in.
  XImage band = *image_;
  band.data += static_cast<std::ptrdiff_t>(first_row) * image_->bytes_per_line;
  band.height = static_cast<int>(rows);
  if (XShmGetImage(display_, drawable, &band, 0, 0, AllPlanes)) return true;
  // The refusal came as an error, which the connection keeps: it is let go with the answer.
  take_last_error(display_);
  return false;
}

bool ShmImage::fill_from(Drawable drawable, int x, int y) {
  if (segment_.shmaddr) return XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
  return XGetSubImage(display_, drawable, x, y, image_->width, image_->height, AllPlanes, ZPixmap,
                      image_, 0, 0) != nullptr;
}

}  // namespace tovalin::platform::x11
