/*
 * Assembles the back ends for the application: each audio manager gets a newly made driver and the
 * same main window, while the MIDI system is made without a window.
 */
#include "standalone/system_backends.h"

#include "standalone/alsa_direct_sound.h"
#include "standalone/alsa_midi_system.h"
#include "standalone/asio_manager.h"
#include "standalone/dx_manager.h"
#include "standalone/jack_asio_driver.h"

namespace standalone {

Application::Backends systemBackends(void* mainWindow) {
    Application::Backends backends;
    backends.audio.directX = std::make_unique<DXManager>(makeAlsaDirectSound(), mainWindow);
    backends.audio.asio = std::make_unique<AsioManager>(makeJackAsioDriver(), mainWindow);
    backends.midi = makeAlsaMidiSystem();
    return backends;
}

} // namespace standalone
