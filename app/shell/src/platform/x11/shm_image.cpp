#include "platform/x11/shm_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xutil.h>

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
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
    segment.shmaddr = image->data = nullptr;
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return fail("cannot map shared memory for the screen image");
  }
  segment.readOnly = False;
  bool attached = XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (!attached) return fail("the X server cannot attach the shared memory");
  return result;
}

ShmImage::~ShmImage() {
  if (segment_.shmaddr) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
  }
  if (image_) {
    image_->data = nullptr;
    XDestroyImage(image_);
  }
}

bool ShmImage::fill_from(Drawable drawable, int x, int y) {
  return XShmGetImage(display_, drawable, image_, x, y, AllPlanes);
}

}  // namespace tovalin::platform::x11
