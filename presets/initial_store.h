// The preset store that an install puts into a fresh install directory: the save folder with
// an empty "controlMidi", one bank holding one sub-bank holding one preset whose patch file
// holds the default program. Thread: any (run by the install step, not by the plug-in).
#pragma once

#include <functional>
#include <string>

namespace presets {

// Writes the default program as a text patch to the given absolute path; true on success.
using PatchWriter = std::function<bool(const std::string& path)>;

// The writer the install tool uses (initial_patch.cpp).
bool writeInitialPatch(const std::string& path);

// Creates what is missing of the initial store below installDir (absolute): a store that
// already holds a first bank is left alone, so an update never touches the user's presets.
// 0, or the negative code of the step that failed.
int createInitialStore(const std::string& installDir, const PatchWriter& writePatch);

} // namespace presets
