/*
 * Sets up the application on the window shell: handlers for window, run and tray events, the
 * one-time setup step, and the application context built from embedded resources. setup_app asks
 * for screen-capture access and logs the answer. It then builds the tray and registers the saved
 * shortcuts. A tray failure ends setup, but a shortcut failure never does, because defaults are
 * tried instead. generate_context throws on any missing or unparsable resource, and
 * build_context_on_thread turns that exception into exit status 101. An undecodable tray image
 * also ends the process with status 101.
 */
#include "main/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/os_error.h"
#include "main/capture_flow.h"
#include "main/hotkeys.h"
#include "settings/settings.h"
#include "shell/embedded_assets.h"
#include "shell/embedded_file.h"
#include "shell/tray.h"

namespace tovalin {

void show_main_window(shell::App& app) {
  // When no window has the label "main", nothing is done.
  auto window = app.get_window("main");
  if (!window) return;
  // Each request's failure is ignored and the next one is still sent.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_main_window_event(shell::Window& window, shell::WindowEvent& event) {
  // Only a close request on the "main" window is taken over; every other window and event kind is
  // left to the shell.
  if (window.label() != "main" || event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  // The window survives its close button, so the tray's "settings" entry or a reopen can show it
  // again.
  event.prevent_close();
  (void)window.hide();  // a failed hide is ignored
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Reopen) show_main_window(app);
}

void on_tray_icon_click(shell::App& app, const Services& services,
                        const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEvent::Kind::Click &&
      event.button == shell::TrayIconEvent::Button::Left &&
      event.state == shell::TrayIconEvent::ButtonState::Up) {
    open_overlay(app, services.state, "record");
  }
}

void on_tray_menu_event(shell::App& app, const Services& services, std::string_view id) {
  if (id == "quit") {
    app.exit(0);  // even while a recording runs: nothing is finished first
  } else if (id == "capture") {
    open_overlay(app, services.state, "record");
  } else if (id == "settings") {
    show_main_window(app);
  } else if (id == "check-updates") {
    show_main_window(app);
    (void)app.emit("check-for-updates", nullptr);  // a failure to send is ignored
  }
}

namespace {

// Written whole: a shortcut text may hold any character, a zero byte among them.
void log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The vector is built once, on first call, and shared afterwards. Each id here must match one that
// on_tray_menu_event compares. The empty entry before "Quit" is a default-constructed
// TrayMenuEntry.
const std::vector<shell::TrayMenuEntry>& tray_menu() {
  static const std::vector<shell::TrayMenuEntry> menu = {
      {"capture", "Capture"}, {"settings", "Settings"}, {"check-updates", "Check for Updates"}, {},
      {"quit", "Quit"},
  };
  return menu;
}

// The built-in tray image, decoded to RGBA. An image that cannot be decoded ends start-up.
shell::RgbaImage tray_image(shell::Tray& tray) {
  const auto* png = shell::find_embedded(shell::embedded_resources_table(), "/icons/tray.png");
  // The result starts as a failure, so an absent resource and a failed decode take the same exit
  // below.
  Result<shell::RgbaImage> image = fail("the program holds no tray image");
  if (png) image = tray.decode_png(png->bytes);
  if (!image) {
    log_line("Failed to load tray icon: " + image.error());
    // _Exit does not flush stdio streams, so the message is flushed by hand first.
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*image);
}

Status build_tray(shell::App& app, const Services& services) {
  auto& tray = app.tray();
  shell::TrayIconSpec spec;
  spec.menu = tray_menu();
  spec.image = tray_image(tray);
  spec.tooltip = "Quessel Clone";
  // Both handlers hold `services` by reference, and the icon handler also holds `app`. Both
  // objects must outlive the tray icon.
  spec.on_menu_event = [&services](shell::App& menu_app, std::string_view id) {
    on_tray_menu_event(menu_app, services, id);
  };
  spec.on_icon_event = [&app, &services](const shell::TrayIconEvent& event) {
    on_tray_icon_click(app, services, event);
  };
  return tray.add_icon(std::move(spec));
}

std::string fallback_record_hotkey(const std::string& error) {
  log_line("[setup] saved hotkey rejected (" + error + "), using default");
  return default_hotkey();
}

std::string fallback_screenshot_hotkey(const std::string& error) {
  log_line("[setup] saved screenshot hotkey rejected (" + error + "), using default");
  return default_screenshot_hotkey();
}

// Registers the saved pair (each rejected one replaced by its default), else the defaults. The
// file is never rewritten, and no outcome stops start-up.
void register_saved_hotkeys(shell::App& app, const Services& services) {
  // Settings are read from disk and the credential store each time this runs; nothing is cached.
  Settings settings = load_settings_inner(services.credentials);
  auto hotkey = validate_hotkey_inner(settings.hotkey);
  std::string recording = hotkey ? *hotkey : fallback_record_hotkey(hotkey.error());
  auto screenshot_hotkey = validate_hotkey_inner(settings.screenshot_hotkey);
  std::string screenshot = screenshot_hotkey
                               ? *screenshot_hotkey
                               : fallback_screenshot_hotkey(screenshot_hotkey.error());

  // When the chosen pair cannot be applied, the two defaults are tried once. A second failure is
  // only logged.
  auto applied = apply_hotkeys(app, services, recording, screenshot);
  if (applied) return;
  log_line("[setup] " + applied.error() + "; falling back to default shortcuts");
  auto defaults = apply_hotkeys(app, services, default_hotkey(), default_screenshot_hotkey());
  if (!defaults) log_line("[setup] default shortcuts failed too: " + defaults.error());
}

}  // namespace

