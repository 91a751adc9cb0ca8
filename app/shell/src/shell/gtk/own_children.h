#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace tovalin::shell::gtk {

// The processes whose parent is this process, exited ones not yet waited for included.
std::vector<pid_t> own_children();

// Asks every child of this process to end (SIGTERM), kills those still running after `grace`
// (SIGKILL), and waits for all of them. A program that replaces itself with execv must do this
// first: the new program knows nothing of the old one's children, so they would run on unowned
// or stay behind as zombies.
void end_own_children(std::chrono::milliseconds grace);

}  // namespace tovalin::shell::gtk
