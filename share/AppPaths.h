#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps one of its own files (the log ".log", the
// remembered settings ".sav"), named after the executable: beside it when
// the program is not installed and a file can be made in that folder,
// otherwise in the user's data folder (QStandardPaths::AppLocalDataLocation:
// ~/.local/share/<program> on Linux, %LOCALAPPDATA%\<program> on Windows),
// which is made when missing. Extension includes its dot.
QString AppDataFilePath(const QString &Extension);

// Which folders of a program that is not installed may hold its files: any
// (on Windows, where the portable copy keeps them beside itself), or a build
// folder only (one with CMakeCache.txt in it or above it), since an install
// may go to any prefix and the bin folder of this build is but one of them.
enum class TBesideFolders { Any, BuildOnly };

// The same decision for a given executable: DataFolder takes the place of
// the user's data folder, and an executable standing in one of
// InstallFolders or below it (the install's bin folder; on Windows the
// Program Files folders) counts as installed, which must not write there
// even when run by an administrator.
QString AppDataFilePath(const QString &ExecutablePath, const QString &Extension,
                        const QString &DataFolder, const QStringList &InstallFolders = {},
                        TBesideFolders Beside = TBesideFolders::Any);
