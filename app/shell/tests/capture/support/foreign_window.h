#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/child_process.h"
#include "support/test_env.h"

namespace tovalin::testing {

// A pattern_window process (a window of another process) started for one test and stopped by its
// PID when the test ends.
class ForeignWindow {
 public:
  // `colour` "RRGGBB" shows a solid colour, "detailed" the detailed picture (detailed_picture.h);
  // empty shows the test pattern.
  ForeignWindow(int x, int y, int width, int height, const std::string& title,
                const std::string& colour = "");
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

 private:
  std::optional<Child> child_;
};

// A timecode_window process (time_code.h) at (x, y), stopped by its PID when the test ends.
class TimeCodeWindow {
 public:
  TimeCodeWindow(int x, int y);
  ~TimeCodeWindow();
  TimeCodeWindow(const TimeCodeWindow&) = delete;
  TimeCodeWindow& operator=(const TimeCodeWindow&) = delete;

  // For each code replaced on screen so far: how long after the moment it reads the next one
  // showed, in milliseconds. A painter kept from the processor leaves its code up for longer.
  std::unordered_map<std::uint32_t, double> shown_for() const;

 private:
  TempDir folder_;
  std::optional<Child> child_;
};

// The video's frames as RGB bytes, decoded by ffmpeg.
std::vector<std::string> decode_frames(const std::string& video, int width, int height);

// The part (x, y, width, height) of each of the video's frames as grey bytes, one a pixel.
std::vector<std::string> decode_grey_part(const std::string& video, int x, int y, int width,
                                          int height);

// The presentation time of each of the video's frames, in seconds, in order.
std::vector<double> frame_times(const std::string& video);

// ffprobe's description of every stream of a file, as JSON text.
std::string probe_streams(const std::string& file);

}  // namespace tovalin::testing
