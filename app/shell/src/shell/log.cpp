/*
 * Writes the shell's diagnostic lines to standard error. Each line is one fwrite of a prefix, the
 * text and a newline. Debug lines pass through an environment check that is read once, and they
 * are stamped with the milliseconds counted from the first debug line written.
 */
#include "shell/log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovalin::shell {
namespace {

bool debug_enabled() {
  // Read only on the first call, so changing TOVALIN_LOG after that has no effect.
  static const bool enabled = [] {
    const char* level = std::getenv("TOVALIN_LOG");
    return level && std::string_view(level) == "debug";
  }();
  return enabled;
}

void write_line(std::string_view prefix, std::string_view line) {
  // The whole line is assembled first and written with a single fwrite, so the prefix and text are
  // not sent as separate writes.
  std::string text;
  text.reserve(prefix.size() + line.size() + 1);
  text.append(prefix).append(line).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void log_debug(std::string_view line) {
  if (!debug_enabled()) return;
  // Debug lines carry the time since the program started, to see where start-up spends it.
  static const auto start = std::chrono::steady_clock::now();
  // The start time is taken on the first debug line that passes the gate, so that line shows "+0
  // ms".
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  write_line("[shell] debug: +" + std::to_string(elapsed.count()) + " ms: ", line);
}

void log_error(std::string_view line) { write_line("[shell] error: ", line); }

}  // namespace tovalin::shell
