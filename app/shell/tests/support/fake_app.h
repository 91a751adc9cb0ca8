#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/clipboard.h"
#include "shell/notifier.h"
#include "support/fake_tray.h"

namespace tovalin::testing {

// A window that records what was asked of it, for tests of code that drives windows by label.
// Each answer is a result, so that a test can make one query fail; while `fail_requests` is set,
// every request and query fails.
class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Status show() override {
    return record("show", [&] { visible = true; });
  }
  Status hide() override {
    return record("hide", [&] { visible = false; });
  }
  Status unminimize() override {
    return record("unminimize", [&] { minimized = false; });
  }
  Status set_focus() override {
    return record("set_focus", [&] { focused = true; });
  }
  Status set_position(shell::PhysicalPosition p) override {
    return record("set_position", [&] { inner = outer = p; });
  }
  Status set_size(shell::PhysicalSize s) override {
    return record("set_size", [&] { size = s; });
  }
  Status set_always_on_top(bool on) override {
    return record("set_always_on_top", [&] { on_top = on; });
  }
  Status set_ignore_cursor_events(bool on) override {
    return record("set_ignore_cursor_events", [&] { click_through = on; });
  }
  Status set_shape(std::span<const DesktopRect> rects) override {
    return record("set_shape", [&] { shape.assign(rects.begin(), rects.end()); });
  }
  Result<bool> is_visible() override { return answer(visible); }
  Result<bool> is_focused() override { return answer(focused); }
  Result<bool> is_minimized() override { return answer(minimized); }
  Result<double> scale_factor() override { return answer(scale); }
  Result<shell::PhysicalPosition> inner_position() override { return answer(inner); }
  Result<shell::PhysicalPosition> outer_position() override { return answer(outer); }
  Result<shell::PhysicalSize> inner_size() override { return answer(size); }
  Result<shell::PhysicalSize> outer_size() override { return answer(size); }
  Result<std::string> title() override { return answer(title_text); }
  Result<std::optional<shell::Monitor>> current_monitor() override { return answer(monitor); }

  std::vector<std::string> calls;  // every request, in order
  bool fail_requests = false;      // every request then fails with "window gone"
  Result<bool> visible = false, focused = false, minimized = false;
  bool on_top = false, click_through = false;
  std::vector<DesktopRect> shape;
  Result<double> scale = 1.0;
  Result<shell::PhysicalPosition> inner, outer;  // the content's and the frame's position
  Result<shell::PhysicalSize> size = shell::PhysicalSize{800, 600};
  Result<std::string> title_text;
  Result<std::optional<shell::Monitor>> monitor = shell::Monitor{"fake", {0, 0}, {1920, 1080}, 1.0};

 private:
  // Requests take turns, as a real window's do on the main loop: stops that arrive together may
  // move the same window from several threads at once.
  template <class F>
  Status record(const char* name, F&& change) {
    std::lock_guard lock(requests_);
    calls.emplace_back(name);
    if (fail_requests) return fail("window gone");
    change();
    return {};
  }
  template <class T>
  Result<T> answer(const Result<T>& value) {
    if (fail_requests) return fail("window gone");
    return value;
  }
  std::string label_;
  std::mutex requests_;
};

// An application with fake windows, recorded events, a fake tray, a real task runtime and the
// system's clock (or a test's own); a test may make the monitor list or the resource directory
// fail.
class FakeApp final : public shell::App {
 public:
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    windows_.push_back(window);
    return window;
  }

  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    for (auto& window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }
  std::vector<std::shared_ptr<shell::Window>> windows() override {
    return {windows_.begin(), windows_.end()};
  }
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    emitted.emplace_back(std::string(event), payload);
    return {};
  }
  Result<std::vector<shell::Monitor>> available_monitors() override { return monitors; }
  Result<std::optional<shell::Monitor>> primary_monitor() override {
    if (!monitors) return fail(monitors.error());
    if (monitors->empty()) return std::optional<shell::Monitor>();
    return std::optional(monitors->front());
  }
  Result<std::filesystem::path> resource_dir() override { return resources; }
  const shell::AppConfig& config() const override { return config_; }
  void exit(int code) override { exit_code = code; }
  void restart() override { restarted = true; }
  shell::TaskRuntime& runtime() override { return runtime_; }
  shell::Tray& tray() override { return fake_tray; }
  const Clock& clock() override { return clock_in_use ? *clock_in_use : system_clock_; }

  shell::AppConfig config_;
  const Clock* clock_in_use = nullptr;  // the system's clock when null
  Result<std::vector<shell::Monitor>> monitors =
      std::vector<shell::Monitor>{{"fake", {0, 0}, {1920, 1080}, 1.0}};
  Result<std::filesystem::path> resources = std::filesystem::path("/nonexistent");
  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  std::optional<int> exit_code;
  bool restarted = false;
  FakeTray fake_tray;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  SteadyClock system_clock_;
  shell::TaskRuntime runtime_;
};

// Notifications kept for the test to read.
class RecordingNotifier final : public shell::Notifier {
 public:
  Status notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    shown.emplace_back(std::string(title), std::string(body));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown;

 private:
  std::mutex mutex_;
};

// A clipboard that keeps what was written to it.
class KeptClipboard final : public shell::Clipboard {
 public:
  Status write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts.emplace_back(text);
    return {};
  }
  Result<std::string> read_text() override {
    std::lock_guard lock(mutex_);
    if (texts.empty()) return fail("empty");
    return texts.back();
  }
  std::vector<std::string> texts;

 private:
  std::mutex mutex_;
};

inline shell::Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return shell::Monitor{"m", {x, y}, {w, h}, 1.0};
}

}  // namespace tovalin::testing
