#include "ui/AppPaths.h"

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

QString AppDataFolder(const QString &ExecutablePath, const QString &InstallBinDir,
                      const QString &DataFolder) {
    const QString folder = QFileInfo(ExecutablePath).absolutePath();
    const bool installed =
        !InstallBinDir.isEmpty() && Canonical(folder) == Canonical(InstallBinDir);
    if (!installed && QFileInfo(folder).isWritable())
        return folder;
    return DataFolder;
}

QString AppDataFilePath(const QString &Extension) {
    const QString executable = QCoreApplication::applicationFilePath();
    const QString folder =
        AppDataFolder(executable, QStringLiteral(CONFIGURATOR_INSTALL_BINDIR),
                      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // The data folder does not exist before the first run; a failure here
    // shows later as a log or settings file that cannot be written, which
    // both report on their own.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QFileInfo(executable).completeBaseName() + Extension;
}
