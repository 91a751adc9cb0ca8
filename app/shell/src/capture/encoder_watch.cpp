#include "capture/encoder_watch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/device_listing.h"

namespace tovalin::capture {
namespace {

// ffmpeg writes only its errors (it runs with "-loglevel error"); the first of them names the
// cause, and what follows is kept within this much.
constexpr std::size_t kKeptBytes = std::size_t{16} * 1024;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

Result<std::shared_ptr<EncoderWatch>> EncoderWatch::start(UniqueFd error_stream) {
  auto ended = ClockEvent::create();
  if (!ended) return fail(ended.error());
  auto stopped = ClockEvent::create();
  if (!stopped) return fail(stopped.error());
  auto watch =
      std::shared_ptr<EncoderWatch>(new EncoderWatch(std::move(*ended), std::move(*stopped)));
  try {
    watch->reader_ = std::jthread([raw = watch.get(), fd = std::move(error_stream)](
                                      std::stop_token stop) mutable { raw->read(stop, fd); });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return watch;
}

EncoderWatch::~EncoderWatch() {
  // The last owner may let go on the reading thread itself, from the end callback; that thread
  // then touches nothing of the watch any more, and ends by itself.
  // Else the reader's own end asks it to stop, and waits for it.
  if (reader_.get_id() == std::this_thread::get_id()) reader_.detach();
}

void EncoderWatch::read(std::stop_token stop, const UniqueFd& error_stream) {
  std::stop_callback wake(stop, [this] { stopped_.set(); });
  char buffer[4096];
  for (;;) {
    // Nothing comes once a stop is asked for: the watch is being dropped.
    if (stopped_.is_set()) return;
    pollfd watched[2] = {{error_stream.get(), POLLIN, 0}, {stopped_.descriptor(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
    if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t count = ::read(error_stream.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the end, or a read error: either way nothing more comes
    std::lock_guard lock(mutex_);
    auto room = kKeptBytes - std::min(kKeptBytes, text_.size());
    text_.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
  std::function<void()> ended;
  {
    std::lock_guard lock(mutex_);
    ended_.set();
    ended = std::move(on_end_);
  }
  if (ended) ended();
}

void EncoderWatch::on_end(std::function<void()> ended) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_.is_set()) {
      on_end_ = std::move(ended);
      return;
    }
  }
  ended();
}

bool EncoderWatch::wait_until_ended(const Clock& clock, Clock::time_point deadline) const {
  return ended_.wait_until(clock, deadline);
}

std::string EncoderWatch::error_text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::string encoder_failure_reason(const ExitStatus& status, std::string_view error_text) {
  for (const auto& line : without_log_prefixes(split_lines(utf8_lossy(error_text)))) {
    auto text = trimmed(line);
    // ffmpeg folds repeats of a line into this note, which says nothing by itself.
    if (!text.empty() && !text.starts_with("Last message repeated")) return std::string(text);
  }
  return fmt::format("the encoder ended with {}", status.describe());
}

}  // namespace tovalin::capture
