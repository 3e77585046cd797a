// Splitting a chosen path into the folder and name of a DialogPathResult, and the filter text
// of the file dialogs. Thread: any.
#pragma once

#include <string>

namespace filedialog {

struct SplitPath {
    std::string directory;
    std::string fileName;
};

// Split at the last '/': "/banks/My.twb" -> "/banks" + "My.twb", "/My.twb" -> "/" + "My.twb".
// A name that is exactly ".twb" becomes ".twb.twb"; every other name stays as it is.
SplitPath splitChosenPath(const std::string& path);

struct FilterPair {
    std::string name;    // "Tarn Weave Bank Files (*.twb)"
    std::string pattern; // "*.twb" (several patterns separated by blanks)
};

// The first pair of a filter text "Name|*.a;*.b|Name2|*.c||"; a text without '|' is a pattern.
FilterPair firstFilter(const std::string& filter);

} // namespace filedialog
