/*
 * Keeps what the plug-in hands over: the views are copied into the record's own strings, so the
 * caller's text need not outlive the call, and calling a setter again replaces both of its values.
 */
#include "presets/preset_library_settings.h"

PresetLibrarySettings::PresetLibrarySettings(std::string_view /*productId*/,
                                             std::string_view libraryTag)
    : libraryTag_(libraryTag) {}

void PresetLibrarySettings::setInstallLookup(std::string_view registryKey,
                                             std::string_view notInstalledText) {
    registryKey_ = registryKey;
    notInstalledText_ = notInstalledText;
}

void PresetLibrarySettings::setFileFilter(std::string_view extension,
                                          std::string_view dialogFilter) {
    extension_ = extension;
    dialogFilter_ = dialogFilter;
}
