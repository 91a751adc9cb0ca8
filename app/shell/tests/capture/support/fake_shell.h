#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/notifier.h"

namespace tovalin::testing {

// A window whose answers a test sets; every request is recorded by name.
class ScriptedWindow final : public shell::Window {
 public:
  explicit ScriptedWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Status show() override {
    // After show, is_visible reads true unless the test has stored an error in `visible`, which
    // replaces the value.
    return record("show", [&] { visible = true; });
  }
  Status hide() override {
    return record("hide", [&] { visible = false; });
  }
  Status unminimize() override {
    return record("unminimize", [] {});
  }
  Status set_focus() override {
    return record("set_focus", [] {});
  }
  Status set_position(shell::PhysicalPosition p) override {
    // Only the inner position follows set_position, so outer_position keeps whatever the test put
    // there.
    return record("set_position", [&] { inner = p; });
  }
  Status set_size(shell::PhysicalSize s) override {
    // One size serves both inner_size and outer_size, so a resize changes both readings at once.
    return record("set_size", [&] { size = s; });
  }
  Status set_always_on_top(bool) override {
    return record("set_always_on_top", [] {});
  }
  Status set_ignore_cursor_events(bool) override {
    return record("set_ignore_cursor_events", [] {});
  }
  // The Result fields behind these getters can hold an error, which makes the matching getter
  // fail.
  Result<bool> is_visible() override { return visible; }
  Result<bool> is_focused() override { return false; }
  Result<bool> is_minimized() override { return false; }
  Result<double> scale_factor() override { return scale; }
  Result<shell::PhysicalPosition> inner_position() override { return inner; }
  Result<shell::PhysicalPosition> outer_position() override { return outer; }
  Result<shell::PhysicalSize> inner_size() override { return size; }
  Result<shell::PhysicalSize> outer_size() override { return size; }
  Result<std::string> title() override { return label_; }
  // The window lies on no monitor. The answer is an empty optional, not an error.
  Result<std::optional<shell::Monitor>> current_monitor() override {
    return std::optional<shell::Monitor>();
  }

  // Request names in the order they were made, failed ones included.
  std::vector<std::string> calls;
  // When set, each request is still recorded, then fails with "window gone" and leaves every field
  // unchanged.
  bool fail_requests = false;
  Result<bool> visible = false;
  Result<double> scale = 1.0;
  Result<shell::PhysicalPosition> inner = shell::PhysicalPosition{};
  Result<shell::PhysicalPosition> outer = shell::PhysicalPosition{};
  shell::PhysicalSize size{800, 600};

 private:
  template <class F>
  Status record(const char* name, F&& change) {
    // Recording comes first so that failed requests also show in `calls`. `change` runs only when
    // the request succeeds.
    calls.emplace_back(name);
    if (fail_requests) return fail("window gone");
    change();
    return {};
  }
  std::string label_;
};

// An application with scripted windows, monitors and resource directory; events are recorded.
class ScriptedApp final : public shell::App {
 public:
  ScriptedApp() : runtime_(1) {}

  std::shared_ptr<ScriptedWindow> add_window(const std::string& label) {
    auto window = std::make_shared<ScriptedWindow>(label);
    windows_.push_back(window);
    return window;
  }
  // Returns the first window with the label, or nullptr when none has it. With duplicate labels,
  // later windows are reachable only through windows().
  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    for (auto& window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }
  std::vector<std::shared_ptr<shell::Window>> windows() override {
    // Windows come back in the order add_window made them.
    return {windows_.begin(), windows_.end()};
  }
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    // Held as nlohmann::json, so the payload's key order is not kept. The event is recorded even
    // when fail_events then refuses it.
    emitted.emplace_back(std::string(event), payload);
    if (fail_events) return fail("event refused");
    return {};
  }
  Result<std::vector<shell::Monitor>> available_monitors() override { return monitors; }
  // There is never a primary monitor. The answer is an empty optional rather than a failure.
  Result<std::optional<shell::Monitor>> primary_monitor() override {
    return std::optional<shell::Monitor>();
  }
  Result<std::filesystem::path> resource_dir() override { return resources; }
  const shell::AppConfig& config() const override { return config_; }
  // exit and restart do nothing, so code that calls them keeps running inside the test.
  void exit(int) override {}
  void restart() override {}
  shell::TaskRuntime& runtime() override { return runtime_; }
  shell::ManagedState& state() override { return state_; }

  // A test replaces these with its own monitors or path, or with an error to make the call fail.
  Result<std::vector<shell::Monitor>> monitors = std::vector<shell::Monitor>{};
  Result<std::filesystem::path> resources = std::filesystem::path("/nonexistent");
  std::vector<std::pair<std::string, nlohmann::json>> emitted;
  bool fail_events = false;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<ScriptedWindow>> windows_;
  shell::AppConfig config_;
  shell::TaskRuntime runtime_;
  shell::ManagedState state_;
};

// Notifications kept for the test to read.
class RecordingNotifier final : public shell::Notifier {
 public:
  Status notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    // Never fails. The mutex lets notifications arrive from several threads.
    shown.emplace_back(std::string(title), std::string(body));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown;

 private:
  std::mutex mutex_;
};

// Builds a monitor named "m" from the given position and size, with 1.0 as its last field.
inline shell::Monitor monitor_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return shell::Monitor{"m", {x, y}, {w, h}, 1.0};
}

}  // namespace tovalin::testing
