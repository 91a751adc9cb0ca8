#include "capture/encoder_command.h"

#include <fmt/format.h>

#include "capture/device_listing.h"
#include "capture/utf8.h"
#include "geometry/rounding.h"

namespace tovalin::capture {

std::int32_t even_length(std::int32_t length) { return length % 2 != 0 ? length - 1 : length; }

std::int32_t constant_rate_factor(std::uint32_t quality) {
  return geometry::round_i32(static_cast<double>(quality) * 51.0 / -100.0 + 51.0);
}

std::optional<std::uint32_t> audio_device_index(std::string_view audio_device) {
  if (audio_device.empty()) return std::nullopt;
  return parse_device_index(audio_device.substr(0, audio_device.find(':')));
}

std::vector<std::string> encoder_arguments(const EncoderSettings& settings) {
  std::vector<std::string> args{"-f",
                                "rawvideo",
                                "-pixel_format",
                                "bgra",
                                "-video_size",
                                fmt::format("{}x{}", settings.width, settings.height),
                                "-framerate",
                                fmt::format("{}", settings.fps),
                                "-i",
                                "pipe:0"};
  args.insert(args.end(), settings.audio_input.begin(), settings.audio_input.end());
  for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-crf"})
    args.emplace_back(arg);
  args.push_back(fmt::format("{}", settings.crf));
  for (const char* arg : {"-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov"}) {
    args.emplace_back(arg);
  }
  if (!settings.audio_input.empty()) {
    // A live audio input never ends by itself: the encoder must end with the video, when its
    // standard input closes, or it is killed before it can finish the file.
    for (const char* arg : {"-c:a", "aac", "-b:a", "128k", "-ac", "2", "-shortest"}) {
      args.emplace_back(arg);
    }
  }
  args.emplace_back("-y");
  args.push_back(path_text(settings.mp4));
  return args;
}

}  // namespace tovalin::capture
