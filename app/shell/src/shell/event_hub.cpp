/*
 * Keeps, for each view, its listeners, a bounded queue of pending items and at most one parked
 * fetch, all under one mutex. Senders build items under the lock and collect any fetch they can
 * now answer as a Delivery, then answer it after the lock is released. A view's load number is
 * assigned when its page entry is created, and it lets the hub drop channel messages aimed at a
 * load that has since been forgotten.
 */
#include "shell/event_hub.h"

#include <utility>
#include <vector>

namespace tovalin::shell {

using json = nlohmann::ordered_json;

namespace {

json take_all(std::deque<json>& queue) {
  json batch = json::array();
  for (auto& item : queue) batch.push_back(std::move(item));
  queue.clear();
  return batch;
}

}  // namespace

EventHub::Page& EventHub::page_of(ViewId view) {
  auto [page, begun] = pages_.try_emplace(view);
  // Load numbers come from one counter shared by all views, so a view that is forgotten and begun
  // again never reuses its old number.
  if (begun) page->second.load = next_load_++;
  return page->second;
}

std::uint64_t EventHub::listen(ViewId view, std::string_view label, std::string event) {
  std::lock_guard lock(mutex_);
  auto& page = page_of(view);
  // Each listen records the caller's label, which emit_to matches against.
  page.label = std::string(label);
  // Listener ids are unique across all pages, not per page.
  auto id = next_id_++;
  page.listeners.emplace(id, Listener{std::move(event)});
  return id;
}

bool EventHub::unlisten(ViewId view, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(view);
  if (page == pages_.end()) return false;
  auto listener = page->second.listeners.find(id);
  // An id registered for another event is left in place.
  if (listener == page->second.listeners.end() || listener->second.event != event) return false;
  page->second.listeners.erase(listener);
  return true;
}

std::optional<EventHub::Delivery> EventHub::enqueue(Page& page, json item) {
  // At the limit the oldest item goes first, so a page that never fetches keeps its 4096 most
  // recent items.
  if (page.queue.size() >= queue_limit) page.queue.pop_front();
  page.queue.push_back(std::move(item));
  if (!page.waiting) return std::nullopt;
  json batch = take_all(page.queue);
  auto responder = std::move(*page.waiting);
  page.waiting.reset();
  return Delivery{std::move(responder), std::move(batch)};
}

void EventHub::deliver_matching(const std::function<bool(const Page&)>& wanted,
                                std::string_view event, const json& payload) {
  std::vector<Delivery> answers;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : pages_) {
      Page& page = entry.second;
      if (!wanted(page)) continue;
      for (const auto& listener : page.listeners) {
        if (listener.second.event != event) continue;
        // One item per matching listener: a page with two listeners on the event gets two items,
        // told apart by id.
        json item{
            {"kind", "event"}, {"event", event}, {"id", listener.first}, {"payload", payload}};
        if (auto answer = enqueue(page, std::move(item))) answers.push_back(std::move(*answer));
      }
    }
  }
  // Answered outside the lock: a responder may run page code on this thread.
  for (auto& delivery : answers) delivery.answer();
}

void EventHub::emit(std::string_view event, const json& payload) {
  deliver_matching([](const Page&) { return true; }, event, payload);
}

void EventHub::emit_to(std::string_view label, std::string_view event, const json& payload) {
  deliver_matching([&](const Page& page) { return page.label == label; }, event, payload);
}

PageLoad EventHub::current_load(ViewId view) {
  std::lock_guard lock(mutex_);
  return {view, page_of(view).load};
}

void EventHub::send_channel(PageLoad target, std::uint64_t channel, const json& message) {
  std::optional<Delivery> answer;
  {
    std::lock_guard lock(mutex_);
    auto page = pages_.find(target.view);
    // A task may outlive the load that started it; its messages meant nothing to a later load.
    if (page == pages_.end() || page->second.load != target.load) return;
    json item{{"kind", "channel"}, {"id", channel}, {"message", message}};
    answer = enqueue(page->second, std::move(item));
  }
  if (answer) answer->answer();
}

void EventHub::fetch(ViewId view, Responder responder) {
  std::optional<Responder> replaced;
  std::optional<Delivery> now;
  {
    std::lock_guard lock(mutex_);
    auto& page = page_of(view);
    if (page.queue.empty()) {
      // The new responder is parked, and any earlier one is answered with an empty list after the
      // lock is released.
      replaced = std::exchange(page.waiting, std::move(responder));
    } else {
      now = Delivery{std::move(responder), take_all(page.queue)};
    }
  }
  if (replaced && *replaced) (*replaced)(json::array());
  if (now) now->answer();
}

void EventHub::forget(ViewId view) {
  std::optional<Responder> waiting;
  {
    std::lock_guard lock(mutex_);
    auto page = pages_.find(view);
    if (page == pages_.end()) return;
    waiting = std::move(page->second.waiting);
    pages_.erase(page);
  }
  // The next call for this view begins a new page with a fresh load number.
  if (waiting && *waiting) (*waiting)(json::array());
}

size_t EventHub::listener_count(ViewId view) const {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(view);
  return page == pages_.end() ? 0 : page->second.listeners.size();
}

}  // namespace tovalin::shell
