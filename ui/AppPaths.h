#pragma once

#include <QString>

// Where the program keeps its own files (the log ".log", the remembered
// settings ".sav"): beside the executable when that folder is writable and
// the program is not installed, otherwise in the user's data folder, under
// the executable's base name and the extension (".log", ".sav").
QString AppDataFilePath(const QString &Extension);

// The folder decision alone, for a given executable and install bin folder:
// the executable's folder, or DataFolder when that folder is read-only or is
// the install's bin folder (an installed program must not write there even
// when run by an administrator).
QString AppDataFolder(const QString &ExecutablePath, const QString &InstallBinDir,
                      const QString &DataFolder);
