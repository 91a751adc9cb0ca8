#pragma once

#include <filesystem>

#include "base/result.h"
#include "shell/app.h"

namespace tovalin::capture {

// Finds the ffmpeg executable: on the search path, then as `binaries/ffmpeg` in the application's
// resource directory, then as `binaries/ffmpeg` in the project folder fixed at build time. Every
// call looks again. Fails with "resource dir error: {}" when the shell cannot give the resource
// directory, else with "FFmpeg not found. Install ffmpeg or place it in the binaries directory.".
Result<std::filesystem::path> find_ffmpeg(shell::App& app);

}  // namespace tovalin::capture
