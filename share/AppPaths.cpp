#include "share/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef CONFIGURATOR_INSTALL_BINDIR
#define CONFIGURATOR_INSTALL_BINDIR ""
#endif

namespace {

QString Canonical(const QString &Path) {
    const QString canonical = QFileInfo(Path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(Path).absolutePath()) : canonical;
}

} // namespace

QString AppDataFilePath(const QString &ExecutablePath, const QString &Extension,
                        const QString &DataFolder, const QString &InstallBinDir) {
    const QFileInfo executable(ExecutablePath);
    const QString name = executable.completeBaseName() + Extension;
    const QFileInfo folder(executable.absolutePath());
    const bool installed =
        !InstallBinDir.isEmpty() && Canonical(folder.filePath()) == Canonical(InstallBinDir);
    if (!installed && folder.isDir() && folder.isWritable())
        return QDir(folder.absoluteFilePath()).filePath(name);
    // A failure to make the folder shows later as a log or settings file
    // that cannot be written, which both report on their own.
    QDir().mkpath(DataFolder);
    return QDir(DataFolder).filePath(name);
}

QString AppDataFilePath(const QString &Extension) {
    return AppDataFilePath(QCoreApplication::applicationFilePath(), Extension,
                           QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                           QStringLiteral(CONFIGURATOR_INSTALL_BINDIR));
}
