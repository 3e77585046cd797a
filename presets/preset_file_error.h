// Result codes of the file classes and of the chunk reader and writer: 0 is success, each
// failure a small negative number. Operations that reach the operating system (folder creation,
// removal, rename, file removal) report its refusal as the negated Windows error code of the
// errno value (for example -183 for a folder that already exists, -145 for one not empty).
#pragma once

enum PresetFileError : int {
    kFileOk = 0,
    kFileNotOpened = -1,    // open failed; also a missing argument or no file bound (chunks)
    kChunkShortRead = -2,   // the file ended inside a chunk
    kChunkWriteFailed = -3, // a chunk write failed
    kChunkBadCount = -5,    // a count chunk that the reader refuses
    kChunkTooLong = -6,     // chunk data longer than 512 bytes
    kChunkFileNotOpen = -8, // the file given to a chunk is not open
    kMissingArgument = -14, // no stream, or a required buffer, array or path is missing
    kNothingToClose = -20,  // close without an open stream
    kNoFileOrLibrary = -21, // no open file, file-dialog library or export missing, cancelled
    kEndOfFile = -27,       // end of file, or fewer items than asked
    kNoInstallDir = -28,    // the registry store holds no usable install directory
    kShortWrite = -29,      // fewer items written than asked
    kEntryGone = -30,       // another process removed or renamed the entry an edit was given
    kStoreBusy = -31,       // another process held the store's lock past the bounded wait
};

// The negative code for an errno value of a refused file-system step.
int osFailureCode(int err);
