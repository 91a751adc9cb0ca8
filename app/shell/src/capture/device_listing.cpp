/*
 * Runs ffmpeg's device listing with a ten-second limit and splits the report into lines. The
 * platform's CaptureDevices narrows these to the AVFoundation part, and "[name @ 0xhex] " prefixes
 * are then stripped. Screen indices or audio device names are parsed from what remains. Screen
 * indices are cached for the life of the process once first computed; audio devices are listed
 * afresh on each call.
 */
#include "capture/device_listing.h"

#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "base/timed_run.h"
#include "base/utf8.h"
#include "capture/ffmpeg.h"
#include "platform/capture_devices.h"

namespace tovalin::capture {
namespace {

constexpr std::uint64_t kListingSeconds = 10;

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\n\v\f\r";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string_view without_log_prefix(std::string_view line) {
  // For example, "[AVFoundation indev @ 0x7f8a] [0] Capture screen 0" becomes "[0] Capture screen
  // 0". A line whose bracket lacks " @ 0x" followed by hex digits is kept whole, so "[0] ..."
  // passes unchanged.
  if (!line.starts_with('[')) return line;
  auto close = line.find("] ");
  if (close == std::string_view::npos) return line;
  auto context = line.substr(1, close - 1);
  auto at = context.rfind(" @ 0x");
  if (at == std::string_view::npos || at == 0) return line;
  auto address = context.substr(at + 5);
  if (address.empty() ||
      address.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return line;
  }
  return line.substr(close + 2);
}

// The text between the first "[" and the first "]"; none when either is missing or out of order.
std::optional<std::string_view> bracket_text(std::string_view line) {
  auto open = line.find('[');
  auto close = line.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  return line.substr(open + 1, close - open - 1);
}

Result<std::vector<std::string>> device_listing(shell::App& app,
                                                const platform::CaptureDevices& devices) {
  auto ffmpeg = find_ffmpeg(app);
  if (!ffmpeg) return fail(ffmpeg.error());
  auto report = device_report_lines(*ffmpeg, devices, app.clock());
  if (!report) return fail(report.error());
  return avfoundation_lines(*report, devices);
}

}  // namespace

Result<std::vector<std::string>> device_report_lines(const std::filesystem::path& ffmpeg,
                                                     const platform::CaptureDevices& devices,
                                                     const Clock& clock) {
  auto run = devices.listing_run();
  // The listing run decides which stream carries the report. Only that stream is piped; the other
  // one and stdin go to /dev/null.
  Command command{ffmpeg, run.arguments, Stdio::Null,
                  run.report_on_stdout ? Stdio::Piped : Stdio::Null,
                  run.report_on_stdout ? Stdio::Null : Stdio::Piped};
  auto output = output_with_timeout(command, kListingSeconds, clock);
  if (!output) return fail(output.error());
  // The exit status says nothing: ffmpeg ends a listing with an error status by design.
  return split_lines(
      utf8_lossy(run.report_on_stdout ? output->stdout_bytes : output->stderr_bytes));
}

std::vector<std::string> without_log_prefixes(const std::vector<std::string>& lines) {
  std::vector<std::string> stripped;
  stripped.reserve(lines.size());
  for (const auto& line : lines) stripped.emplace_back(without_log_prefix(line));
  return stripped;
}

Result<std::vector<std::string>> avfoundation_lines(const std::vector<std::string>& report_lines,
                                                    const platform::CaptureDevices& devices) {
  // The platform's filtering sees the raw lines, prefixes included; the prefixes are stripped only
  // from what it returns.
  auto lines = devices.avfoundation_listing(report_lines);
  if (!lines) return fail(lines.error());
  return without_log_prefixes(*lines);
}

// Accepts surrounding whitespace, one leading '+', then decimal digits only. For example, " 12 "
// gives 12 and "+3" gives 3, while "-1", "1a" or "" give none. The check after each digit stops
// just past 4294967295, so the 64-bit value never overflows.
std::optional<std::uint32_t> parse_device_index(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> parse_screen_indices(const std::vector<std::string>& lines) {
  std::vector<std::uint32_t> indices;
  for (const auto& line : lines) {
    // For example, "[1] Capture screen 0" yields 1, the number in brackets, not the one after the
    // name.
    if (line.find("Capture screen") == std::string::npos) continue;
    auto text = bracket_text(line);
    if (!text) continue;
    if (auto index = parse_device_index(*text)) indices.push_back(*index);
  }
  return indices;
}

std::vector<std::string> parse_audio_devices(const std::vector<std::string>& lines) {
  std::vector<std::string> devices;
  bool in_audio = false;
  for (const auto& line : lines) {
    // The audio section starts after this header and ends at the first blank line; earlier lines,
    // video devices included, are skipped.
    if (line.find("AVFoundation audio devices:") != std::string::npos) {
      in_audio = true;
      continue;
    }
    if (!in_audio) continue;
    if (trim(line).empty()) break;
    auto close = line.find(']');
    if (close == std::string::npos) continue;
    // The name is what follows the first ']', so "[2] USB mic" becomes "2: USB mic". An empty name
    // or a non-numeric bracket skips the line.
    auto name = trim(std::string_view(line).substr(close + 1));
    if (name.empty()) continue;
    auto text = bracket_text(line);
    if (!text) continue;
    auto index = parse_device_index(*text);
    if (!index) continue;
    devices.push_back(fmt::format("{}: {}", *index, name));
  }
  return devices;
}

std::vector<std::uint32_t> macos_screen_indices(shell::App& app,
                                                const platform::CaptureDevices& devices) {
  static std::mutex cache_mutex;
  static std::optional<std::vector<std::uint32_t>> cache;
  {
    // The lock is held only to read or store the cache, never during the listing run.
    std::lock_guard lock(cache_mutex);
    if (cache) return *cache;
  }
  // A failed lookup or run reads as a listing without screens.
  auto lines = device_listing(app, devices);
  auto indices = lines ? parse_screen_indices(*lines) : std::vector<std::uint32_t>{};
  // With no screen found, the list falls back to index 1, and that fallback is cached too.
  if (indices.empty()) indices = {1};
  std::lock_guard lock(cache_mutex);
  cache = indices;
  return indices;
}

Result<std::vector<std::string>> list_audio_devices_inner(shell::App& app,
                                                          const platform::CaptureDevices& devices) {
  // Unlike the screen lookup, a failed listing here is returned as a failure, not an empty list.
  auto lines = device_listing(app, devices);
  if (!lines) return fail(lines.error());
  return parse_audio_devices(*lines);
}

}  // namespace tovalin::capture
