// Counting, listing and removing the entries of a folder, for the library's exports.
// Thread: any (no shared state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filedialog {

enum class EntryKind { Folder, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind;
};

// The entries of a folder in reading order, "." and ".." included; false when the folder
// cannot be read. A symbolic link counts as what it points to (a broken one as a file).
bool readFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Removes the folder's files whose names do not begin with '.', the subfolders too when
// recurse is set, then the folder unless something stays. Never follows symbolic links: a
// link is removed as a file, and a folder path that is a link cannot be read (0, nothing
// removed). An empty path is refused with 87 (invalid parameter), the root of a file system
// (or a mount point) with 5 (access denied). 0, or the Windows error code of the failed step.
std::uint32_t removeFolder(const std::string& folder, bool recurse);

} // namespace filedialog
