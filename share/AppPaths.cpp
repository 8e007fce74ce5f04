#include "share/AppPaths.h"

#include "share/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

#ifndef CONFIGURATOR_INSTALL_BINDIR
#define CONFIGURATOR_INSTALL_BINDIR ""
#endif

namespace {

QString Canonical(const QString &Path) {
    const QString canonical = QFileInfo(Path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(Path).absolutePath()) : canonical;
}

bool IsAtOrBelow(const QString &Folder, const QString &Root) {
    const QString folder = Canonical(Folder);
    const QString root = Canonical(Root);
    return folder.compare(root, FileNameCase) == 0 ||
           folder.startsWith(root + QLatin1Char('/'), FileNameCase);
}

// Permission bits say little on Windows, where the folder's access list
// decides: whether a file can be made there is the one answer that holds
// everywhere.
bool CanMakeFileIn(const QString &Folder) {
    if (!QFileInfo(Folder).isDir())
        return false;
    QTemporaryFile probe(QDir(Folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

// The install's bin folder of this build and, on Windows, the system's
// program folders (the variables are not set elsewhere).
QStringList InstallFolders() {
    QStringList folders;
    for (const QString &folder :
         {QStringLiteral(CONFIGURATOR_INSTALL_BINDIR), qEnvironmentVariable("ProgramFiles"),
          qEnvironmentVariable("ProgramW6432"), qEnvironmentVariable("ProgramFiles(x86)")}) {
        if (!folder.isEmpty())
            folders << QDir::fromNativeSeparators(folder);
    }
    return folders;
}

// Whether Folder lies in a CMake build tree.
bool InBuildTree(const QString &Folder) {
    for (QDir dir(Canonical(Folder));;) {
        if (dir.exists(QStringLiteral("CMakeCache.txt")))
            return true;
        if (!dir.cdUp())
            return false;
    }
}

} // namespace

QString AppDataFilePath(const QString &ExecutablePath, const QString &Extension,
                        const QString &DataFolder, const QStringList &InstallFolders,
                        TBesideFolders Beside) {
    const QFileInfo executable(ExecutablePath);
    const QString name = executable.completeBaseName() + Extension;
    const QString folder = executable.absolutePath();
    const bool installed =
        std::any_of(InstallFolders.begin(), InstallFolders.end(),
                    [&](const QString &root) { return IsAtOrBelow(folder, root); }) ||
        (Beside == TBesideFolders::BuildOnly && !InBuildTree(folder));
    if (!installed && CanMakeFileIn(folder))
        return QDir(folder).filePath(name);
    // A failure to make the folder shows later as a log or settings file
    // that cannot be written, which both report on their own.
    QDir().mkpath(DataFolder);
    return QDir(DataFolder).filePath(name);
}

QString AppDataFilePath(const QString &Extension) {
#ifdef Q_OS_WIN
    constexpr TBesideFolders beside = TBesideFolders::Any;
#else
    constexpr TBesideFolders beside = TBesideFolders::BuildOnly;
#endif
    return AppDataFilePath(QCoreApplication::applicationFilePath(), Extension,
                           QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
                           InstallFolders(), beside);
}
