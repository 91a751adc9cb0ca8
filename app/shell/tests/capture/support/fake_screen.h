#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/support/anonymous_buffer.h"
#include "platform/screen_capture.h"

namespace tovalin::testing {

// A screen whose windows, images and pointer a test sets. Images are solid 0x40 bytes, or, with
// `stamp_images`, each image's bytes all hold its stamp: twice its number modulo 128 (from 1), so
// that every stamp keeps a brightness of its own in the encoder's frames. An image of a buffer's
// size is made in the buffer.
struct FakeScreenState {
  std::mutex mutex;
  std::vector<platform::WindowDescription> windows;
  std::uint32_t image_width = 64, image_height = 48;
  std::optional<platform::Point> pointer;
  bool describe_fails = false;
  bool stamp_images = false;
  unsigned buffers = 2;           // how many image buffers the session takes turns with
  unsigned slow_image_every = 0;  // every n-th image takes `slow_image_takes` (0: none is slow)
  std::chrono::milliseconds slow_image_takes{0};
  int describe_requests = 0;
  int sessions_open = 0;            // sessions made and not yet dropped
  std::size_t images_in_place = 0;  // images made straight in a buffer of the session's
  std::vector<std::vector<std::uint32_t>> images_asked;  // the windows each image was composed of
};

class FakeSession final : public platform::ScreenSession {
 public:
  explicit FakeSession(std::shared_ptr<FakeScreenState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->sessions_open;
  }
  ~FakeSession() override {
    std::lock_guard lock(state_->mutex);
    --state_->sessions_open;
  }
  FakeSession(const FakeSession&) = delete;
  FakeSession& operator=(const FakeSession&) = delete;
  std::optional<std::vector<std::uint32_t>> on_screen_windows() override {
    std::lock_guard lock(state_->mutex);
    std::vector<std::uint32_t> ids;
    for (const auto& window : state_->windows)
      ids.push_back(static_cast<std::uint32_t>(*window.number));
    return ids;
  }
  std::optional<std::vector<platform::WindowDescription>> describe_windows(
      std::span<const std::uint32_t> ids) override {
    std::lock_guard lock(state_->mutex);
    ++state_->describe_requests;
    if (state_->describe_fails) return std::nullopt;
    std::vector<platform::WindowDescription> found;
    for (const auto& window : state_->windows) {
      for (auto id : ids) {
        if (window.number == id) found.push_back(window);
      }
    }
    return found;
  }
  std::optional<platform::ScreenImage> window_image(
      const platform::PointRect&, std::span<const std::uint32_t> windows) override {
    std::unique_lock lock(state_->mutex);
    state_->images_asked.emplace_back(windows.begin(), windows.end());
    ++images_;
    if (state_->slow_image_every && images_ % state_->slow_image_every == 0) {
      auto takes = state_->slow_image_takes;
      lock.unlock();
      std::this_thread::sleep_for(takes);
      lock.lock();
    }
    auto& pixels = pixels_[images_ % state_->buffers];
    pixels.assign(std::size_t{state_->image_width} * state_->image_height * 4, fill());
    return platform::ScreenImage{state_->image_width, state_->image_height, pixels};
  }
  std::unique_ptr<platform::ImageBuffer> create_buffer(std::uint32_t width,
                                                       std::uint32_t height) override {
    return std::make_unique<AnonymousBuffer>(width, height);
  }
  std::optional<platform::ScreenImage> window_image_into(const platform::PointRect& rect,
                                                         std::span<const std::uint32_t> windows,
                                                         platform::ImageBuffer& into) override {
    auto* buffer = dynamic_cast<AnonymousBuffer*>(&into);
    auto image = window_image(rect, windows);
    if (!image || !buffer || buffer->width != image->width || buffer->height != image->height) {
      return image;
    }
    std::fill(buffer->bytes().begin(), buffer->bytes().end(), fill());
    std::lock_guard lock(state_->mutex);
    ++state_->images_in_place;
    return platform::ScreenImage{image->width, image->height, buffer->bytes()};
  }
  std::optional<platform::Point> pointer_location() override {
    std::lock_guard lock(state_->mutex);
    return state_->pointer;
  }

 private:
  std::uint8_t fill() const {
    return state_->stamp_images ? static_cast<std::uint8_t>(2 * (images_ % 128)) : 0x40;
  }

  std::shared_ptr<FakeScreenState> state_;
  std::vector<std::uint8_t> pixels_[2];
  unsigned images_ = 0;
};

class FakeScreen final : public platform::ScreenCapture {
 public:
  std::shared_ptr<FakeScreenState> state = std::make_shared<FakeScreenState>();
  int preflight_answers_yes_from =
      0;  // the preflight call (counted from 1) from which on it says yes
  bool request_answer = false;
  int preflights = 0, requests = 0;

  bool preflight_access() override {
    ++preflights;
    return preflight_answers_yes_from > 0 && preflights >= preflight_answers_yes_from;
  }
  bool request_access() override {
    ++requests;
    return request_answer;
  }
  Result<std::unique_ptr<platform::ScreenSession>> open_session(double) override {
    return std::unique_ptr<platform::ScreenSession>(std::make_unique<FakeSession>(state));
  }
};

}  // namespace tovalin::testing
