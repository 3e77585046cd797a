/* The exports of the file-dialog library libVelFfct.so, found by name with dlsym.
 *
 * Texts are single-byte, NUL-terminated. Paths are absolute; a folder text may end with '/'.
 * Every export runs on the caller's thread; the dialogs block until answered (UI thread). */
#ifndef VELFFCT_API_H
#define VELFFCT_API_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VELFFCT_BUILDING)
#define VELFFCT_EXPORT __attribute__((visibility("default")))
#else
#define VELFFCT_EXPORT
#endif

/* The chosen file of a confirmed file dialog, split at the last '/': the folder ("/" for a file
 * in the root folder) and the name. The record and its texts belong to the library: they stay
 * valid until the next call into the library or its unload, and the caller never frees them. */
typedef struct DialogPathResult {
    char* directory;
    char* fileName;
} DialogPathResult;

/* Each listing buffer holds VELFFCT_NAME_SIZE bytes; a longer name is cut at 255 characters. */
#define VELFFCT_NAME_SIZE 256

/* Bank Open and Save dialogs: the chosen file, or NULL when cancelled. */
VELFFCT_EXPORT DialogPathResult* ShowOpenDialog(void);
VELFFCT_EXPORT DialogPathResult* ShowSaveDialog(void);
/* initialName: the proposed name (e.g. ".twb" or "*.twb"); filter: "Name|*.ext||" pairs. */
VELFFCT_EXPORT DialogPathResult* ShowOpenDialogEx(const char* initialName, const char* filter);
VELFFCT_EXPORT DialogPathResult* ShowSaveDialogEx(const char* initialName, const char* filter);

/* A message dialog with the left button only (rightLabel NULL) or both; 1 when the left button
 * (or Enter) ended it, 0 otherwise. kind is not used. */
VELFFCT_EXPORT int ShowDialog(int kind, const char* title, const char* message,
                              const char* leftLabel, const char* rightLabel);

/* Subfolders ("." and ".." not counted) and other entries of a folder; 0 when it cannot be read.
 * A symbolic link counts as what it names (a broken one as a file). */
VELFFCT_EXPORT int GetNbDir(const char* folder);
VELFFCT_EXPORT int GetNbFiles(const char* folder);

/* Write at most maximum bare names, in the folder's reading order, into names[0..]: every
 * entry but "." and "..", the entries that are not folders, or the subfolders. Always 0. */
VELFFCT_EXPORT int GetAllList(const char* folder, int maximum, char** names);
VELFFCT_EXPORT int GetFileList(const char* folder, int maximum, char** names);
VELFFCT_EXPORT int GetDirList(const char* folder, int maximum, char** names);

/* Deletes the files of a folder whose names do not begin with '.', its subfolders too when
 * recurse is nonzero, then the folder itself when nothing is left in it. Symbolic links are
 * removed, never followed. 0, or the Windows error code of the step that failed (145 when a
 * dot-file or a kept subfolder stays). A folder that cannot be read: 0, nothing removed. An
 * empty path: 87, nothing removed; a file system's root or a mount point: 5, nothing removed. */
VELFFCT_EXPORT int RemoveDir(const char* folder, int recurse);

typedef DialogPathResult* (*ShowOpenDialogFn)(void);
typedef DialogPathResult* (*ShowSaveDialogFn)(void);
typedef DialogPathResult* (*ShowOpenDialogExFn)(const char* initialName, const char* filter);
typedef DialogPathResult* (*ShowSaveDialogExFn)(const char* initialName, const char* filter);
typedef int (*ShowDialogFn)(int kind, const char* title, const char* message, const char* leftLabel,
                            const char* rightLabel);
typedef int (*GetNbDirFn)(const char* folder);
typedef int (*GetNbFilesFn)(const char* folder);
typedef int (*GetAllListFn)(const char* folder, int maximum, char** names);
typedef int (*GetFileListFn)(const char* folder, int maximum, char** names);
typedef int (*GetDirListFn)(const char* folder, int maximum, char** names);
typedef int (*RemoveDirFn)(const char* folder, int recurse);

#ifdef __cplusplus
}
#endif

#endif /* VELFFCT_API_H */
