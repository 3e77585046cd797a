// The host chunk through setChunk, then a short render. A refused chunk changes nothing; a
// taken one leaves the version word 2.0 (a chunk of the other byte order is turned round) and
// leaves a MIDI channel of 0..16; the host's bytes are never written; the output stays finite.
#include "weaver_host.h"

#include <cstring>

namespace {

float wordOf(const std::vector<std::uint8_t>& bytes, std::size_t w) {
    float f;
    std::memcpy(&f, bytes.data() + 4 * w, 4);
    return f;
}

// The version word 2.0 in either byte order.
bool takenVersion(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return false;
    static constexpr std::uint8_t little[4] = {0x00, 0x00, 0x00, 0x40};
    static constexpr std::uint8_t big[4] = {0x40, 0x00, 0x00, 0x00};
    return std::memcmp(data, little, 4) == 0 || std::memcmp(data, big, 4) == 0;
}

// The initial chunk, the same in the other byte order, and a short chunk.
void writeSeeds(const fuzz::fs::path& folder) {
    const auto& initial = fuzz::initialChunk();
    fuzz::writeSeed(folder, "initial", {reinterpret_cast<const char*>(initial.data()), 3388});
    auto swapped = initial;
    for (std::size_t i = 0; i + 4 <= swapped.size(); i += 4) {
        std::swap(swapped[i], swapped[i + 3]);
        std::swap(swapped[i + 1], swapped[i + 2]);
    }
    fuzz::writeSeed(folder, "swapped", {reinterpret_cast<const char*>(swapped.data()), 3388});
    fuzz::writeSeed(folder, "short", {reinterpret_cast<const char*>(initial.data()), 400});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    CWeaver& w = fuzz::weaver();
    // A chunk that is taken but shorter than the record keeps the rest of the record: start it
    // from the initial program so that the run does not depend on the inputs before it.
    if (size < 3388 && takenVersion(data, size)) {
        auto initial = fuzz::initialChunk();
        FUZZ_CHECK(w.setChunk(initial.data(), 3388) == 0);
    }
    w.resume();

    const std::vector<std::uint8_t> host(data, data + size);
    std::vector<std::uint8_t> given = host;
    const auto before = fuzz::chunkOf(w);
    const VstInt32 r = w.setChunk(given.data(), static_cast<VstInt32>(size));
    FUZZ_CHECK(given == host);
    const auto after = fuzz::chunkOf(w);
    FUZZ_CHECK((r == 0) == takenVersion(data, size));
    if (r == 1) {
        FUZZ_CHECK(after == before);
    } else {
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(size >= 4 && wordOf(after, 0) == 2.0f);
        const float channel = wordOf(after, 846);
        FUZZ_CHECK(channel >= 0.0f && channel <= 16.0f && channel == std::trunc(channel));
        FUZZ_CHECK(w.getMidiChannel() == static_cast<std::int32_t>(channel));
    }
    fuzz::playAndRender(w);
    install.checkOutsideUntouched();
    return 0;
}
