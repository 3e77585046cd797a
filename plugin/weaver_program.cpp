// CWeaver's program record as the host sees it: program name, chunk, MIDI channel word.
#include "plugin/weaver.h"

#include "platform/vst/vst_text.h"
#include "plugin/saturating_cast.h"

#include <cmath>
#include <cstring>

using namespace tw::plugin;

namespace {

// Words of the record that hold numbers; the words between hold the two text fields, whose
// bytes keep their order whatever the byte order of the numbers.
constexpr bool isNumberWord(std::size_t word) {
    return word <= ProgramRecord::kLastParameterWord || word == ProgramRecord::kMidiChannelWord;
}

bool isFormatVersion(std::uint32_t word) {
    float version;
    std::memcpy(&version, &word, sizeof version);
    return version == ProgramRecord::kFormatVersion;
}

} // namespace

// The name field is read and written word by word, as the audio thread writes it when MIDI loads
// a program.
void CWeaver::setProgramName(char* name) {
    std::lock_guard guard(programMutex_);
    ProgramRecord record;
    snapshotProgram(record);
    // Read no further than the record keeps, whether or not the text is terminated there.
    record.setProgramName(
        name != nullptr ? std::string_view(name, strnlen(name, ProgramRecord::kProgramNameSize))
                        : std::string_view());
    constexpr std::size_t first = ProgramRecord::kProgramNameOffset / 4;
    for (std::size_t w = first; w < first + ProgramRecord::kProgramNameSize / 4; ++w)
        storeWord(w, record.words[w]);
}

void CWeaver::getProgramName(char* name) {
    std::lock_guard guard(programMutex_);
    ProgramRecord record;
    snapshotProgram(record);
    record.getProgramName(name, platform::vst::kProgramNameBytes);
}

VstInt32 CWeaver::getChunk(void** data, bool /*isPreset*/) {
    std::lock_guard guard(programMutex_);
    snapshotProgram(chunkSnapshot);
    *data = chunkSnapshot.bytes();
    return static_cast<VstInt32>(ProgramRecord::kByteCount);
}

VstInt32 CWeaver::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
    if (data == nullptr || byteSize < 4) return 1;
    std::uint32_t version;
    std::memcpy(&version, data, sizeof version);
    bool swapped = false;
    if (!isFormatVersion(version)) {
        swapBytes(version);
        if (!isFormatVersion(version)) return 1;
        swapped = true;
    }

    std::lock_guard guard(programMutex_);
    ProgramWrite write(*this);
    // A new program, as a preset load: the old sound's voices stop first, so that none plays on
    // into the new patch.
    silenceEngine();
    // Bytes beyond the chunk keep their values: start from the record as it stands.
    ProgramRecord incoming;
    snapshotProgram(incoming);
    const std::size_t count =
        std::min(static_cast<std::size_t>(byteSize), ProgramRecord::kByteCount);
    std::memcpy(incoming.bytes(), data, count);
    if (swapped) {
        // A chunk from a machine of the other byte order: every number word is turned round
        // (only whole words that the chunk brought); the text bytes stay as they are.
        for (std::size_t w = 0; w < count / 4; ++w) {
            if (!isNumberWord(w)) continue;
            std::uint32_t raw;
            std::memcpy(&raw, &incoming.words[w], sizeof raw);
            swapBytes(raw);
            std::memcpy(&incoming.words[w], &raw, sizeof raw);
        }
    }
    // A number word that is not a finite number keeps the value it had; a parameter's word is
    // limited as setParameter limits it. Past a text's terminator, no word reads as one either.
    for (std::size_t w = ProgramRecord::kFirstParameterWord; w <= ProgramRecord::kLastParameterWord;
         ++w) {
        float& value = incoming.words[w];
        const ParameterIndex p = parameterOfWord(static_cast<std::int32_t>(w));
        if (!std::isfinite(value))
            value = loadWord(w);
        else if (p >= 0)
            value = tw::plugin::limitParameterValue(p, value);
    }
    incoming.clearNonFiniteTails(count);
    storeProgram(incoming);
    {
        SelectionLock lock(*this);
        readPresetPath();
        restoreSelection();
    }
    setProgram(0);

    std::int32_t channel = saturatingTrunc(loadWord(ProgramRecord::kMidiChannelWord));
    if (channel < 0 || channel > 16) channel = 0;
    midiChannel.store(channel);
    storeWord(ProgramRecord::kMidiChannelWord, static_cast<float>(channel));
    if (editorObject) editorObject->showMidiChannel(channel);
    return 0;
}

void CWeaver::setMidiChannel(std::int32_t channel) {
    storeWord(ProgramRecord::kMidiChannelWord, static_cast<float>(channel));
    midiChannel.store(channel);
}
