/*
 * Tries the executable's own folder first and turns to the second folder only when the first is
 * not a writable directory; the one-argument form supplies the running program's path and the
 * per-user folder.
 */
#include "ui/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramFilePath(const QString &ExecutablePath, const QString &Extension,
                        const QString &FallbackFolder) {
    const QFileInfo executable(ExecutablePath);
    // Only the last suffix is dropped: "tool.v2.exe" with ".log" gives "tool.v2.log".
    const QString name = executable.completeBaseName() + Extension;
    const QFileInfo folder(executable.absolutePath());
    // An installed program sits in a folder its user cannot write to.
    if (folder.isDir() && folder.isWritable())
        return QDir(folder.absoluteFilePath()).filePath(name);
    QDir().mkpath(FallbackFolder);
    return QDir(FallbackFolder).filePath(name);
}

QString ProgramFilePath(const QString &Extension) {
    return ProgramFilePath(QCoreApplication::applicationFilePath(), Extension,
                           QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}
