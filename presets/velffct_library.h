// Binding to the file-dialog library libVelFfct.so: loaded by absolute path from the install
// directory for one call and released again; its exports are declared in velffct_api.h. Thread: UI
// (the dialogs block); the counts and listings: any but audio.
#pragma once

#include "filedialog/velffct_api.h"

#include <string>

namespace presets {

namespace velffct {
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
