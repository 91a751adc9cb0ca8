#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/child_process.h"

namespace tovalin::capture {

// The two files of one recording: the MP4 the encoder writes and the GIF made from it.
struct RecordingOutputs {
  std::filesystem::path mp4;
  std::filesystem::path gif;
};

template <class T>
struct Guarded {
  std::mutex mutex;
  std::optional<T> value;
};

// The recording's slots, shared by starting and stopping. Locks: the pump thread's alone; the
// encoder's, and inside it the outputs'; never the other way round.
struct RecordingSlots {
  std::atomic<bool> capture_stop{false};
  Guarded<std::thread> capture_thread;
  Guarded<Child> ffmpeg_child;
  Guarded<RecordingOutputs> recording_outputs;
};

RecordingSlots& recording_slots();

}  // namespace tovalin::capture
