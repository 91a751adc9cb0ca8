#include "capture/recording_slots.h"

namespace tovalin::capture {

RecordingSlots& recording_slots() {
  static RecordingSlots slots;
  return slots;
}

}  // namespace tovalin::capture
