#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/capture_devices.h"
#include "shell/app.h"

namespace tovalin::capture {

// The screen device indices ffmpeg lists; never empty ({1} when none can be read). The first list
// found is kept for the rest of the process.
std::vector<std::uint32_t> macos_screen_indices(shell::App& app,
                                                const platform::CaptureDevices& devices);

// The audio inputs as "{index}: {name}" texts, in listing order; fails with the lookup's or the
// run's text.
Result<std::vector<std::string>> list_audio_devices_inner(shell::App& app,
                                                          const platform::CaptureDevices& devices);

// The device listing: runs ffmpeg (10 s at most on `clock`) and returns its report, decoded and
// split into lines, as the system's ffmpeg writes it.
Result<std::vector<std::string>> device_report_lines(const std::filesystem::path& ffmpeg,
                                                     const platform::CaptureDevices& devices,
                                                     const Clock& clock);

// The listing's lines in avfoundation's form, each without ffmpeg's log-context prefix; fails with
// the report's text when it says that the devices could not be listed.
Result<std::vector<std::string>> avfoundation_lines(const std::vector<std::string>& report_lines,
                                                    const platform::CaptureDevices& devices);

// Drops the prefix that ffmpeg's log puts before each line of a device's report
// ("[AVFoundation indev @ 0x7f8...] "); other lines stay as they are.
std::vector<std::string> without_log_prefixes(const std::vector<std::string>& lines);

// The parse rules of the listing, over avfoundation lines.
std::optional<std::uint32_t> parse_device_index(std::string_view text);
std::vector<std::uint32_t> parse_screen_indices(const std::vector<std::string>& lines);
std::vector<std::string> parse_audio_devices(const std::vector<std::string>& lines);

}  // namespace tovalin::capture
