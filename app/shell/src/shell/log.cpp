#include "shell/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovalin::shell {
namespace {

bool debug_enabled() {
  static const bool enabled = [] {
    const char* level = std::getenv("TOVALIN_LOG");
    return level && std::string_view(level) == "debug";
  }();
  return enabled;
}

void write_line(std::string_view prefix, std::string_view line) {
  std::string text;
  text.reserve(prefix.size() + line.size() + 1);
  text.append(prefix).append(line).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void log_debug(std::string_view line) {
  if (debug_enabled()) write_line("[shell] debug: ", line);
}

void log_error(std::string_view line) { write_line("[shell] error: ", line); }

}  // namespace tovalin::shell