Status setup_app(shell::App& app, const Services& services) {
  // The answer is only logged; a capture checks the permission again itself.
  bool granted = services.screen.request_access();
  std::fprintf(stderr, "[startup] CGRequestScreenCaptureAccess() -> %s\n",
               granted ? "true" : "false");

  // A tray failure is returned to the shell, and the shortcuts are then not registered at all.
  if (auto tray = build_tray(app, services); !tray) return tray;
  register_saved_hotkeys(app, services);
  return {};
}

namespace {

// Returns a view over the embedded bytes without copying them. An absent path throws, which
// becomes the panic text when the context is built on its thread.
std::string_view resource_text(std::string_view path) {
  const auto* file = shell::find_embedded(shell::embedded_resources_table(), path);
  if (!file) throw std::runtime_error("missing built-in resource " + std::string(path));
  return {reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()};
}

// Copies the embedded bytes into a buffer the context owns.
shell::Bytes resource_bytes(std::string_view path) {
  auto text = resource_text(path);
  return {text.begin(), text.end()};
}

template <class T>
T or_throw(Result<T> result) {
  if (!result) throw std::runtime_error(result.error());
  return std::move(*result);
}

}  // namespace

shell::Context generate_context() {
  shell::Context context;
  context.config = or_throw(shell::parse_app_config(resource_text("/tovalin.conf.json")));
  std::vector<shell::Capability> sets;
  // Every embedded file whose path starts with "/capabilities/" is parsed, in table order. All of
  // them are then resolved together into one permission set.
  for (const auto& file : shell::embedded_resources_table()) {
    if (file.path.starts_with("/capabilities/")) {
      sets.push_back(or_throw(shell::parse_capability(
          {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()})));
    }
  }
  context.permissions = or_throw(shell::PermissionSets::resolve(sets));
  context.assets = std::make_shared<shell::EmbeddedAssets>(shell::embedded_assets_table());
  context.default_window_icon_png = resource_bytes("/icons/32x32.png");
  return context;
}

namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes, the "8MiB" named in the error message.
constexpr size_t context_stack_size = size_t{8} * 1024 * 1024;

// Shared by the caller and the worker. The worker reads `build` and writes either `context` or
// `panic`; the caller reads them only after joining.
struct ContextJob {
  const std::function<shell::Context()>* build;
  std::optional<shell::Context> context;
  std::string panic;
};

void* run_job(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "tovalin-context");
  try {
    job->context = (*job->build)();
  } catch (const std::exception& error) {
    job->panic = error.what();
  } catch (...) {
    job->panic = "unknown error";
  }
  return nullptr;
}

}  // namespace

shell::Context build_context_on_thread(const std::function<shell::Context()>& build) {
  // `job` lives on the caller's stack. It stays valid because the caller blocks in pthread_join
  // before it returns.
  ContextJob job{&build, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 os_error_description(error).c_str());
    std::_Exit(101);
  }
  pthread_join(thread, nullptr);
  // An empty context means the build threw. `panic` then holds what() for a std::exception, or
  // "unknown error" for anything else.
  if (!job.context) {
    std::fprintf(stderr,
                 "[startup] the generated application context panicked during creation: %s\n",
                 job.panic.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace tovalin
