/*
 * Exercises EventHub directly. Pages, identified by view number, listen for named events; emit
 * queues the payload for each listening page, and fetch hands a page its queue as one JSON array
 * or, when the queue is empty, holds the responder until something arrives. The tests cover
 * delivery order, unlisten, emit_to aimed at a window label, forget, the queue bound, and page
 * loads that keep channel messages from reaching a later load of the same view.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/event_hub.h"

namespace tovalin::shell {
namespace {

using nlohmann::json;

// Collects what a page's fetches were answered with.
struct Fetches {
  // Each element is one fetch's whole batch; value() assumes that every reply succeeds.
  std::vector<json> answers;
  Responder responder() {
    return [this](Reply reply) { answers.push_back(reply.value()); };
  }
};

TEST(EventHub, EventsReachOnlyListeningPagesInOrder) {
  EventHub hub;
  // The id returned by listen is carried in each entry delivered for that listener.
  auto first = hub.listen(1, "progress", "upload-progress");
  hub.listen(2, "main", "upload-complete");
  hub.emit("upload-progress", json{{"phase", "a"}, {"percent", 5.0}});
  hub.emit("upload-progress", json{{"phase", "b"}, {"percent", 50.0}});

  Fetches page1, page2;
  hub.fetch(1, page1.responder());
  ASSERT_EQ(page1.answers.size(), 1u);
  // Both emits wait in one queue and come back together, oldest first.
  ASSERT_EQ(page1.answers[0].size(), 2u);
  EXPECT_EQ(page1.answers[0][0]["payload"]["phase"], "a");
  EXPECT_EQ(page1.answers[0][1]["payload"]["phase"], "b");
  EXPECT_EQ(page1.answers[0][1]["id"], first);
  EXPECT_EQ(page1.answers[0][1]["event"], "upload-progress");

  hub.fetch(2, page2.responder());
  EXPECT_TRUE(page2.answers.empty()) << "page 2 listens to another event: its fetch waits";
  hub.emit("upload-complete", nullptr);
  ASSERT_EQ(page2.answers.size(), 1u);
  EXPECT_EQ(page2.answers[0][0]["event"], "upload-complete");
}

TEST(EventHub, UnlistenForgetAndTargetedEmit) {
  EventHub hub;
  auto id = hub.listen(1, "recording", "recording-timer-reset");
  hub.listen(2, "region-border", "recording-timer-reset");
  // Unlisten needs both the event name and the id to match; a wrong event leaves the listener in
  // place.
  EXPECT_FALSE(hub.unlisten(1, "other-event", id));
  EXPECT_TRUE(hub.unlisten(1, "recording-timer-reset", id));
  hub.emit("recording-timer-reset", 1);
  Fetches page1;
  hub.fetch(1, page1.responder());
  EXPECT_TRUE(page1.answers.empty());

  // emit_to reaches only the pages of the named window.
  hub.emit_to("recording", "recording-timer-reset", 2);  // page 2 lies in another window
  Fetches page2;
  hub.fetch(2, page2.responder());
  ASSERT_EQ(page2.answers.size(), 1u);
  EXPECT_EQ(page2.answers[0].size(), 1u) << "only the emit to every page reached it";

  hub.forget(1);
  ASSERT_EQ(page1.answers.size(), 1u) << "a forgotten page's waiting fetch is answered";
  EXPECT_EQ(page1.answers[0], json::array());
  EXPECT_EQ(hub.listener_count(1), 0u);
}

TEST(EventHub, QueueIsBoundedAndChannelsDeliver) {
  EventHub hub;
  hub.listen(1, "main", "flood");
  // queue_limit + 10 events plus one channel message make queue_limit + 11 entries; keeping
  // queue_limit drops the 11 oldest, payloads 0 to 10, so the first kept payload is 11.
  for (size_t i = 0; i < EventHub::queue_limit + 10; ++i) hub.emit("flood", i);
  hub.send_channel(hub.current_load(1), 7, json{{"event", "Progress"}});
  Fetches page;
  hub.fetch(1, page.responder());
  ASSERT_EQ(page.answers[0].size(), EventHub::queue_limit);
  EXPECT_EQ(page.answers[0][0]["payload"], 11) << "the oldest were dropped";
  EXPECT_EQ(page.answers[0].back()["kind"], "channel");
  EXPECT_EQ(page.answers[0].back()["id"], 7);
}

TEST(EventHub, ALoadGetsNothingOfAnEarlierLoadsChannels) {
  EventHub hub;
  hub.listen(1, "main", "check-for-updates");
  // A PageLoad names one load of a view; after forget, current_load returns a different value with
  // the same view.
  const PageLoad first = hub.current_load(1);
  hub.send_channel(first, 1, json{{"event", "Started"}});
  Fetches old_page;
  hub.fetch(1, old_page.responder());
  ASSERT_EQ(old_page.answers.size(), 1u);
  EXPECT_EQ(old_page.answers[0][0]["message"]["event"], "Started");

  hub.forget(1);                                            // the page loads anew in the same view
  hub.send_channel(first, 1, json{{"event", "Progress"}});  // the old load's download runs on
  const PageLoad second = hub.current_load(1);
  EXPECT_NE(second, first);
  EXPECT_EQ(second.view, first.view);
  Fetches new_page;
  hub.fetch(1, new_page.responder());
  // The message sent with the first load after forget was dropped, not kept for the new load.
  EXPECT_TRUE(new_page.answers.empty()) << new_page.answers[0].dump();
  hub.send_channel(first, 1, json{{"event", "Finished"}});
  EXPECT_TRUE(new_page.answers.empty()) << "a waiting fetch is not answered for the old load";
  hub.send_channel(second, 1, json{{"event", "Own"}});
  ASSERT_EQ(new_page.answers.size(), 1u);
  ASSERT_EQ(new_page.answers[0].size(), 1u) << new_page.answers[0].dump();
  EXPECT_EQ(new_page.answers[0][0]["message"]["event"], "Own");

  // A window that is gone: what its last load's tasks send is dropped, not kept for it.
  hub.forget(1);
  // After the second forget these sends, tagged with the second load, are also dropped, so the
  // next fetch finds nothing.
  for (int i = 0; i < 10; ++i) hub.send_channel(second, 1, i);
  Fetches next_page;
  hub.fetch(1, next_page.responder());
  EXPECT_TRUE(next_page.answers.empty()) << next_page.answers[0].dump();
  hub.forget(1);
}

}  // namespace
}  // namespace tovalin::shell
