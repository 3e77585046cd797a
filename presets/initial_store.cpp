/*
 * Builds the starting store from the outside in: install directory, save folder, control file,
 * then one bank, sub-bank and preset. The bank's name file is both the last thing written and the
 * test for an existing store, so a run that failed halfway can simply be repeated. The first step
 * that fails ends the work with its code.
 */
#include "presets/initial_store.h"

#include "platform/fs/fs.h"
#include "presets/directory_store.h"
#include "presets/preset_file_error.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace presets {
namespace {

bool exists(const std::string& path) {
    // A stat that fails for another reason than a missing file also counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int makeFolder(const std::string& path) {
    // A folder left by an earlier, interrupted run gives EEXIST; accepting it is what lets a
    // repeated run go on.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return kFileOk;
    return osFailureCode(errno);
}

int writeText(const std::string& path, const char* text) {
    return platform::fs::writeFileAtomic(path, text) ? kFileOk : kShortWrite;
}

} // namespace

int createInitialStore(const std::string& installDir, const PatchWriter& writePatch) {
    if (installDir.empty() || installDir.front() != '/') return kNoInstallDir;
    const std::string save = platform::fs::joinPath(installDir, "save");
    const std::string bank = save + "/P0";
    const std::string sub = bank + "/B0";
    const std::string preset = sub + "/I0";
    std::error_code ec;
    std::filesystem::create_directories(installDir, ec);
    if (ec) return osFailureCode(ec.value());
    if (const int r = makeFolder(save); r != kFileOk) return r;
    if (!exists(save + "/" + kControlMidiFile))
        if (const int r = writeText(save + "/" + kControlMidiFile, ""); r != kFileOk) return r;
    if (exists(bank + "/" + kBankNameFile)) return kFileOk;
    for (const std::string& folder : {bank, sub, preset})
        if (const int r = makeFolder(folder); r != kFileOk) return r;
    // The patch first, the name files last: an interrupted install leaves no bank that the
    // store would count.
    if (!writePatch(preset + "/" + kPatchFile)) return kShortWrite;
    // Ordered from the innermost level outwards, so the bank's file comes last.
    const std::pair<std::string, const char*> names[] = {
        {preset + "/" + kPresetNameFile, kDefaultPresetName},
        {sub + "/" + kSubBankNameFile, kDefaultSubBankName},
        {bank + "/" + kBankNameFile, kDefaultBankName},
    };
    for (const auto& [path, text] : names)
        if (const int r = writeText(path, text); r != kFileOk) return r;
    return kFileOk;
}

} // namespace presets
