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
  std::vector<std::string> args;
  // ffmpeg would otherwise wait for an audio input's first packet (seconds, for some sources)
  // while it opens its inputs, and take no frame meanwhile; the raw video needs no probing, and
  // the audio input's options fix its format.
  if (!settings.audio_input.empty()) args.emplace_back("-nofind_stream_info");
  for (std::string arg :
       {std::string("-f"), std::string("rawvideo"), std::string("-pixel_format"),
        std::string("bgra"), std::string("-video_size"),
        fmt::format("{}x{}", settings.width, settings.height), std::string("-framerate"),
        fmt::format("{}", settings.fps), std::string("-i"), std::string("pipe:0")}) {
    args.push_back(std::move(arg));
  }
  args.insert(args.end(), settings.audio_input.begin(), settings.audio_input.end());
  // The first frame is written before the encoder reads anything and only tells the pump when it
  // does (frame_pump): it is dropped, and the video starts with the next one at time 0.
  for (const char* arg : {"-vf", "trim=start_frame=1,setpts=PTS-STARTPTS", "-c:v", "libx264",
                          "-preset", "ultrafast", "-crf"}) {
    args.emplace_back(arg);
  }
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
