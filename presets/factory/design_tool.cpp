// Design tool: tw_design_factory_presets <factory banks folder>. Writes every factory preset as
// the plug-in writes a preset: the default program, the design's settings stored over it, the
// text patch written by the patch writer with the cables as the engine would report them. The
// folder is emptied first, so a renamed preset leaves no stale file.
#include "plugin/cable_ports.h"
#include "plugin/default_program.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/patch_text.h"
#include "plugin/program_record.h"
#include "presets/factory/design_presets.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace tw::plugin;

// Gives initDefaultProgram a setter with no engine behind it: in main the record argument and this
// setter lead to the same ProgramRecord, which must outlive the setter because only a reference is
// kept.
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
        // Scans the parameters until one belongs to this input; that first match decides the
        // answer, even when its value means no cable.
        for (ParameterIndex i = 0; i < kParameterCount; ++i) {
            if (inputPortOfParameter(i) != input) continue;
            // The range is tested before the cast, since casting an out-of-range float to an
            // integer is undefined. 12.0 gives output 12; -1.0, 159.0 and NaN all give -1.
            const float v = record_.getParameter(i);
            return v >= 0.0f && v < 159.0f ? static_cast<OutputPortId>(v) : -1;
        }
        return -1;
    }
    // writePatchText gets this object only to ask for cable sources; the record is const here, so
    // connecting and disconnecting have nothing to change.
    void connect(OutputPortId, InputPortId) noexcept override {}
    void disconnect(InputPortId) noexcept override {}

private:
    const ProgramRecord& record_;
};

// Settings are blank-separated identifier=value words, stored in order, so a later word for the
// same parameter wins. The first bad word stops the loop with the earlier ones already stored;
// main then exits without writing that preset.
bool apply(ProgramRecord& record, const presets::factory::PresetDesign& design) {
    std::istringstream words(design.settings);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        ParameterIndex index = -1;
        const std::string identifier = word.substr(0, eq);
        // A word without '=' keeps its whole text as identifier and gets an empty value, which the
        // test below rejects.
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        const int port = findParameter(identifier, index);
        if (index < 0 || value.empty()) {
            std::fprintf(stderr, "%s: bad setting %s\n", design.name, word.c_str());
            return false;
        }
        if (port >= 0) {
            const OutputPortId output = outputPortFromName(value);
            if (output < 0) {
                std::fprintf(stderr, "%s: no output %s\n", design.name, value.c_str());
                return false;
            }
            // A cable is stored as its output number in a float, the form RecordCables::sourceOf
            // reads back.
            record.storeParameter(index, static_cast<float>(output));
        } else {
            char* end = nullptr;
            const float v = std::strtof(value.c_str(), &end);
            // The whole value must be a number: "0.5" ends at the terminator, "0.5x" stops at the
            // x, and "abc" stops at its first letter, so both of the latter are refused.
            if (*end != '\0') {
                std::fprintf(stderr, "%s: bad value %s\n", design.name, word.c_str());
                return false;
            }
            record.storeParameter(index, v);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <factory banks folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    // Removes the folder itself with everything below it; create_directories makes it again for
    // each preset.
    fs::remove_all(root, ec);
    const PresetLibrarySettings settings("TarnWeave2", "TARN");
    for (const auto& design : presets::factory::presetDesigns()) {
        // A new record per design keeps the settings of one preset out of the next.
        ProgramRecord record;
        RecordOnly setter(record);
        initDefaultProgram(record, setter);
        if (!apply(record, design)) return 1;
        const fs::path folder = root / design.bank / design.subBank;
        fs::create_directories(folder, ec);
        const std::string path = (folder / (std::string(design.name) + ".txt")).string();
        CWinFileIO file(&settings);
        const RecordCables cables(record);
        // The order matters: "wb" writes to a temporary file, and the preset appears under its
        // path only once close has succeeded, so the result of close counts as much as that of the
        // write.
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
