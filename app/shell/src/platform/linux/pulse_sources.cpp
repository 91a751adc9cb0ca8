/*
 * Parses ffmpeg's PulseAudio source listing. Lines before the "Auto-detected sources for" header
 * are skipped. After it, each non-blank line must begin with "* " or two spaces. That mark is
 * stripped, and the rest is split into a name and an optional bracketed description. Any other
 * line ends the parse, and its trimmed text becomes the failure.
 */
#include "platform/linux/pulse_sources.h"

#include <optional>
#include <string_view>

namespace tovalin::platform::linux_os {
namespace {

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<PulseSource> parse_source(std::string_view line) {
  line = trim(line);
  // The name runs up to the first space. For "src.mic [Mic] (audio)", the name is "src.mic" and
  // the rest is "[Mic] (audio)".
  auto name_end = line.find(' ');
  std::string_view name = line.substr(0, name_end);
  if (name.empty()) return std::nullopt;
  std::string_view rest = name_end == std::string_view::npos ? "" : line.substr(name_end + 1);
  auto open = rest.find('[');
  // The last ']' is used, so a description that itself holds brackets is kept whole.
  auto close = rest.rfind(']');
  std::string_view description = name;
  // A description is taken only when the rest begins with '['; otherwise the name stands in. An
  // empty "[ ]" also falls back to the name.
  if (open == 0 && close != std::string_view::npos && close > open) {
    description = trim(rest.substr(1, close - 1));
    if (description.empty()) description = name;
  }
  return PulseSource{std::string(name), std::string(description)};
}

}  // namespace

Result<std::vector<PulseSource>> parse_pulse_sources(const std::vector<std::string>& lines) {
  std::vector<PulseSource> sources;
  bool listed = false;
  for (const auto& line : lines) {
    if (!listed) {
      // The header line itself is skipped by the continue, and only the lines after it are parsed.
      listed = line.starts_with("Auto-detected sources for");
      continue;
    }
    if (trim(line).empty()) continue;
    if (!line.starts_with("* ") && !line.starts_with("  ")) return fail(std::string(trim(line)));
    // A marked line with nothing after the mark yields no name and is dropped without failing.
    if (auto source = parse_source(line.substr(2))) sources.push_back(std::move(*source));
  }
  return sources;
}

}  // namespace tovalin::platform::linux_os
