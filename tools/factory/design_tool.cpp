// Design tool: tw_design_factory_presets <factory banks folder>. Writes every factory preset as
// the plug-in writes a preset: the default program, the design's settings stored over it, the
// text patch written by the patch writer with the cables as the engine would report them. The
// folder is emptied first, so a renamed preset leaves no stale file. A design that sets the
// formant filter's vowel gets the vowel's four bands stored, as the plug-in stores them when the
// vowel is set in the editor (a load applies the stored bands). A design is refused, and
// nothing written, when it cables a module that no rack slot shows, or uses a waveform whose
// width it leaves at the default program's value.
#include "engine/modules/formant_filter.h"
#include "plugin/cable_ports.h"
#include "plugin/default_program.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/patch_text.h"
#include "plugin/program_record.h"
#include "plugin/value_tapers.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "tools/factory/design_presets.h"
#include "tools/factory/rack_modules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tw::plugin;

class RecordOnly final : public ParameterSetter {
public:
    explicit RecordOnly(ProgramRecord& record) : record_(record) {}
    void setParameter(std::int32_t index, float value) override {
        record_.storeParameter(index, value);
    }

private:
    ProgramRecord& record_;
};

// The connections the engine would hold after the record's cable parameters were applied.
class RecordCables final : public CableSwitchboard {
public:
    explicit RecordCables(const ProgramRecord& record) : record_(record) {}
    OutputPortId sourceOf(InputPortId input) const noexcept override {
        for (ParameterIndex i = 0; i < kParameterCount; ++i) {
            if (inputPortOfParameter(i) != input) continue;
            const float v = record_.getParameter(i);
            return v >= 0.0f && v < 159.0f ? static_cast<OutputPortId>(v) : -1;
        }
        return -1;
    }
    void connect(OutputPortId, InputPortId) noexcept override {}
    void disconnect(InputPortId) noexcept override {}

private:
    const ProgramRecord& record_;
};

bool apply(ProgramRecord& record, const factory_design::PresetDesign& design,
           std::set<std::string>& set) {
    std::istringstream words(design.settings);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        ParameterIndex index = -1;
        const std::string identifier = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        const int port = findParameter(identifier, index);
        if (index < 0 || value.empty()) {
            std::fprintf(stderr, "%s: bad setting %s\n", design.name, word.c_str());
            return false;
        }
        set.insert(identifier);
        if (port >= 0) {
            const OutputPortId output = outputPortFromName(value);
            if (output < 0) {
                std::fprintf(stderr, "%s: no output %s\n", design.name, value.c_str());
                return false;
            }
            record.storeParameter(index, static_cast<float>(output));
        } else {
            char* end = nullptr;
            const float v = std::strtof(value.c_str(), &end);
            if (*end != '\0') {
                std::fprintf(stderr, "%s: bad value %s\n", design.name, word.c_str());
                return false;
            }
            record.storeParameter(index, v);
        }
    }
    return true;
}

// Stores the bands of the design's vowel, as the plug-in does after the vowel was set, each kept
// within its knob's range (a vowel's Q of 40 is stored as the knob's 20).
void storeVowelBands(ProgramRecord& record) {
    ParameterIndex vowel = -1, firstBand = -1;
    findParameter("FORMANT_VOYELLE", vowel);
    findParameter("FORMANT1_FREQ", firstBand);
    for (int band = 0; band < 4; ++band) {
        float frequency = 0.0f, gain = 0.0f, q = 0.0f;
        engine::FormantFilter::vowelFormant(record.getParameter(vowel), band, frequency, gain, q);
        const ParameterIndex f = firstBand + 3 * band;
        record.storeParameter(f, std::clamp(frequencyUntaper(frequency), 0.0f, 1.0f));
        record.storeParameter(f + 1, std::clamp(gainDbUntaper(gain), 0.0f, 1.0f));
        record.storeParameter(f + 2, std::clamp(rangeUntaper20(q), 0.0f, 1.0f));
    }
}

// The width identifier of an output whose shape its width sets (at the default program's width
// 0 a pulse is silent and an LFO's triangle a ramp), or empty.
std::string widthOf(std::string_view output) {
    const bool oscillator = output.starts_with("OUT_OSC"), lfo = output.starts_with("OUT_LFO");
    if ((!oscillator && !lfo) || output.size() < 12) return {};
    const std::string_view wave = output.substr(output.size() - 4);
    if (wave != "_SQR" && wave != "_TRI" && !(lfo && wave == "_SAW")) return {};
    return "WIDTH_" + std::string(output.substr(4, output.size() - 8));
}

// Why the design cannot be written as it stands, or empty.
std::string refusal(const ProgramRecord& record, const std::set<std::string>& set) {
    std::string why;
    for (ParameterIndex i = 0; i < kParameterCount; ++i) {
        if (inputPortOfParameter(i) < 0) continue;
        const std::string width = widthOf(outputPortIdentifier(
            static_cast<OutputPortId>(std::max(-1.0f, record.getParameter(i)))));
        if (!width.empty() && set.count(width) == 0) why += " " + width + " unset;";
    }
    for (const std::string& module : factory_design::modulesOutsideSlots(
             [&](ParameterIndex i) { return record.getParameter(i); }))
        why += " " + module + " cabled but in no rack slot;";
    return why;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <factory banks folder>\n", argv[0]);
        return 2;
    }
    const auto& designs = factory_design::presetDesigns();
    std::vector<ProgramRecord> records(designs.size());
    bool refused = false;
    for (std::size_t d = 0; d < designs.size(); ++d) {
        ProgramRecord& record = records[d];
        RecordOnly setter(record);
        initDefaultProgram(record, setter);
        std::set<std::string> set;
        if (!apply(record, designs[d], set)) return 1;
        if (set.count("FORMANT_VOYELLE") > 0) storeVowelBands(record);
        if (const std::string why = refusal(record, set); !why.empty()) {
            std::fprintf(stderr, "%s:%s\n", designs[d].name, why.c_str());
            refused = true;
        }
    }
    if (refused) return 1;

    const fs::path root = argv[1];
    std::error_code ec;
    fs::remove_all(root, ec);
    const PresetLibrarySettings settings("TarnWeave2", "TARN");
    for (std::size_t d = 0; d < designs.size(); ++d) {
        const auto& design = designs[d];
        const ProgramRecord& record = records[d];
        const fs::path folder = root / design.bank / design.subBank;
        fs::create_directories(folder, ec);
        const std::string path = (folder / (std::string(design.name) + ".txt")).string();
        CWinFileIO file(&settings);
        const RecordCables cables(record);
        if (file.open(path.c_str(), "wb") != kFileOk ||
            !writePatchText(file, {design.bank, design.subBank, design.name}, nullptr, record,
                            cables) ||
            file.close() != kFileOk) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
