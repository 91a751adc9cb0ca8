#pragma once

namespace tovalin::shell::gtk {

// Opens GTK's display (gtk_init_check) while keeping the system's OpenGL drivers out of this
// process; false when the display cannot be opened.
//
// The process draws nothing with OpenGL: GTK paints its windows with cairo, and the web processes
// render the pages. Yet GTK probes GLX as it opens the display, and WebKit opens an EGL display
// here as it starts its first web process; on Mesa each probe loads the driver and LLVM with it,
// some 24 MiB of this process's memory. GTK's probe is turned off with GDK_GL=disable, which GTK
// reads as it opens the display; libglvnd, the EGL dispatcher, is made to read its list of vendor
// libraries (which it does once, on its first call) from a list that names none. Both settings
// are taken back at once, so that the processes started from here inherit neither: the web
// processes find the system's drivers, with which they render. Values the user set are kept.
bool open_display_without_gl_drivers();

}  // namespace tovalin::shell::gtk
