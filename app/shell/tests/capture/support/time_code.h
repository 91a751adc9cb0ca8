#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovalin::testing {

// The time code window (timecode_window) shows the system's monotonic clock in milliseconds,
// modulo 2^24, as a row of square blocks, the most significant bit first: white for 1, black for
// 0. It paints anew every kTimeCodeStepMs, each time in one request.
inline constexpr int kTimeCodeBits = 24;
inline constexpr int kTimeCodeBlock = 20;  // pixels per block, both ways
inline constexpr int kTimeCodeWidth = kTimeCodeBits * kTimeCodeBlock;
inline constexpr int kTimeCodeStepMs = 2;

// The monotonic clock in milliseconds, as the window shows it.
std::uint32_t time_code_now();

// Milliseconds, with their fraction, from the moment `code` reads to now.
double time_code_since(std::uint32_t code);

// Reads the code from a grey image of the window (one byte a pixel, kTimeCodeWidth x
// kTimeCodeBlock); none when a block is neither clearly white nor clearly black.
std::optional<std::uint32_t> read_time_code(std::string_view grey);

// Milliseconds from `earlier` to `later` on the code's 2^24 circle, negative when `later` lies
// before `earlier`.
std::int64_t time_code_difference(std::uint32_t later, std::uint32_t earlier);

}  // namespace tovalin::testing
