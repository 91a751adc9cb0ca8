#pragma once

#include <memory>

#include "platform/capture_devices.h"
#include "platform/process_launcher.h"

namespace tovalin::platform::linux_os {

// The Linux desktop's capture devices: PulseAudio sources through ffmpeg, the X screen through
// x11grab.
std::unique_ptr<CaptureDevices> make_capture_devices();

// The Linux desktop's programs: xdg-open for the privacy settings, tovalin-screencapture for
// screenshots.
std::unique_ptr<ProcessLauncher> make_process_launcher();

}  // namespace tovalin::platform::linux_os
