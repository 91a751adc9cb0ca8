#include "time_code.h"

#include <time.h>

namespace tovalin::testing {

std::uint32_t time_code_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
            static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<std::uint32_t>(ms & ((1u << kTimeCodeBits) - 1));
}

std::optional<std::uint32_t> read_time_code(std::string_view grey) {
  std::uint32_t code = 0;
  for (int bit = 0; bit < kTimeCodeBits; ++bit) {
    // The block's middle, clear of the edges that the encoder blurs.
    auto level = static_cast<unsigned char>(
        grey[static_cast<std::size_t>(kTimeCodeBlock / 2) * kTimeCodeWidth + bit * kTimeCodeBlock +
             kTimeCodeBlock / 2]);
    if (level > 64 && level < 192) return std::nullopt;
    code = code << 1 | (level >= 192 ? 1u : 0u);
  }
  return code;
}

std::int64_t time_code_difference(std::uint32_t later, std::uint32_t earlier) {
  constexpr std::int64_t kCircle = std::int64_t{1} << kTimeCodeBits;
  std::int64_t difference = (std::int64_t{later} - earlier) % kCircle;
  if (difference >= kCircle / 2) difference -= kCircle;
  if (difference < -kCircle / 2) difference += kCircle;
  return difference;
}

}  // namespace tovalin::testing
