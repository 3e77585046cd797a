/*
 * Builds one throw-away install directory per process and gives the fuzz targets the means to use
 * it and check around it. Install::get() runs the constructor once: it makes a temporary base
 * folder, lays out the install directory and its neighbours there, points the registry store at
 * it, and finally records a snapshot of everything outside the install directory. Targets then
 * place inputs with writeFile() and end a run with checkOutsideUntouched(), which compares against
 * that first snapshot and the dialog count held in gDialogs. MemoryFile is separate from all this:
 * it keeps its bytes in a string and touches no disk.
 */
#include "fuzz_install.h"

#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

// Used twice, and both uses must agree: makeSettings() names it as the place to look up the
// install directory, and the Install constructor writes "installdir" under it.
constexpr const char* kRegistryKey = "Software\\Velmora\\Tarn Weave 2";

// Answers every dialog with its cancel button and counts them.
class CountingBackend final : public platform::dialogs::Backend {
public:
    int message(const platform::dialogs::MessageRequest& request) override {
        ++shown;
        std::fprintf(stderr, "dialog shown: %s: %s\n", request.caption.c_str(),
                     request.text.c_str());
        return request.cancelButton;
    }
    std::optional<std::string> file(const platform::dialogs::FileRequest&) override {
        ++shown;
        return std::nullopt;
    }
    // Counts up for the life of the process and is not reset, so checkOutsideUntouched() can
    // simply compare it with 0.
    int shown = 0;
};

CountingBackend gDialogs;
fs::path gBaseToRemove;

// Runs from atexit, where an exception would end the process, hence the error_code overload. A run
// stopped by fail() aborts, which skips exit handlers, so its folder stays on disk for inspection.
void removeBase() {
    std::error_code ec;
    if (!gBaseToRemove.empty()) fs::remove_all(gBaseToRemove, ec);
}

} // namespace

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\nFUZZ CHECK FAILED at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// Meant to run before the first input: an unset or empty variable returns at once, otherwise the
// process exits here with status 0. std::exit still runs the exit handlers, so an install
// directory made while writing seeds is removed.
void writeSeedsIfAsked(void (*write)(const fs::path& folder)) {
    const char* folder = std::getenv("TW_FUZZ_SEEDS");
    if (folder == nullptr || folder[0] == '\0') return;
    fs::create_directories(folder);
    write(folder);
    std::exit(0);
}

void writeSeed(const fs::path& folder, const std::string& name, std::string_view bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail(name.c_str(), __FILE__, __LINE__);
}

PresetLibrarySettings makeSettings() {
    PresetLibrarySettings s("TarnWeave2", "TARN");
    s.setInstallLookup(kRegistryKey, "Your Tarn Weave is not correcty installed");
    s.setFileFilter(".twb", "Tarn Weave Preset File (*.twb)|*.twb||");
    return s;
}

// Allocated and not deleted, so the object stays usable during exit; the folder on disk is removed
// by removeBase() instead.
Install& Install::get() {
    static Install* install = new Install();
    return *install;
}

Install::Install() : settings_(makeSettings()) {
    // In memory where the system offers it: every input passes through a file.
    const char* tmp = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // mkdtemp overwrites the six X characters in place, which is why the string must be writable
    // and why it holds the real path afterwards.
    std::string pattern = std::string(tmp) + "/tw-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp", __FILE__, __LINE__);
    base_ = pattern;
    gBaseToRemove = base_;
    std::atexit(removeBase);
    install_ = base_ / "Tarn Weave 2";
    fs::create_directories(install_);
    fs::create_directories(base_ / "registry");
    // Files beside the install directory, named as a path that escapes it would name them.
    fs::create_directories(base_ / "save" / "P0");
    // These files exist before the snapshot so that a write through a path such as "../twbt.dat"
    // changes the recorded size or times instead of going unnoticed.
    std::ofstream(base_ / "twbt.dat") << "outside";
    std::ofstream(base_ / "save" / "P0" / "NomPreset") << "Outside";
    ::setenv("VELMORA_REGISTRY_DIR", (base_ / "registry").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    platform::dialogs::setBackend(&gDialogs);
    // Must come after VELMORA_REGISTRY_DIR is set, so that the value lands in the folder under
    // base_, and before the snapshot, so that the write itself is not reported as a change.
    if (!platform::registry::writeString(platform::registry::Hive::LocalMachine, kRegistryKey,
                                         "installdir", install_.string()))
        fail("registry store", __FILE__, __LINE__);
#ifdef TW_VELFFCT_PATH
    fs::create_symlink(TW_VELFFCT_PATH, install_ / "libVelFfct.so");
    // Held loaded for the whole run: the fuzzer's coverage counters inside the library must
    // stay mapped after the file classes release it.
    if (::dlopen(TW_VELFFCT_PATH, RTLD_NOW | RTLD_NODELETE) == nullptr)
        fail("file-dialog library", __FILE__, __LINE__);
#endif
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) fail("getcwd", __FILE__, __LINE__);
    cwd_ = cwd;
    // Collects everything under base_ except the install directory and its direct entries. The
    // targets change those on purpose, and nothing lies deeper in it yet.
    for (const auto& entry : fs::recursive_directory_iterator(base_)) {
        if (entry.path() == install_) continue;
        if (entry.path().parent_path() != install_) watched_.push_back(entry.path());
    }
    // The iterator does not yield its own root, so base_ is added by hand; its times reveal a new
    // or deleted sibling of the install directory.
    watched_.push_back(base_);
    // Has to be the last step: any later change to a watched entry would make the first check
    // fail.
    outside_ = snapshot();
}

