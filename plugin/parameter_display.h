// Display texts: the value of a control in the user's terms (milliseconds, hertz, decibels,
// signed amounts, semitones and octaves, tempo ratios, named choices), by GUI index 0..1028.
// Each text converts the stored value with the same taper that feeds the engine, so what the
// user reads is what the engine receives. 391 GUI indexes have a text; every other index (also
// outside 0..1028) has the empty text.
// Numbers are formatted locale-independently; every float-to-integer step saturates (NaN as 0);
// a text never outgrows the buffer it is written into.
#pragma once

#include "plugin/parameter_index.h"

#include <cstddef>
#include <cstdint>

namespace tw::plugin {

class ParameterTextBuffer;

// The stored value of a parameter 0..798, as a display text reads it: a borrowed callable that
// must outlive the call it is passed to.
class StoredValues {
public:
    template <class Read>
    explicit StoredValues(const Read& read) noexcept
        : object_(&read), call_([](const void* object, ParameterIndex index) noexcept -> float {
              return (*static_cast<const Read*>(object))(index);
          }) {}

    float operator()(ParameterIndex index) const noexcept { return call_(object_, index); }

private:
    const void* object_;
    float (*call_)(const void*, ParameterIndex) noexcept;
};

// Writes the display text of guiIndex and its terminator into text (size bytes), cut to fit;
// the empty text where the index has none. Returns the characters written. Nothing is written
// when size is 0. Thread: any; reads only through values.
std::size_t writeParameterValueText(std::int32_t guiIndex, StoredValues values, char* text,
                                    std::size_t size) noexcept;

// Empties the plug-in's text buffer, writes the display text of guiIndex into it and returns
// its address, valid until the buffer's next use. Thread: the editor's UI thread.
const char* getParameterValueText(ParameterTextBuffer& buffer, std::int32_t guiIndex,
                                  StoredValues values) noexcept;

} // namespace tw::plugin
