#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovalin::shell {

class App;

// An image as 8-bit RGBA rows, top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// One entry of the tray menu: an item with its id and text, or a separator.
struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool separator() const { return id.empty(); }
};

// What the tray reports about its icon. Trays that report nothing but the menu send none.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayIconSpec {
  RgbaImage image;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  // Called on the main thread with the id of the chosen item.
  std::function<void(App&, std::string_view)> on_menu_event;
  // Called on the main thread for every event of the icon.
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// The tray of the desktop shell, reached through the application handle. An icon lives until the
// process ends.
class Tray {
 public:
  virtual ~Tray() = default;
  // Decodes a PNG to 8-bit RGBA; fails with the decoder's cause.
  virtual Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) = 0;
  virtual Status add_icon(TrayIconSpec spec) = 0;
};

}  // namespace tovalin::shell
