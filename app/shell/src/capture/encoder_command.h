#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalin::capture {

// A desktop-pixel length made even for the encoder: an odd one loses 1.
std::int32_t even_length(std::int32_t length);

// The constant rate factor for a quality from 1 to 100: 51 - 0.51 x quality, rounded half away
// from zero (quality 50 gives 26, 100 gives 0).
std::int32_t constant_rate_factor(std::uint32_t quality);

// The audio device index of an `audio_device` setting ("2: Mic" gives 2): the text before the
// first colon as an unsigned decimal number; none for an empty or unreadable text.
std::optional<std::uint32_t> audio_device_index(std::string_view audio_device);

struct EncoderSettings {
  std::size_t width = 0;  // even
  std::size_t height = 0;
  std::uint32_t fps = 30;
  std::int32_t crf = 26;
  std::vector<std::string> audio_input;  // the arguments that open the audio input, or none
  std::filesystem::path mp4;
};

// How many frames ffmpeg's reader may hold while it waits for an audio input's first packet: two
// seconds' worth, at most 512 MiB, at least ffmpeg's own 8.
std::size_t video_queue_frames(const EncoderSettings& settings);

// ffmpeg's arguments for raw YUV 4:2:0 frames (encoder_frames.h) on standard input to a fragmented
// H.264 MP4 (with AAC audio when there is an audio input), with only errors on its standard error.
std::vector<std::string> encoder_arguments(const EncoderSettings& settings);

// The encoder's nice value. Grabbing must keep to its schedule, encoding need not: while the
// encoder catches up (its audio input started late, or the processor was busy), it would otherwise
// take every core for a while and delay grabs by more than an interval.
inline constexpr int kEncoderNiceness = 10;

// The variables the encoder gets over the program's environment: glibc's allocator uses large
// pages (each frame the encoder reads is a new allocation of a whole frame, many times a
// second, and its memory is made a large page at a time, not page by page), added to the
// allocator settings `tunables` (GLIBC_TUNABLES) already asks for, if any.
std::vector<std::string> encoder_environment(const char* tunables);

}  // namespace tovalin::capture
