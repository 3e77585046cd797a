// The ALSA sequencer as the system's MIDI input: one client with one input port; every readable
// port of the other clients at creation is a device, and opening a device subscribes the input
// port to it. One reader thread decodes the sequencer's events back into short messages and
// hands each to the receiver of the device it came from.
// Without a sequencer (no /dev/snd/seq) the back end lists no device and opens nothing.
// Thread: see midi_system.h.
#pragma once

#include "standalone/midi_system.h"

#include <memory>

namespace standalone {

// The back end, or a back end without devices when the sequencer cannot be opened.
std::unique_ptr<MidiSystem> makeAlsaMidiSystem();

} // namespace standalone
