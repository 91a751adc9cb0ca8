#include "capture/recording_slots.h"

namespace tovalin::capture {

RecordingSlots& recording_slots() {
  // Never destroyed: the program may end while a pump thread still runs and an encoder is held,
  // and destroying a running thread's handle at exit would abort the program.
  static auto& slots = *new RecordingSlots;
  return slots;
}

}  // namespace tovalin::capture
