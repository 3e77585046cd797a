// Binding to the file-dialog library libVelFfct.so: loaded by absolute path from the install
// directory for one call and released again. The exports are declared here as the library
// defines them. Thread: UI (the dialogs block); the counts and listings: any but audio.
#pragma once

#include <string>

namespace presets {

// The answer of the four file-dialog exports; owned by the library.
struct DialogPathResult {
    char* directory;
    char* fileName;
};

namespace velffct {
using ShowDialogExFn = DialogPathResult* (*)(const char* initialName, const char* filter);
using ShowDialogFn = int (*)(int kind, const char* title, const char* message,
                             const char* leftLabel, const char* rightLabel);
using CountFn = int (*)(const char* folder);
using ListFn = int (*)(const char* folder, int maximum, char** names);
using RemoveDirFn = int (*)(const char* folder, int recurse);
inline constexpr const char* kFileName = "libVelFfct.so";
} // namespace velffct

// One load of the library; released by the destructor.
class VelFfctLibrary {
public:
    // Loads installDir/libVelFfct.so; isLoaded() tells whether it worked. Shows nothing.
    explicit VelFfctLibrary(const std::string& installDir);
    ~VelFfctLibrary();
    VelFfctLibrary(const VelFfctLibrary&) = delete;
    VelFfctLibrary& operator=(const VelFfctLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    // The export of that name, or null.
    template <typename Fn> Fn find(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void* symbol(const char* name) const;
    void* handle_ = nullptr;
};

} // namespace presets
