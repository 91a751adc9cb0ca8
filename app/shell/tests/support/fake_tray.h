#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/tray.h"

namespace tovalin::testing {

// A tray that keeps the icon it was given. Its decoder answers a small image, or fails with
// `decode_error`; adding the icon fails with `add_error`.
class FakeTray final : public shell::Tray {
 public:
  Result<shell::RgbaImage> decode_png(std::span<const std::uint8_t> png) override {
    decoded.assign(png.begin(), png.end());
    if (decode_error) return fail(*decode_error);
    return shell::RgbaImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  }
  Status add_icon(shell::TrayIconSpec spec) override {
    if (add_error) return fail(*add_error);
    icons.push_back(std::move(spec));
    return {};
  }

  std::vector<std::uint8_t> decoded;  // the bytes handed to the decoder
  std::vector<shell::TrayIconSpec> icons;
  std::optional<std::string> decode_error;
  std::optional<std::string> add_error;
};

}  // namespace tovalin::testing
