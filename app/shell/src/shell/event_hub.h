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

// One load of a page. A view keeps its id across reloads, and the page's own ids (its channels')
// start again with each load; what is sent to a load that has gone is dropped.
struct PageLoad {
  ViewId view = 0;
  std::uint64_t load = 0;

  bool operator==(const PageLoad&) const = default;
};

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
  // The view's present load: begun by the page's first call after the view was new or forgotten.
  PageLoad current_load(ViewId view);
  // To a channel of that load; dropped when the load has gone (reloaded, or its window destroyed).
  void send_channel(PageLoad page, std::uint64_t channel, const nlohmann::ordered_json& message);

  // The page's fetch: answered with a list of items at once when its queue holds some, else when
  // the next one arrives. A newer fetch replaces (and answers with an empty list) an older one.
  void fetch(ViewId view, Responder responder);

  // The page went away or loaded anew: its load ends, with its listeners and queue.
  void forget(ViewId view);

  size_t listener_count(ViewId view) const;

 private:
  struct Listener {
    std::string event;
  };
  struct Page {
    std::uint64_t load = 0;
    std::string label;
    std::map<std::uint64_t, Listener> listeners;
    std::deque<nlohmann::ordered_json> queue;
    std::optional<Responder> waiting;
  };

  // The view's page, begun as a new load when the view has none.
  Page& page_of(ViewId view);
  // A waiting fetch and the batch it is to be answered with, outside the lock.
  struct Delivery {
    Responder responder;
    nlohmann::ordered_json batch;
    void answer() { responder(std::move(batch)); }
  };
  // Queues `item`; returns the fetch to answer now, if one waits.
  std::optional<Delivery> enqueue(Page& page, nlohmann::ordered_json item);
  void deliver_matching(const std::function<bool(const Page&)>& wanted, std::string_view event,
                        const nlohmann::ordered_json& payload);

  mutable std::mutex mutex_;
  std::map<ViewId, Page> pages_;
  std::uint64_t next_id_ = 1;
  std::uint64_t next_load_ = 1;
};

}  // namespace tovalin::shell
