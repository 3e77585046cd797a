// The DirectSound role on ALSA: the devices are ALSA's playback PCMs; the looping secondary
// buffer lives in memory, and a feeder thread, paced by the monotonic clock, sends it to the PCM
// period by period, advancing the play cursor as it goes (so a device that takes samples at
// once, like ALSA's "null", still plays in real time). The 1 ms timer is a thread that wakes on
// absolute deadlines of the monotonic clock.
// Thread: see direct_sound.h.
#pragma once

#include "standalone/direct_sound.h"

#include <memory>

namespace standalone {

std::unique_ptr<ds::System> makeAlsaDirectSound();

} // namespace standalone
