/*
 * Starts the helper window programs as child processes and reads videos back through ffmpeg and
 * ffprobe. Both window classes go through start_window_program, which waits up to ten seconds for
 * the child's first output, and both destructors kill and reap their child. TimeCodeWindow passes
 * its program a log path inside its own TempDir, and shown_for reads that log back. The decoders
 * run ffmpeg under a timeout, cut its raw stdout into fixed-size frames and drop a trailing
 * partial frame.
 */
#include "foreign_window.h"

#include <poll.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "base/timed_run.h"

namespace tovalin::testing {

namespace {

// Starts a window program and waits for its "ready".
Child start_window_program(const char* program, const std::vector<std::string>& args) {
  // stdout is piped to catch "ready". stderr is inherited, so the program's messages appear in the
  // test's output.
  auto child = Child::spawn(Command{program, args, Stdio::Null, Stdio::Piped, Stdio::Inherit});
  if (!child) throw std::runtime_error(child.error());
  auto out = child->take_stdout();
  pollfd ready{out.get(), POLLIN, 0};
  char line[16] = {};
  // Any read of at least one byte within 10000 ms counts as ready. The text itself is not checked.
  if (::poll(&ready, 1, 10000) != 1 || ::read(out.get(), line, sizeof line) <= 0) {
    (void)child->kill();
    (void)child->wait();
    // The child is killed and reaped before the throw, so a window that never came up leaves no
    // process behind.
    throw std::runtime_error(std::string(program) + " did not come up");
  }
  return std::move(*child);
}

// Expects `child` to hold a process. Both constructors emplace one, or else throw, in which case
// no destructor runs.
void stop(std::optional<Child>& child) {
  (void)child->kill();
  (void)child->wait();
}

}  // namespace

ForeignWindow::ForeignWindow(int x, int y, int width, int height, const std::string& title,
                             const std::string& colour) {
  std::vector<std::string> args{std::to_string(x), std::to_string(y), std::to_string(width),
                                std::to_string(height), title};
  // With an empty colour no sixth argument is passed, and the program shows its test pattern.
  if (!colour.empty()) args.push_back(colour);
  child_.emplace(start_window_program(TOVALIN_PATTERN_WINDOW, args));
}

ForeignWindow::~ForeignWindow() { stop(child_); }

TimeCodeWindow::TimeCodeWindow(int x, int y) {
  // The log lives in folder_, which is declared before child_. It therefore exists before the
  // program starts, and the destructor body kills the program before the folder is removed.
  child_.emplace(start_window_program(
      TOVALIN_TIMECODE_WINDOW,
      {std::to_string(x), std::to_string(y), (folder_.path() / "shown.log").string()}));
}

std::unordered_map<std::uint32_t, double> TimeCodeWindow::shown_for() const {
  std::unordered_map<std::uint32_t, double> shown;
  std::ifstream log(folder_.path() / "shown.log");
  std::uint32_t code = 0;
  double ms = 0;
  while (log >> code >> ms) shown[code] = std::max(shown[code], ms);
  return shown;
}

TimeCodeWindow::~TimeCodeWindow() { stop(child_); }

std::vector<std::string> decode_frames(const std::string& video, int width, int height) {
  // ffmpeg gets 60 seconds. rgb24 gives 3 bytes a pixel.
  auto output = output_with_timeout(
      Command{"ffmpeg",
              {"-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
              Stdio::Null,
              Stdio::Piped,
              Stdio::Inherit},
      60, SteadyClock{});
  if (!output) throw std::runtime_error(output.error());
  // For example, 640 x 480 gives 921600 bytes a frame. width and height must match the video's, or
  // the frames come out misaligned.
  std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 3;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frame_bytes <= output->stdout_bytes.size(); at += frame_bytes) {
    frames.push_back(output->stdout_bytes.substr(at, frame_bytes));
  }
  return frames;
}

std::vector<std::string> decode_grey_part(const std::string& video, int x, int y, int width,
                                          int height) {
  // "-vsync passthrough" passes each decoded frame through once, without dropping or repeating any
  // to fit a rate. The crop filter takes width:height:x:y.
  auto output =
      output_with_timeout(Command{"ffmpeg",
                                  {"-v", "error", "-i", video, "-vsync", "passthrough", "-vf",
                                   "crop=" + std::to_string(width) + ":" + std::to_string(height) +
                                       ":" + std::to_string(x) + ":" + std::to_string(y),
                                   "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"},
                                  Stdio::Null,
                                  Stdio::Piped,
                                  Stdio::Inherit},
                          120, SteadyClock{});
  if (!output) throw std::runtime_error(output.error());
  // gray is one byte a pixel, so a 480 x 20 time code strip makes 9600 bytes a frame.
  std::size_t frame_bytes = static_cast<std::size_t>(width) * height;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frame_bytes <= output->stdout_bytes.size(); at += frame_bytes) {
    frames.push_back(output->stdout_bytes.substr(at, frame_bytes));
  }
  return frames;
}

std::vector<double> frame_times(const std::string& video) {
  // With csv=p=0, ffprobe prints one bare pts_time a line, with no section name.
  auto output =
      output_with_timeout(Command{"ffprobe",
                                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "frame=pts_time", "-of", "csv=p=0", video},
                                  Stdio::Null,
                                  Stdio::Piped,
                                  Stdio::Inherit},
                          120, SteadyClock{});
  if (!output) throw std::runtime_error(output.error());
  std::vector<double> times;
  std::size_t at = 0;
  while (at < output->stdout_bytes.size()) {
    auto end = output->stdout_bytes.find('\n', at);
    // A last line without a newline is still read.
    if (end == std::string::npos) end = output->stdout_bytes.size();
    auto line = output->stdout_bytes.substr(at, end - at);
    // Empty lines are skipped. A line that std::stod cannot read throws std::invalid_argument.
    if (!line.empty()) times.push_back(std::stod(line));
    at = end + 1;
  }
  return times;
}

std::string probe_streams(const std::string& file) {
  // -count_frames makes ffprobe decode every frame, so the stream description carries a counted
  // frame total.
  auto output = output_with_timeout(
      Command{"ffprobe",
              {"-v", "error", "-count_frames", "-show_streams", "-of", "json", file},
              Stdio::Null,
              Stdio::Piped,
              Stdio::Inherit},
      60, SteadyClock{});
  if (!output) throw std::runtime_error(output.error());
  return output->stdout_bytes;
}

}  // namespace tovalin::testing
