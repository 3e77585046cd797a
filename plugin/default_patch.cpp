#include "plugin/default_patch.h"

#include "plugin/cable_ports.h"
#include "plugin/default_program.h"
#include "plugin/program_record.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"

namespace tw::plugin {
namespace {

// The engine of a fresh default program: nothing connected.
class Unpatched final : public CableSwitchboard {
public:
    OutputPortId sourceOf(InputPortId) const noexcept override { return kNoOutput; }
    void connect(OutputPortId, InputPortId) noexcept override {}
    void disconnect(InputPortId) noexcept override {}
};

class RecordOnly final : public ParameterSetter {
public:
    explicit RecordOnly(ProgramRecord& record) : record_(record) {}
    void setParameter(std::int32_t index, float value) override {
        record_.storeParameter(index, value);
    }

private:
    ProgramRecord& record_;
};

} // namespace

bool writeDefaultPatch(const std::string& path, const PatchNames& names) {
    ProgramRecord record;
    RecordOnly setter(record);
    initDefaultProgram(record, setter);
    const Unpatched switchboard;
    const PresetLibrarySettings settings("TarnWeave2", "TARN");
    // The file object is given the address of settings, which is declared first and therefore
    // outlives it.
    CWinFileIO file(&settings);
    if (file.open(path.c_str(), "wb") != kFileOk) return false;
    const bool written = writePatchText(file, names, nullptr, record, switchboard);
    // close comes first in the condition so that it runs even after a failed write; both must
    // succeed.
    return file.close() == kFileOk && written;
}

} // namespace tw::plugin
