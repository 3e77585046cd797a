// The abstract file interface through which the preset library, the plug-in and the editor
// touch every file, and its one implementation CWinFileIO, built on POSIX streams.
//
// File objects are short-lived: create one, open one file, read or write it, close it, delete
// it. Paths named "relative" are joined below the install directory (looked up in the registry
// store at every use); the process's current directory and locale are never changed.
// Writing modes ("w", "wb") go to a temporary file that close() renames over the target, so a
// file is written whole or not at all. Results are PresetFileError codes unless stated.
// Thread: the caller's; one object is used by one thread at a time. The dialogs and message
// boxes need the UI thread.
#pragma once

#include "presets/preset_file_error.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class PresetLibrarySettings;

namespace platform::fs {
class AtomicFileWriter;
}

// One entry name of a folder listing: at most 255 characters and the terminator.
using NameBuffer = char[256];

class CCPFileIO {
public:
    explicit CCPFileIO(const PresetLibrarySettings* settings) : settings_(settings) {}
    virtual ~CCPFileIO() = default;
    CCPFileIO(const CCPFileIO&) = delete;
    CCPFileIO& operator=(const CCPFileIO&) = delete;

    // Bank Open dialog, then the chosen file opened "rb"; its bare name is copied into
    // fileNameOut (room for 260 characters) when given. 0, -1, -21, -28.
    virtual int openWithDialog(void* context, const char* initialName, const char* filter,
                               char* fileNameOut) = 0;
    // Bank Save dialog, then the chosen file opened "wb". 0, -1, -21, -28.
    virtual int saveWithDialog(void* context, const char* initialName, const char* filter) = 0;
    // 0, -1 (did not open, or names a folder), -14 (unsafe path), -28.
    virtual int openInInstallDir(const char* relativePath, const char* mode) = 0;
    // The path used unchanged. 0, -1.
    virtual int open(const char* path, const char* mode) = 0;
    // 0; -20 without a stream; -29 when the file written could not be completed (the target is
    // then left as it was).
    virtual int close() = 0;
    // Ends the file without completing it: a file being written is dropped (the target stays
    // as it was). 0; -20 without a stream.
    virtual int discard() = 0;
    // 0, -29 (short write), -21 (no stream).
    virtual int write(const void* buffer, std::size_t size, std::size_t count) = 0;
    // Items read; -27 when fewer than count; -14 without a stream.
    virtual int read(void* buffer, std::size_t size, std::size_t count) = 0;
    // Nonzero at the end of the file, and without a stream.
    virtual int isEof() = 0;
    // 0, a negative OS code, -14, -28.
    virtual int removeFile(const char* relativePath) = 0;
    // Creates folder/name exclusively. 0, a negative OS code (-183 when it exists), -14, -28.
    virtual int makeDir(const char* relativeFolder, const char* name) = 0;
    // Removes the folder with its content through the file-dialog library. 0, the negated
    // Windows code of the failed step, -14, -21, -28.
    virtual int removeDir(const char* relativeFolder) = 0;
    // folder/oldName becomes folder/newName; never replaces an existing entry (-183).
    virtual int renameEntry(const char* relativeFolder, const char* oldName,
                            const char* newName) = 0;
    // Skips the rest of the current line, line end included, whatever its length (maxLength
    // and buffer are checked, the buffer is not written). 0, -14.
    virtual int readLine(int maxLength, char* buffer) = 0;
    // A decimal int ("%d" rules); 0 also when no number is there (out unchanged, only white
    // space consumed), -27 at the end of the file, -21 without a file or out.
    virtual int readInt(int* out) = 0;
    // A number token (see CWinFileIO); 0, -27, -21.
    virtual int readFloat(float* out) = 0;
    // A run of non-blank characters into buffer (at least 256 bytes): a longer word is
    // consumed and its first 255 characters kept. 0, -27 (buffer unchanged), -21.
    virtual int readWord(char* buffer) = 0;
    // 0, -21 (no stream or position unknown).
    virtual int tell(int* out) = 0;
    // Absolute offset from the start. 0, -21.
    virtual int seek(int offset) = 0;
    // 0 while a file is open, 2 otherwise.
    virtual int state() = 0;
    virtual void flush() = 0;
    // Number of regular files / subfolders ("." and ".." not counted); 0 for a folder that
    // cannot be searched; -14, -21, -28.
    virtual int countFiles(const char* relativeFolder) = 0;
    virtual int countDirs(const char* relativeFolder) = 0;
    // At most maximum names into names; 0, -14, -21, -28.
    virtual int listFiles(const char* relativeFolder, int maximum, NameBuffer* names) = 0;
    virtual int listDirs(const char* relativeFolder, int maximum, NameBuffer* names) = 0;
    virtual int listAll(const char* relativeFolder, int maximum, NameBuffer* names) = 0;

protected:
    const PresetLibrarySettings* settings_;
};

