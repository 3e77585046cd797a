/*
 * Provides the one plug-in instance that the plug-in's fuzz targets share, plus helpers to copy
 * its state and render it. The first call of weaver() gets the install directory, fills it with
 * the initial store, creates and resumes the instance, then keeps its chunk in gInitial. Targets
 * load that chunk back to start each input from the same state. The instance is not destroyed, so
 * whatever a target changes carries over to the next input unless it is reset.
 */
#include "weaver_host.h"

#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"

#include <cmath>
#include <cstring>

namespace fuzz {

namespace {

// Answers as a VST 2.4 host with fixed vendor and product names; other opcodes get 0, the usual
// reply for an unsupported request.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Fuzz Host Maker");
        return 1;
    case audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), "Fuzz Host");
        return 1;
    default:
        return 0;
    }
}

bool writeInitialPatch(const std::string& path) {
    return tw::plugin::writeDefaultPatch(
        path,
        {presets::kDefaultBankName, presets::kDefaultSubBankName, presets::kDefaultPresetName});
}

std::vector<std::uint8_t> gInitial;

} // namespace

CWeaver& weaver() {
    static CWeaver* w = [] {
        Install& install = Install::get();
        if (presets::createInitialStore(install.dir().string(), writeInitialPatch) != 0)
            fail("initial store", __FILE__, __LINE__);
        AudioEffect* effect =
            tw::plugin::createWeaver(&hostCallback, tw::plugin::kInstrumentIdentity);
        if (effect == nullptr) fail("instance", __FILE__, __LINE__);
        auto* made = static_cast<CWeaver*>(effect);
        made->setSampleRate(44100.0f);
        made->setBlockSize(256);
        made->resume();
        gInitial = chunkOf(*made);
        return made;
    }();
    return *w;
}

const std::vector<std::uint8_t>& initialChunk() {
    // Called for its side effect: gInitial is empty until the instance has been made.
    weaver();
    return gInitial;
}

std::vector<std::uint8_t> chunkOf(CWeaver& w) {
    void* data = nullptr;
    const VstInt32 size = w.getChunk(&data);
    // 3388 bytes are 847 four-byte words, so the last word starts at 4 * 846 = 3384, where the
    // patch target reads the MIDI channel. The bytes are copied because the pointer refers to the
    // plug-in's own memory.
    FUZZ_CHECK(size == 3388 && data != nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + size};
}

void renderChecked(CWeaver& w, int blocks, int frames) {
    static std::vector<float> in[2], out[2];
    // Sizes and clears the buffers before their addresses are taken below, since assign() may
    // reallocate. Clearing the output also keeps samples of an earlier call out of the check.
    for (auto* buffers : {in, out})
        for (int c = 0; c < 2; ++c)
            buffers[c].assign(static_cast<std::size_t>(frames), 0.0f);
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < blocks; ++b) {
        w.processReplacing(inputs, outputs, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                FUZZ_CHECK(std::isfinite(out[c][static_cast<std::size_t>(i)]));
    }
}

// Renders 4 * 256 = 1024 frames with the chord held and 512 after note -1 releases it, so the
// release is checked too.
void playAndRender(CWeaver& w) {
    for (const int note : {48, 60, 67})
        w.playNote(note, 100, 0);
    renderChecked(w, 4, 256);
    w.playNote(-1, 0, 0);
    renderChecked(w, 2, 256);
}

} // namespace fuzz
