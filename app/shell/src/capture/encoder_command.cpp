#include "capture/encoder_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"
#include "capture/device_listing.h"
#include "capture/encoder_frames.h"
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

std::size_t video_queue_frames(const EncoderSettings& settings) {
  constexpr std::size_t kQueueBytes = std::size_t{512} << 20;
  constexpr std::size_t kFfmpegDefault = 8;
  std::size_t frame_bytes =
      std::max<std::size_t>(encoder_frame_bytes(settings.width, settings.height), 1);
  std::size_t two_seconds = std::size_t{settings.fps} * 2;
  return std::max(kFfmpegDefault, std::min(two_seconds, kQueueBytes / frame_bytes));
}

std::vector<std::string> encoder_arguments(const EncoderSettings& settings) {
  // Only errors reach the standard error, where the program reads why an encoder failed.
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
  // ffmpeg would otherwise wait for an audio input's first packet (seconds, for some sources)
  // while it opens its inputs, and take no frame meanwhile; the raw video needs no probing, and
  // the audio input's options fix its format.
  bool audio = !settings.audio_input.empty();
  if (audio) args.emplace_back("-nofind_stream_info");
  args.insert(args.end(), {"-f", "rawvideo", "-pixel_format", "yuv420p", "-video_size",
                           fmt::format("{}x{}", settings.width, settings.height), "-framerate",
                           fmt::format("{}", settings.fps)});
  if (audio) {
    // Unprobed, the raw video's rate would be unknown past the demuxer: the input's own rate
    // gives frame n the time n / fps. Until the audio's first packet has come, ffmpeg encodes
    // nothing; its reader goes on taking frames meanwhile, up to the queue's size, so that the
    // pump stays on time.
    args.insert(args.end(), {"-r", fmt::format("{}", settings.fps), "-thread_queue_size",
                             fmt::format("{}", video_queue_frames(settings))});
  }
  args.insert(args.end(), {"-i", "pipe:0"});
  args.insert(args.end(), settings.audio_input.begin(), settings.audio_input.end());
  // The first frame is written before the encoder reads anything and only tells the pump when it
  // does (frame_pump): it is dropped, and the video starts with the next one at time 0.
  for (const char* arg : {"-vf", "trim=start_frame=1,setpts=PTS-STARTPTS", "-c:v", "libx264",
                          "-preset", "ultrafast", "-crf"}) {
    args.emplace_back(arg);
  }
  args.push_back(fmt::format("{}", settings.crf));
  // A fragment at least every second, written out at once: an encoder that dies (killed, or its
  // disk full) leaves a file that plays up to its last second, not a header without frames.
  for (const char* arg : {"-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov",
                          "-frag_duration", "1000000", "-flush_packets", "1"}) {
    args.emplace_back(arg);
  }
  if (audio) {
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

std::vector<std::string> encoder_environment(const char* tunables) {
  std::string setting = "glibc.malloc.hugetlb=1";
  if (tunables && *tunables) setting = std::string(tunables) + ":" + setting;
  return {"GLIBC_TUNABLES=" + setting};
}

}  // namespace tovalin::capture
