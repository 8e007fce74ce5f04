#pragma once

#include <QString>

// Where the program keeps one of its own files (the log ".log", its settings
// ".sav"): beside the executable, named after it, when that folder is
// writable; otherwise, under the same name, in FallbackFolder (the per-user
// data folder), which is created when missing. Extension includes its dot.
QString ProgramFilePath(const QString &ExecutablePath, const QString &Extension,
                        const QString &FallbackFolder);

// The same for the running program, with the per-user data folder of
// QStandardPaths::AppLocalDataLocation as the fallback.
QString ProgramFilePath(const QString &Extension);
