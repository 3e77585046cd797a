// The exports of libVelFfct.so.
#include "filedialog/velffct_api.h"

#include "filedialog/dyn_dialog.h"
#include "filedialog/folder_ops.h"
#include "filedialog/path_result.h"
#include "platform/dialogs/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace filedialog {
namespace {

constexpr const char* kOpenText = "Import a bank...";
constexpr const char* kSaveText = "Export the current bank...";
constexpr const char* kBankFilter = "Tarn Weave Bank Files (*.twb)|*.twb||";
constexpr const char* kBankPattern = "*.twb";
constexpr const char* kBankExtension = "twb";
constexpr int kMessageTextId = 302;

// The library's state for one load: the last answer of a file dialog, kept until the next
// call into the library or the unload.
class CDialogLibraryApp {
public:
    CDialogLibraryApp() = default;
    ~CDialogLibraryApp() { releaseResult(); }
    CDialogLibraryApp(const CDialogLibraryApp&) = delete;
    CDialogLibraryApp& operator=(const CDialogLibraryApp&) = delete;

    // Clearing the pointer makes a repeated call harmless: each export gets here on entry, and the
    // destructor once more at unload.
    void releaseResult() {
        if (result_ == nullptr) return;
        std::free(result_->directory);
        std::free(result_->fileName);
        std::free(result_);
        result_ = nullptr;
    }

    // Copies both parts into C memory, matching the std::free calls in releaseResult. result_ is
    // overwritten without a release, so enterLibrary must have run earlier in the same export, or
    // the old record would leak.
    DialogPathResult* keepResult(const SplitPath& split) {
        auto* r = static_cast<DialogPathResult*>(std::calloc(1, sizeof(DialogPathResult)));
        if (r == nullptr) return nullptr;
        r->directory = ::strdup(split.directory.c_str());
        r->fileName = ::strdup(split.fileName.c_str());
        // free accepts null, so one cleanup serves whichever copy failed; result_ is not set, so
        // no half-filled record is kept.
        if (r->directory == nullptr || r->fileName == nullptr) {
            std::free(r->directory);
            std::free(r->fileName);
            std::free(r);
            return nullptr;
        }
        result_ = r;
        return r;
    }

private:
    DialogPathResult* result_ = nullptr;
};

CDialogLibraryApp theApp;

// Every export starts here: the answer of the previous call is released.
void enterLibrary() {
    // Export arguments are read after this, so a text passed in must not point into the record
    // returned by the previous call.
    theApp.releaseResult();
}

std::string text(const char* s) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    return s != nullptr ? s : "";
}

// Null stands both for a cancelled dialog and for a failed allocation in keepResult; the caller
// cannot tell them apart.
DialogPathResult* showFileDialog(bool save, const char* initialName, const char* filter) {
    enterLibrary();
    platform::dialogs::FileRequest request;
    request.save = save;
    request.title = save ? kSaveText : kOpenText;
    request.fileName = text(initialName);
    const FilterPair pair = firstFilter(text(filter));
    request.filterName = pair.name;
    request.filterPattern = pair.pattern;
    request.defaultExtension = kBankExtension;
    request.confirmOverwrite = save;
    const auto chosen = platform::dialogs::showFile(request);
    if (!chosen) return nullptr;
    return theApp.keepResult(splitChosenPath(*chosen));
}

// With ".", "..", "sub" and "a.twb" read as entries, Folder gives 1 and Other gives 1. A null or
// unreadable folder gives 0, as an empty one does.
int countEntries(const char* folder, EntryKind kind) {
    enterLibrary();
    std::vector<FolderEntry> entries;
    if (folder == nullptr || !readFolder(folder, entries)) return 0;
    int count = 0;
    for (const auto& e : entries)
        if (e.kind == kind && !(kind == EntryKind::Folder && (e.name == "." || e.name == "..")))
            ++count;
    return count;
}

enum class ListWhat { All, Files, Folders };

// The number of names written is not returned; slots past the last one keep what the caller put
// there.
int listEntries(const char* folder, int maximum, char** names, ListWhat what) {
    enterLibrary();
    std::vector<FolderEntry> entries;
    if (folder == nullptr || names == nullptr || maximum <= 0 || !readFolder(folder, entries))
        return 0;
    int written = 0;
    for (const auto& e : entries) {
        // Tested before the filter, so a null slot ends the listing even if later slots are
        // usable; a null-terminated array may therefore be shorter than maximum.
        if (written >= maximum || names[written] == nullptr) break;
        const bool dots = e.name == "." || e.name == "..";
        const bool wanted = what == ListWhat::All     ? !dots
                            : what == ListWhat::Files ? e.kind == EntryKind::Other
                                                      : (e.kind == EntryKind::Folder && !dots);
        if (!wanted) continue;
        std::snprintf(names[written], VELFFCT_NAME_SIZE, "%s", e.name.c_str());
        // Only accepted entries advance the slot, so names stay contiguous: for Files, a folder
        // "sub" and files "a" and "b" fill slots 0 and 1 with "a" and "b".
        ++written;
    }
    return 0;
}

} // namespace
} // namespace filedialog

using namespace filedialog;

extern "C" {

DialogPathResult* ShowOpenDialog(void) {
    return showFileDialog(false, kBankPattern, kBankFilter);
}

DialogPathResult* ShowSaveDialog(void) {
    return showFileDialog(true, kBankPattern, kBankFilter);
}

DialogPathResult* ShowOpenDialogEx(const char* initialName, const char* filter) {
    return showFileDialog(false, initialName, filter);
}

DialogPathResult* ShowSaveDialogEx(const char* initialName, const char* filter) {
    return showFileDialog(true, initialName, filter);
}

int ShowDialog(int /*kind*/, const char* title, const char* message, const char* leftLabel,
               const char* rightLabel) {
    enterLibrary();
    CDynDialogEx dialog(nullptr);
    dialog.SetCaption(text(title));
    if (rightLabel != nullptr) {
        dialog.SetButtonLabels(text(leftLabel), rightLabel);
    } else {
        dialog.SetSingleButton(true);
        dialog.SetButtonLabels(text(leftLabel));
    }
    const DialogRect textRect{5, 5, 180, 40};
    // The explicit rectangle, 175 by 35 dialog units, keeps the text off the automatic rows, and
    // the nonzero id leaves the automatic id counter alone.
    dialog.AddControl("STATIC", text(message), WS_CHILD | WS_VISIBLE, 0, &textRect, kMessageTextId);
    // IDCANCEL and -1, a template that could not be built, both come out as 0.
    return dialog.DoModal() == IDOK ? 1 : 0;
}

int GetNbDir(const char* folder) {
    return countEntries(folder, EntryKind::Folder);
}

int GetNbFiles(const char* folder) {
    return countEntries(folder, EntryKind::Other);
}

int GetAllList(const char* folder, int maximum, char** names) {
    return listEntries(folder, maximum, names, ListWhat::All);
}

int GetFileList(const char* folder, int maximum, char** names) {
    return listEntries(folder, maximum, names, ListWhat::Files);
}

int GetDirList(const char* folder, int maximum, char** names) {
    return listEntries(folder, maximum, names, ListWhat::Folders);
}

int RemoveDir(const char* folder, int recurse) {
    enterLibrary();
    // Null returns 0, the same value as a completed removal, whereas an empty text reaches
    // removeFolder and yields 87.
    if (folder == nullptr) return 0;
    return static_cast<int>(removeFolder(folder, recurse != 0));
}

} // extern "C"
