/*
 * Picks the on-screen windows a recording may show, keeping a verdict per window id so that each
 * new window is described once and checked by its owner, layer and title.
 */
#include "capture/overlay_filter.h"

namespace tovalin::capture {

bool is_own_overlay_window(const platform::WindowDescription& window, std::uint32_t own_pid) {
  // A window with no owner pid, or owned by another process, is never an overlay, whatever its
  // layer or title.
  if (!window.owner_pid || *window.owner_pid != static_cast<std::int64_t>(own_pid)) return false;
  if (window.layer && *window.layer > 0) return true;
  // A missing title compares as empty and matches none of the three.
  const std::string title = window.title.value_or("");
  return title == "Capture Overlay" || title == "Region Border" || title == "Recording";
}

std::vector<std::uint32_t> OverlayFilter::capturable_windows(platform::ScreenSession& screen) {
  auto listed = screen.on_screen_windows();
  // When the window list cannot be had, no window is returned at all.
  if (!listed) return {};
  std::vector<std::uint32_t> unseen;
  for (auto id : *listed) {
    if (!cache_.contains(id)) unseen.push_back(id);
  }
  if (!unseen.empty()) {
    if (auto descriptions = screen.describe_windows(unseen)) {
      for (const auto& description : *descriptions) {
        // A description without a number cannot be matched to an id and is skipped; its id is set
        // to false below.
        if (!description.number) continue;
        cache_[static_cast<std::uint32_t>(*description.number)] =
            is_own_overlay_window(description, own_pid_);
      }
    }
    // Windows left undescribed (gone, or the request failed) are never own overlay windows.
    for (auto id : unseen) cache_.try_emplace(id, false);
  }
  std::vector<std::uint32_t> capturable;
  for (auto id : *listed) {
    // Every listed id has an entry by now, so operator[] inserts nothing.
    if (!cache_[id]) capturable.push_back(id);
  }
  return capturable;
}

}  // namespace tovalin::capture
