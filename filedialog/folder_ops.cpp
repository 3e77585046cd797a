#include "filedialog/folder_ops.h"

#include "platform/fs/fs.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filedialog {
namespace {

using platform::fs::windowsErrorFromErrno;
namespace winerror = platform::fs::winerror;

// The folder as searched: a folder text without a trailing '/' gets one (so "" is the root).
std::string searchFolder(const std::string& folder) {
    return (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
}

struct Listing {
    std::vector<std::string> names;
    std::uint32_t error = 0; // a read error other than the end of the folder
};

// Reads every name of an open folder; the DIR takes the descriptor.
Listing readNames(DIR* dir) {
    Listing out;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0) out.error = windowsErrorFromErrno(errno);
            break;
        }
        out.names.emplace_back(e->d_name);
    }
    return out;
}

// Removes the folder opened as fd (a descriptor the call owns). parentFd/name remove the
// folder itself at the end; parentFd < 0 means "by path".
std::uint32_t removeOpenFolder(int fd, bool recurse, int parentFd, const std::string& name,
                               const std::string& path) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return 0;
    }
    const Listing listing = readNames(dir);
    bool keptFolder = false;
    for (const auto& entry : listing.names) {
        if (entry.empty() || entry.front() == '.') continue;
        struct stat st {};
        if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const std::uint32_t code = windowsErrorFromErrno(errno);
            ::closedir(dir);
            return code;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!recurse) {
                keptFolder = true;
                continue;
            }
            const int child =
                ::openat(fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue; // cannot be searched: left in place, so this folder stays too
            const std::uint32_t code =
                removeOpenFolder(child, true, fd, entry, platform::fs::joinPath(path, entry));
            if (code != 0) {
                ::closedir(dir);
                return code;
            }
        } else if (::unlinkat(fd, entry.c_str(), 0) != 0) {
            const std::uint32_t code = windowsErrorFromErrno(errno);
            ::closedir(dir);
            return code;
        }
    }
    ::closedir(dir);
    if (listing.error != 0) return listing.error;
    if (keptFolder) return 0;
    const int rc =
        parentFd >= 0 ? ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) : ::rmdir(path.c_str());
    return rc == 0 ? 0 : windowsErrorFromErrno(errno);
}

} // namespace

bool readFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    const std::string path = searchFolder(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    const Listing listing = readNames(dir);
    for (const auto& name : listing.names) {
        struct stat st {};
        bool isFolder = false;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0) isFolder = S_ISDIR(st.st_mode);
        entries.push_back({name, isFolder ? EntryKind::Folder : EntryKind::Other});
    }
    ::closedir(dir);
    return true;
}

std::uint32_t removeFolder(const std::string& folder, bool recurse) {
    // An empty text would be searched as the root: no caller means that.
    if (folder.empty()) return windowsErrorFromErrno(EINVAL);
    // Trailing separators would make the open follow a link; the root stays "/".
    std::string path = searchFolder(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0; // the search cannot start: nothing is removed
    // The root of a file system (the root itself, or a mount point: its parent is the same
    // folder or lies on another device) is never emptied, whichever way it is named.
    struct stat self {};
    struct stat parent {};
    if (::fstat(fd, &self) != 0 || ::fstatat(fd, "..", &parent, 0) != 0 ||
        self.st_dev != parent.st_dev || self.st_ino == parent.st_ino) {
        ::close(fd);
        return winerror::kAccessDenied;
    }
    return removeOpenFolder(fd, recurse, -1, path, path);
}

} // namespace filedialog
