/*
 * Cuts paths and filter texts with plain string searches; both functions are stateless and return
 * their parts by value.
 */
#include "filedialog/path_result.h"

namespace filedialog {

SplitPath splitChosenPath(const std::string& path) {
    SplitPath out;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        out.fileName = path;
    } else {
        out.directory = slash == 0 ? std::string("/") : path.substr(0, slash);
        out.fileName = path.substr(slash + 1);
    }
    if (out.fileName == ".twb") out.fileName += ".twb";
    return out;
}

FilterPair firstFilter(const std::string& filter) {
    FilterPair out;
    const auto bar = filter.find('|');
    if (bar == std::string::npos) {
        out.pattern = filter;
    } else {
        out.name = filter.substr(0, bar);
        const auto end = filter.find('|', bar + 1);
        // In "A|*.a;*.b|B|*.c||" bar is 1 and end is 9, so 7 characters, "*.a;*.b", are taken;
        // without a second bar the npos count takes the rest.
        out.pattern = filter.substr(bar + 1, end == std::string::npos ? end : end - bar - 1);
    }
    for (char& c : out.pattern)
        if (c == ';') c = ' ';
    return out;
}

} // namespace filedialog