class CWinFileIO final : public CCPFileIO {
public:
    // A file object bound to the settings, not yet open. The caller owns it.
    static std::unique_ptr<CCPFileIO> create(const PresetLibrarySettings* settings);

    explicit CWinFileIO(const PresetLibrarySettings* settings);
    // Closes a stream that is still open (a file being written is completed).
    ~CWinFileIO() override;

    int openWithDialog(void* context, const char* initialName, const char* filter,
                       char* fileNameOut) override;
    int saveWithDialog(void* context, const char* initialName, const char* filter) override;
    int openInInstallDir(const char* relativePath, const char* mode) override;
    int open(const char* path, const char* mode) override;
    int close() override;
    int discard() override;
    int write(const void* buffer, std::size_t size, std::size_t count) override;
    int read(void* buffer, std::size_t size, std::size_t count) override;
    int isEof() override;
    int removeFile(const char* relativePath) override;
    int makeDir(const char* relativeFolder, const char* name) override;
    int removeDir(const char* relativeFolder) override;
    int renameEntry(const char* relativeFolder, const char* oldName, const char* newName) override;
    int readLine(int maxLength, char* buffer) override;
    int readInt(int* out) override;
    // Skips every byte outside '!'..'z' (bytes from 0x80 up included), takes the following run
    // of that range as the token and converts its longest leading decimal number (sign, digits,
    // point, digits, exponent) with '.' as the decimal point; "inf", "nan" and hexadecimal are
    // no numbers and give 0, a value beyond the float range is clamped. A token that ends the
    // file is still stored (0); the next read then returns -27.
    int readFloat(float* out) override;
    int readWord(char* buffer) override;
    int tell(int* out) override;
    int seek(int offset) override;
    int state() override;
    void flush() override;
    int countFiles(const char* relativeFolder) override;
    int countDirs(const char* relativeFolder) override;
    int listFiles(const char* relativeFolder, int maximum, NameBuffer* names) override;
    int listDirs(const char* relativeFolder, int maximum, NameBuffer* names) override;
    int listAll(const char* relativeFolder, int maximum, NameBuffer* names) override;

private:
    int installPath(const char* relative, std::string& out, std::string* installDir = nullptr);
    int dialogOpen(bool save, const char* initialName, const char* filter, char* fileNameOut);
    int countEntries(const char* relativeFolder, const char* exportName);
    int listEntries(const char* relativeFolder, int maximum, NameBuffer* names,
                    const char* exportName);
    int nextByte();
    void pushBack(int c);

    std::FILE* stream_ = nullptr;
    std::unique_ptr<platform::fs::AtomicFileWriter> writer_;
    bool writeFailed_ = false;
    int state_ = 2;
};

// The file-dialog library's message dialog: one button labelled leftLabel when rightLabel is
// null, else two. 1 when the left button was pressed, 0 otherwise, -1 when the install
// directory, the library or its export cannot be found (no dialog then). kind has no effect.
// Thread: UI.
int showMessageDialog(const PresetLibrarySettings& settings, int kind, const char* title,
                      const char* message, const char* leftLabel, const char* rightLabel);
