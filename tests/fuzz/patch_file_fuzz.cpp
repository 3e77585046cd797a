// A text patch file read by loadPatch as the current preset's patch, then a short render. The
// load either takes the file or leaves the program as it was; either way the record keeps its
// version word and a MIDI channel of 0..16, and the output stays finite.
#include "weaver_host.h"

#include "plugin/patch_text.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kPatch = "save/P0/B0/I0/Parametres";

// The initial store's patch, and the same with attributes, a repeated and an unknown word.
void writeSeeds(const fuzz::fs::path& folder) {
    fuzz::weaver();
    std::ifstream in(fuzz::Install::get().dir() / kPatch, std::ios::binary);
    const std::string patch{std::istreambuf_iterator<char>(in), {}};
    fuzz::writeSeed(folder, "initial", patch);
    const std::size_t body = patch.find('\n', patch.find('\n', patch.find('\n') + 1) + 1) + 1;
    fuzz::writeSeed(folder, "attributes",
                    patch.substr(0, body) + "@ATTR author=me\n@ATTR kind=pad\n# note\n" +
                        patch.substr(body) + "UNKNOWN 1.0\nVOLUME_GENERAL 2.5e-01\n");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    CWeaver& w = fuzz::weaver();
    auto initial = fuzz::initialChunk();
    FUZZ_CHECK(w.setChunk(initial.data(), 3388) == 0);
    w.resume();
    FUZZ_CHECK(w.getCurrentBank() == 0 && w.getCurrentSubBank() == 0 && w.getCurrentPreset() == 0);
    install.writeFile(kPatch, {reinterpret_cast<const char*>(data), size});

    const auto before = fuzz::chunkOf(w);
    const int r = w.loadPatch();
    FUZZ_CHECK(r == 0 || r == 1);
    const auto after = fuzz::chunkOf(w);
    if (r == 1) FUZZ_CHECK(after == before);
    FUZZ_CHECK(std::memcmp(after.data(), initial.data(), 4) == 0);
    float channel;
    std::memcpy(&channel, after.data() + 4 * 846, 4);
    FUZZ_CHECK(channel >= 0.0f && channel <= 16.0f);
    fuzz::playAndRender(w);
    install.checkOutsideUntouched();
    return 0;
}
