#pragma once

namespace tovalin::shell {

// Events of one window, delivered on the main thread to the window-event handlers.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  Kind kind;
  // For CloseRequested: set by a handler that vetoes the close.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

// Events of the whole run, delivered on the main thread to the run-event handler.
struct RunEvent {
  enum class Kind { Ready, Reopen, ExitRequested, Exit };
  Kind kind;
  bool has_visible_windows = false;  // for Reopen
  int exit_code = 0;                 // for ExitRequested and Exit
};

}  // namespace tovalin::shell
