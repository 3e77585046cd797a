// The program's own back ends: "Direct X" on ALSA, "Asio" on JACK, MIDI input from the ALSA
// sequencer. Thread: user-interface.
#pragma once

#include "standalone/application.h"

namespace standalone {

Application::Backends systemBackends(void* mainWindow);

} // namespace standalone
