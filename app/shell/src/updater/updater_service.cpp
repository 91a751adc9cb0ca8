/*
 * Offers update checks and installations to pages as the shell service "updater". init reads the
 * configured endpoints and public key into settings_, which later calls only read. check runs
 * check_for_update in a task, stores each newer description under a fresh rid and answers its
 * summary; download_and_install looks up a stored rid and runs the installation in a task, sending
 * Started, Progress and Finished events over the page's channel. mutex_ guards found_ and
 * next_rid_, which several tasks share, and installing_ allows one installation at a time.
 */
#include "updater/updater_service.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "shell/app.h"
#include "updater/updater.h"

namespace tovalin::updater {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Missing text becomes JSON null in the answer.
ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

class UpdaterService final : public shell::PlatformService {
 public:
  explicit UpdaterService(std::filesystem::path installed_program) {
    settings_.installed_program = std::move(installed_program);
  }

  std::string_view name() const override { return "updater"; }

  Status init(shell::App& app, const json& config) override {
    app_ = &app;
    settings_.current = app.config().version;
    // A missing "endpoints" member reads as an empty list; a configuration that is not an object
    // gives a null value, which fails the list check.
    const json endpoints = config.is_object() ? config.value("endpoints", json::array()) : json();
    if (!endpoints.is_array()) return fail("updater: `endpoints` must be a list of addresses");
    for (const auto& endpoint : endpoints) {
      if (!endpoint.is_string()) return fail("updater: `endpoints` must be a list of addresses");
      settings_.endpoints.push_back(endpoint.get<std::string>());
    }
    // A key that cannot be read is reported by every check, not at start: the rest of the
    // program works without updates.
    if (config.is_object() && config.contains("pubkey") && config["pubkey"].is_string()) {
      settings_.key = read_public_key(config["pubkey"].get<std::string>());
    }
    return {};
  }

  bool handle(std::string_view command, shell::Invoke& call) override {
    if (command == "check") {
      check(call.caller(), std::move(call.respond));
      return true;
    }
    if (command == "download_and_install") {
      download_and_install(call);
      return true;
    }
    return false;
  }

 private:
  // Within the calling page's bound, like its task commands; an installation is one at a time.
  void check(const std::string& page, shell::Responder respond) {
    // The check runs in a task bound to the calling page, and the responder is moved into it.
    app_->runtime().spawn_for(page, [this, respond = std::move(respond)] {
      auto found = check_for_update(settings_);
      if (!found) return respond(fail(found.error()));
      if (!*found) return respond(ordered_json(nullptr));
      std::uint64_t rid = 0;
      {
        std::lock_guard lock(mutex_);
        // rids start at 1 and grow by one for each newer version found; nothing here removes an
        // entry from found_, so any rid answered stays usable.
        rid = next_rid_++;
        found_.emplace(rid, **found);
      }
      const UpdateDescription& update = **found;
      ordered_json answer;
      answer["rid"] = rid;
      answer["currentVersion"] = settings_.current.text;
      answer["version"] = update.version.text;
      answer["date"] = optional_text(update.pub_date);
      answer["body"] = optional_text(update.notes);
      respond(std::move(answer));
    });
  }

  void download_and_install(shell::Invoke& call) {
    auto rid = call.args.find("rid");
    // A negative rid is refused here, before it is read as unsigned, where it would wrap to a huge
    // number.
    if (rid == call.args.end() || !rid->is_number_integer() || rid->get<std::int64_t>() < 0) {
      return call.respond(fail("missing or invalid argument `rid`"));
    }
    auto channel = shell::channel_argument(call.args, "onEvent");
    if (!channel) return call.respond(fail(channel.error()));
    std::optional<UpdatePackage> package;
    {
      std::lock_guard lock(mutex_);
      auto found = found_.find(rid->get<std::uint64_t>());
      // Only the package is copied out under the lock; an unknown rid and a description without a
      // package both end in "no such update".
      if (found != found_.end()) package = found->second.package;
    }
    if (!package) return call.respond(fail("no such update; check for updates again"));
    // exchange sets the flag and returns its old value, so a request arriving during an
    // installation sees true and is refused; the task clears it when it ends.
    if (installing_.exchange(true)) {
      return call.respond(fail("an update is being installed already"));
    }
    // The package, channel id, sender and responder are all taken by value, so the task uses
    // nothing of call once it starts.
    app_->runtime().spawn([this, package = std::move(*package), id = *channel,
                           send = call.send_channel, respond = std::move(call.respond)] {
      // These handlers capture send and id by reference; they are only called inside
      // download_and_install below, while the task is running.
      InstallEvents events{
          .started =
              [&](std::optional<std::uint64_t> total) {
                ordered_json data;
                // contentLength is null when the download's total size is unknown.
                data["contentLength"] = total ? ordered_json(*total) : ordered_json(nullptr);
                send(id, ordered_json{{"event", "Started"}, {"data", data}});
              },
          .progress =
              [&](std::uint64_t part) {
                send(id, ordered_json{{"event", "Progress"},
                                      {"data", ordered_json{{"chunkLength", part}}}});
              },
          .finished =
              [&] {
                send(id, ordered_json{{"event", "Finished"}});
              }};
      auto installed = updater::download_and_install(settings_, package, events);
      // Cleared before responding, so a page that tries again as soon as it gets the reply is not
      // refused as busy.
      installing_ = false;
      respond(installed ? shell::Reply(ordered_json(nullptr))
                        : shell::Reply(fail(installed.error())));
    });
  }

  shell::App* app_ = nullptr;
  UpdaterSettings settings_;  // fixed once initialised
  std::mutex mutex_;
  std::map<std::uint64_t, UpdateDescription> found_;
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> installing_ = false;
};

}  // namespace

std::unique_ptr<shell::PlatformService> make_updater_service(
    std::filesystem::path installed_program) {
  return std::make_unique<UpdaterService>(std::move(installed_program));
}

}  // namespace tovalin::updater
