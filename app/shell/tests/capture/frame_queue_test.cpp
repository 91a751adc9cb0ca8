// The grab queue's memory: only the buffers in use and a few ahead of them are ever made, and
// making them never touches a buffer that was taken.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "capture/frame_queue.h"
#include "support/anonymous_buffer.h"

namespace tovalin::capture {
namespace {

// 2 MiB buffers, each its own memory like the screen's, made in steps of half a buffer.
constexpr std::uint32_t kWidth = 1024, kHeight = 512;
constexpr std::size_t kSlots = 20, kAhead = 4, kStep = std::size_t{1} << 20;

std::unique_ptr<FrameQueue> make_queue() {
  return FrameQueue::create(
      kSlots, [] { return std::make_unique<testing::AnonymousBuffer>(kWidth, kHeight); });
}

// Which buffers have memory, page by page.
std::vector<bool> made(const FrameQueue& queue) {
  std::vector<bool> result;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    auto bytes = queue.bytes(slot);
    std::vector<unsigned char> resident(bytes.size() / page);
    EXPECT_EQ(::mincore(bytes.data(), bytes.size(), resident.data()), 0);
    result.push_back(std::all_of(resident.begin(), resident.end(), [](auto p) { return p & 1; }));
  }
  return result;
}

std::vector<bool> first_made(std::size_t count) {
  std::vector<bool> result(kSlots, false);
  std::fill(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(count), true);
  return result;
}

void touch_all_wanted(FrameQueue& queue) {
  for (int step = 0; queue.touch_ahead(kAhead, kStep); ++step) {
    ASSERT_LT(step, 1000) << "touching never ends";
  }
}

TEST(FrameQueue, IsMadeOfBuffersOfOneSizeOnly) {
  EXPECT_TRUE(make_queue());
  int made = 0;
  EXPECT_FALSE(FrameQueue::create(kSlots, [&]() -> std::unique_ptr<platform::ImageBuffer> {
    return std::make_unique<testing::AnonymousBuffer>(kWidth, ++made == 3 ? 2 : kHeight);
  })) << "a buffer of another size";
  made = 0;
  EXPECT_FALSE(FrameQueue::create(kSlots, [&]() -> std::unique_ptr<platform::ImageBuffer> {
    if (++made == 3) return nullptr;
    return std::make_unique<testing::AnonymousBuffer>(kWidth, kHeight);
  })) << "a buffer that cannot be had";
}

TEST(FrameQueue, MakesTheMemoryOfTheBuffersInUseAndAFewAheadOnly) {
  auto queue = make_queue();
  ASSERT_TRUE(queue);
  EXPECT_EQ(made(*queue), first_made(0)) << "nothing is made before it is asked for";
  touch_all_wanted(*queue);
  EXPECT_EQ(made(*queue), first_made(kAhead));

  // A writer that keeps up gives each buffer back before the next grab: the same one comes back.
  for (int round = 0; round < 10; ++round) {
    auto slot = queue->take_free();
    ASSERT_TRUE(slot);
    EXPECT_EQ(*slot, 0u);
    queue->give_back(*slot);
    touch_all_wanted(*queue);
  }
  EXPECT_EQ(made(*queue), first_made(1 + kAhead));

  // A writer that falls behind: six buffers in use, holding images the touching must not change.
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < 6; ++i) {
    auto slot = queue->take_free();
    ASSERT_TRUE(slot);
    EXPECT_EQ(*slot, i) << "the lowest free buffer first";
    auto bytes = queue->bytes(*slot);
    std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(0xa0 + i));
    taken.push_back(*slot);
  }
  touch_all_wanted(*queue);
  EXPECT_EQ(made(*queue), first_made(6 + kAhead));
  for (auto slot : taken) {
    auto bytes = queue->bytes(slot);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](auto b) { return b == 0xa0 + slot; }))
        << "buffer " << slot << " was written while in use";
  }
  for (auto slot : taken) queue->give_back(slot);
  EXPECT_EQ(queue->take_free(), taken.back()) << "the last one handed back comes first";
}

}  // namespace
}  // namespace tovalin::capture
