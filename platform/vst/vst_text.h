// Bounded copies of the texts that cross the plug-in interface, and the buffer sizes the
// plug-in base classes assume. Thread: any; real-time safe.
#pragma once

#include "platform/vst/aeffect.h"

#include <cstddef>

namespace platform::vst {

// The buffer the dispatcher hands to a text virtual (getParameterName, getEffectName, ...):
// zeroed, this many bytes, so an override may write up to 255 characters and the terminator.
// The dispatcher then gives the host at most the host's buffer size below.
constexpr std::size_t kTextBufferBytes = 256;

// Bytes the host's buffer holds for each kind of text: the nominal length of the interface
// plus the terminator (the size hosts allocate, and what the reference string helper of the
// interface writes). Longer texts are cut to fit, always terminated.
constexpr std::size_t kParamTextBytes = kVstMaxParamStrLen + 1;     // label, display, name
constexpr std::size_t kProgramNameBytes = kVstMaxProgNameLen + 1;   // program names
constexpr std::size_t kEffectNameBytes = kVstMaxEffectNameLen + 1;  // effect name
constexpr std::size_t kVendorTextBytes = kVstMaxVendorStrLen + 1;   // vendor string
constexpr std::size_t kProductTextBytes = kVstMaxProductStrLen + 1; // product string
// A program name from the host (effSetProgramName) is read up to its terminator and at most
// this many bytes: a program record keeps 47 characters of it.
constexpr std::size_t kProgramNameInBytes = 48;

// Copies at most capacity - 1 characters of src (stopping at its terminator) into dst and
// terminates it. Reads no byte of src past the first terminator or past capacity - 1
// characters, so an unterminated source is safe as long as it holds capacity - 1 bytes.
// Returns the number of characters copied. capacity 0 writes nothing; a null src gives "".
inline std::size_t copyText(char* dst, std::size_t capacity, const char* src) noexcept {
    if (dst == nullptr || capacity == 0) return 0;
    std::size_t n = 0;
    if (src != nullptr) {
        while (n + 1 < capacity && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
    return n;
}

} // namespace platform::vst
