#include "foreign_window.h"

#include <poll.h>

#include <stdexcept>

#include "capture/timed_run.h"

namespace tovalin::testing {

ForeignWindow::ForeignWindow(int x, int y, int width, int height, const std::string& title,
                             const std::string& colour) {
  std::vector<std::string> args{std::to_string(x), std::to_string(y), std::to_string(width),
                                std::to_string(height), title};
  if (!colour.empty()) args.push_back(colour);
  auto child =
      capture::Child::spawn(capture::Command{TOVALIN_PATTERN_WINDOW, args, capture::Stdio::Null,
                                             capture::Stdio::Piped, capture::Stdio::Inherit});
  if (!child) throw std::runtime_error(child.error());
  child_.emplace(std::move(*child));
  auto out = child_->take_stdout();
  pollfd ready{out.get(), POLLIN, 0};
  char line[16] = {};
  if (::poll(&ready, 1, 10000) != 1 || ::read(out.get(), line, sizeof line) <= 0) {
    throw std::runtime_error("the pattern window did not come up");
  }
}

ForeignWindow::~ForeignWindow() {
  (void)child_->kill();
  (void)child_->wait();
}

std::vector<std::string> decode_frames(const std::string& video, int width, int height) {
  auto output = capture::output_with_timeout(
      capture::Command{
          "ffmpeg",
          {"-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
          capture::Stdio::Null,
          capture::Stdio::Piped,
          capture::Stdio::Inherit},
      60);
  if (!output) throw std::runtime_error(output.error());
  std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 3;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frame_bytes <= output->stdout_bytes.size(); at += frame_bytes) {
    frames.push_back(output->stdout_bytes.substr(at, frame_bytes));
  }
  return frames;
}

std::string probe_streams(const std::string& file) {
  auto output = capture::output_with_timeout(
      capture::Command{"ffprobe",
                       {"-v", "error", "-count_frames", "-show_streams", "-of", "json", file},
                       capture::Stdio::Null,
                       capture::Stdio::Piped,
                       capture::Stdio::Inherit},
      60);
  if (!output) throw std::runtime_error(output.error());
  return output->stdout_bytes;
}

}  // namespace tovalin::testing
