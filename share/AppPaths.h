#pragma once

#include <QString>

// Where the program keeps one of its own files (the log ".log", the
// remembered settings ".sav"), named after the executable: beside it when
// that folder is writable and the program is not installed, otherwise in the
// user's data folder (QStandardPaths::AppLocalDataLocation), which is made
// when missing. Extension includes its dot.
QString AppDataFilePath(const QString &Extension);

// The same decision for a given executable: DataFolder takes the place of
// the user's data folder, and an executable standing in InstallBinDir (the
// install's bin folder) counts as installed, which must not write there even
// when run by an administrator.
QString AppDataFilePath(const QString &ExecutablePath, const QString &Extension,
                        const QString &DataFolder, const QString &InstallBinDir = {});