// Gives one line of text per watched path with its size, modification time and change time, so two
// states compare as plain strings. lstat measures a link itself, not its target, and a vanished
// entry yields "missing", which differs from its earlier line.
std::string Install::snapshot() const {
    // A folder's change time moves whenever an entry is added, removed or renamed in it.
    std::string out;
    for (const fs::path& p : watched_) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            out += "missing\n";
            continue;
        }
        char line[128];
        std::snprintf(line, sizeof line, "%lld %lld.%09ld %lld.%09ld\n",
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec),
                      st.st_ctim.tv_nsec);
        out += line;
    }
    return out;
}

void Install::checkOutsideUntouched() {
    char cwd[4096];
    FUZZ_CHECK(::getcwd(cwd, sizeof cwd) != nullptr && cwd_ == cwd);
    FUZZ_CHECK(snapshot() == outside_);
    FUZZ_CHECK(gDialogs.shown == 0);
}

// Tries to open first and creates the parent folders only when that fails, which spares the folder
// calls on repeated runs. An existing file is truncated, and empty input leaves an empty file.
std::string Install::writeFile(const std::string& relative, std::string_view bytes) const {
    const fs::path path = install_ / relative;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        fs::create_directories(path.parent_path());
        f = std::fopen(path.c_str(), "wb");
    }
    if (f == nullptr) fail(path.c_str(), __FILE__, __LINE__);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        fail("write", __FILE__, __LINE__);
    std::fclose(f);
    return path.string();
}

// An entry that does not exist is not an error, so a target can call this without knowing whether
// the input created it.
void Install::remove(const std::string& relative) const {
    std::error_code ec;
    fs::remove_all(install_ / relative, ec);
}

// Appends at the end whatever the read position is, and returns 0 for success, not an item count.
int MemoryFile::write(const void* buffer, std::size_t size, std::size_t count) {
    bytes_.append(static_cast<const char*>(buffer), size * count);
    return 0;
}

// Copies whole items only and returns their count, or -27 when fewer than asked for remain. The
// items that fit are still copied and the position still moves: with 10 bytes left, size 4 and
// count 3 copy 8 bytes, leave 2 and return -27. The subtraction cannot wrap because seek() and
// read() keep pos_ at or below the size.
int MemoryFile::read(void* buffer, std::size_t size, std::size_t count) {
    if (size == 0) return 0;
    const std::size_t items = std::min(count, (bytes_.size() - pos_) / size);
    std::memcpy(buffer, bytes_.data() + pos_, items * size);
    pos_ += items * size;
    return items < count ? -27 : static_cast<int>(items);
}

int MemoryFile::tell(int* out) {
    *out = static_cast<int>(pos_);
    return 0;
}

int MemoryFile::seek(int offset) {
    // An offset equal to the size is accepted and leaves the object at its end; one beyond it, or
    // a negative one, returns -21 and keeps the old position.
    if (offset < 0 || static_cast<std::size_t>(offset) > bytes_.size()) return -21;
    pos_ = static_cast<std::size_t>(offset);
    return 0;
}

} // namespace fuzz
