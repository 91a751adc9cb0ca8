#pragma once

#include <memory>

#include "platform/screen_capture.h"

namespace tovalin::platform::x11 {

// The screen of $DISPLAY. Access counts as granted when the display can be opened and read.
std::shared_ptr<platform::ScreenCapture> make_screen_capture();

}  // namespace tovalin::platform::x11
