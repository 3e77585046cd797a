# Where `cmake --install` puts things. Per-user by default; a packager may choose other folders.
# The install step records the install directory in the registry store as "installdir" under
# HKEY_LOCAL_MACHINE\Software\Velmora\Tarn Weave 2 (see tools/CMakeLists.txt).
include_guard(GLOBAL)

if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_tw_home "$ENV{HOME}")
else()
    set(_tw_home "/tmp")
endif()

set(TW_INSTALL_DIR "${_tw_home}/.local/share/velmora/Tarn Weave 2" CACHE PATH
    "Install directory: the preset library's save folder, the file-dialog library, icons")
set(TW_VST_DIR "${_tw_home}/.vst" CACHE PATH "Folder for the plug-in builds")
set(TW_BIN_DIR "${_tw_home}/.local/bin" CACHE PATH "Folder for the standalone program")
# Registry key of the product and the value that names the install directory.
set(TW_REGISTRY_KEY "Software\\Velmora\\Tarn Weave 2")
set(TW_REGISTRY_INSTALLDIR_VALUE "installdir")
