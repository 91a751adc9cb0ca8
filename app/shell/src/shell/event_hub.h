#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/invoke.h"

namespace tovalin::shell {

using ViewId = std::uint64_t;

// Delivers events and channel messages to pages. A page registers listeners; what is sent to it
// waits in its queue until the page fetches it. The page keeps one fetch outstanding, which is
// answered as soon as something arrives, so delivery needs no global object in the page.
class EventHub {
 public:
  // Most items a page's queue holds; beyond it the oldest are dropped.
  static constexpr size_t queue_limit = 4096;

  std::uint64_t listen(ViewId view, std::string_view label, std::string event);
  bool unlisten(ViewId view, std::string_view event, std::uint64_t id);

  // To every listener of `event` in every page.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  // To the listeners of `event` in the pages of the window labelled `label`.
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload);
  void send_channel(ViewId view, std::uint64_t channel, const nlohmann::ordered_json& message);

  // The page's fetch: answered with a list of items at once when its queue holds some, else when
  // the next one arrives. A newer fetch replaces (and answers with an empty list) an older one.
  void fetch(ViewId view, Responder responder);

  // The page went away or loaded anew: its listeners and queue are dropped.
  void forget(ViewId view);

  size_t listener_count(ViewId view) const;

 private:
  struct Listener {
    std::string event;
  };
  struct Page {
    std::string label;
    std::map<std::uint64_t, Listener> listeners;
    std::deque<nlohmann::ordered_json> queue;
    std::optional<Responder> waiting;
  };

  // Queues `item`; returns the fetch to answer now, if one waits.
  std::optional<std::pair<Responder, nlohmann::ordered_json>> enqueue(Page& page,
                                                                      nlohmann::ordered_json item);
  void deliver_matching(const std::function<bool(const Page&)>& wanted, std::string_view event,
                        const nlohmann::ordered_json& payload);

  mutable std::mutex mutex_;
  std::map<ViewId, Page> pages_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tovalin::shell
