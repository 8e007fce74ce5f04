#pragma once

#include <QString>

// File operations of the log rotation. Deletes and renames are retried because
// on the desktop a viewer, an indexer or an antivirus scanner often holds a log
// or an archive open for a moment; when the retries are used up they raise
// EFileOpsError (share/Exceptions.h) with the system's text of the last failure.

// File names compare as the file system compares them: without regard to case
// on Windows, exactly elsewhere.
constexpr Qt::CaseSensitivity FileNameCase =
#ifdef _WIN32
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif
// True if both names lead to the same path (each made absolute first).
bool IsSameFileName(const QString &a, const QString &b);

// True if the name denotes an existing file that is not a folder.
bool IsExistingFile(const QString &fileName);
// True and the size if the name denotes an existing file that is not a folder;
// otherwise false and a size of 0.
bool GetFileSizeByName(const QString &fileName, qint64 &size);
// One attempt at deleting a file; a read-only file is made writable first.
bool ForceDeleteFile(const QString &fileName);
// Deletes the file if it exists, trying up to attempts + 1 times with a pause
// of delayMs between the tries. A missing file counts as deleted.
void DeleteFileWithRetry(const QString &fileName, int attempts, int delayMs);
// Moves oldName to newName, first deleting a file of the new name; retries as
// DeleteFileWithRetry. Renaming a file onto its own name does nothing.
void RenameFileWithRetry(const QString &oldName, const QString &newName, int attempts, int delayMs);
