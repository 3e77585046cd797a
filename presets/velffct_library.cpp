/*
 * Loads a shared library from the install directory, keeps it open while the object lives and
 * gives null symbols when loading failed.
 */
#include "presets/velffct_library.h"

#include "platform/fs/fs.h"

#include <dlfcn.h>

namespace presets {

VelFfctLibrary::VelFfctLibrary(const std::string& installDir) {
    const std::string path = platform::fs::joinPath(installDir, velffct::kFileName);
    // A relative path would depend on the working directory.
    if (!path.empty() && path.front() == '/')
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

VelFfctLibrary::~VelFfctLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* VelFfctLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

} // namespace presets
