// The negative result codes of the standalone's layers (0 is success). Each layer has its own
// range: the hosted instrument -100 to -104, the audio layer -350, DirectSound -201 to -206,
// ASIO -301 to -312, MIDI input -401 to -403.
#pragma once

namespace standalone {

enum StandaloneError : int {
    kNoSuchProduct = -100,  // the name is no installed product's (callers treat it as -101)
    kLibraryMissing = -101, // the plug-in library or its entry `main` is missing
    kNoPlugin = -102,       // an editor rectangle asked without an effect record
    kNoEffectRecord = -104, // `main` answered no (usable) effect record
    kDsNoDevice = -201,     // the device object cannot be created (or no such device)
    kDsNoPrimaryBuffer = -202,
    kDsNoSecondaryBuffer = -203,
    kDsNoTimer = -204,     // the 1 ms resolution or the periodic timer cannot be started
    kDsNotPrepared = -205, // start without a secondary buffer
    kDsNoCooperativeLevel = -206,
    kAsioRateWithoutDriver = -301, // a sample rate asked with no driver loaded
    kAsioNotPresent = -302,
    kAsioCannotLoad = -303, // the driver cannot be loaded or initialised
    kAsioNoDriver = -304,   // no driver open or loaded
    kAsioHardware = -305,
    kAsioInvalidParameter = -306,
    kAsioInvalidMode = -307,
    kAsioNoClock = -308,
    kAsioNoMemory = -309,
    kAsioNotAdvancing = -310,
    kAsioOther = -311,
    kAsioNotPrepared = -312,   // start before prepare
    kSampleRateRefused = -350, // also when no protocol is selected
    kMidiNoBuffer = -401,      // the port's working buffer cannot be reserved
    kMidiOpenFailed = -402,    // the system cannot open the input
    kMidiStartFailed = -403,   // the system cannot start the opened input
};

} // namespace standalone
