// The controller map file "controlMidi" read by the plug-in. Afterwards the two tables agree
// (a controller's slots name parameters that name it, each parameter listed once), nothing is
// queued, and the map written back and read again is the same map.
#include "weaver_host.h"

#include "plugin/parameter_catalogue.h"

#include <array>
#include <fstream>
#include <iterator>

namespace {

using Map = tw::plugin::MidiControlMap;
constexpr const char* kMapFile = "save/controlMidi";

std::array<std::int32_t, tw::plugin::kLearnableParameterCount> controllers(const Map& map) {
    std::array<std::int32_t, tw::plugin::kLearnableParameterCount> out{};
    for (int p = 0; p < tw::plugin::kLearnableParameterCount; ++p)
        out[static_cast<std::size_t>(p)] = map.getController(p);
    return out;
}

void checkTables(const Map& map) {
    FUZZ_CHECK(!map.learnArmed() && map.learnCount() == 0 && !map.changed());
    for (int c = 0; c < Map::kControllers; ++c)
        for (int s = 0; s < Map::kSlots; ++s) {
            const int p = map.parameterOf(c, s);
            if (p == Map::kNone) continue;
            FUZZ_CHECK(tw::plugin::isLearnable(p));
            FUZZ_CHECK(map.getController(p) == c);
        }
    // No parameter is listed twice.
    std::array<int, tw::plugin::kLearnableParameterCount> listed{};
    for (int c = 0; c < Map::kControllers; ++c)
        for (int s = 0; s < Map::kSlots; ++s)
            if (const int p = map.parameterOf(c, s); p != Map::kNone)
                FUZZ_CHECK(++listed[static_cast<std::size_t>(p)] == 1);
    for (int p = 0; p < tw::plugin::kLearnableParameterCount; ++p) {
        const int c = map.getController(p);
        FUZZ_CHECK(c == Map::kNone || (c >= 0 && c < Map::kControllers));
    }
}

// Maps written by the plug-in: a few assignments, and one controller with every slot taken.
void writeSeeds(const fuzz::fs::path& folder) {
    CWeaver& w = fuzz::weaver();
    auto& install = fuzz::Install::get();
    w.clearControllers();
    w.assignController(0, 7);
    w.assignController(1, 7);
    w.assignController(42, 74);
    w.assignController(390, 127);
    FUZZ_CHECK(w.saveMidiControlMap() == 0);
    std::ifstream a(install.dir() / kMapFile, std::ios::binary);
    fuzz::writeSeed(folder, "few", std::string(std::istreambuf_iterator<char>(a), {}));
    for (int p = 0; p < 20; ++p)
        w.assignController(p, 1);
    FUZZ_CHECK(w.saveMidiControlMap() == 0);
    std::ifstream b(install.dir() / kMapFile, std::ios::binary);
    fuzz::writeSeed(folder, "full-controller", std::string(std::istreambuf_iterator<char>(b), {}));
    w.clearControllers();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    CWeaver& w = fuzz::weaver();
    install.writeFile(kMapFile, {reinterpret_cast<const char*>(data), size});
    FUZZ_CHECK(w.loadMidiControlMap() == 0);
    checkTables(w.controlMap());
    const auto read = controllers(w.controlMap());
    // Written back and read again (a map without assignments has nothing to lose).
    bool any = false;
    for (const std::int32_t c : read)
        any = any || c != Map::kNone;
    if (!any) {
        install.checkOutsideUntouched();
        return 0;
    }
    FUZZ_CHECK(w.saveMidiControlMap() == 0);
    FUZZ_CHECK(w.loadMidiControlMap() == 0);
    checkTables(w.controlMap());
    FUZZ_CHECK(controllers(w.controlMap()) == read);
    install.checkOutsideUntouched();
    return 0;
}
