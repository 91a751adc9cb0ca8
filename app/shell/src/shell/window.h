#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "shell/geometry_types.h"

namespace tovalin::shell {

// One top-level window with its web view, addressed by label. Every call may be made from any
// thread: the shell runs it on its main loop and waits for the answer.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  // Lets every pointer event pass through to whatever lies below the window.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // Cuts the window down to these rectangles (desktop pixels from its top-left corner): outside
  // them nothing of it is drawn and no pointer event reaches it, so whatever lies below shows and
  // gets the clicks. While it ignores the pointer it gets no pointer event anywhere. No rectangles
  // give the whole window back.
  virtual Status set_shape(std::span<const DesktopRect> rects) = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<std::string> title() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
};

}  // namespace tovalin::shell
