/*
 * Converts the monotonic clock to the 24-bit millisecond code that timecode_window paints, and
 * reads such codes back. All arithmetic is taken modulo 2^24, so differences stay right when the
 * code wraps.
 */
#include "time_code.h"

#include <time.h>

namespace tovalin::testing {

namespace {

constexpr std::uint64_t kCircle = std::uint64_t{1} << kTimeCodeBits;

std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000 +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::uint32_t time_code_now() {
  return static_cast<std::uint32_t>(monotonic_ns() / 1000000 % kCircle);
}

double time_code_since(std::uint32_t code) {
  std::uint64_t ns = monotonic_ns();
  // Adding kCircle first keeps the unsigned subtraction from going below zero. For example, now 5
  // and code 16777210 give (5 + 16777216 - 16777210) % 16777216 = 11.
  std::uint64_t elapsed_ms = (ns / 1000000 % kCircle + kCircle - code) % kCircle;
  return static_cast<double>(elapsed_ms) + static_cast<double>(ns % 1000000) / 1e6;
}

std::optional<std::uint32_t> read_time_code(std::string_view grey) {
  std::uint32_t code = 0;
  for (int bit = 0; bit < kTimeCodeBits; ++bit) {
    // The block's middle, clear of the edges that the encoder blurs.
    auto level = static_cast<unsigned char>(
        grey[static_cast<std::size_t>(kTimeCodeBlock / 2) * kTimeCodeWidth +
             static_cast<std::size_t>(bit) * kTimeCodeBlock + kTimeCodeBlock / 2]);
    // Levels from 65 to 191 make the whole code unreadable.
    if (level > 64 && level < 192) return std::nullopt;
    code = code << 1 | (level >= 192 ? 1u : 0u);
  }
  return code;
}

std::int64_t time_code_difference(std::uint32_t later, std::uint32_t earlier) {
  constexpr auto kSignedCircle = static_cast<std::int64_t>(kCircle);
  std::int64_t difference = (std::int64_t{later} - earlier) % kSignedCircle;
  // For example, later 1 and earlier 16777215 give -16777214, which lies below -8388608, so it
  // becomes 2.
  if (difference >= kSignedCircle / 2) difference -= kSignedCircle;
  if (difference < -kSignedCircle / 2) difference += kSignedCircle;
  return difference;
}

}  // namespace tovalin::testing
