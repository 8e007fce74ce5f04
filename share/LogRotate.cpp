#include "share/LogRotate.h"

#include "share/Exceptions.h"
#include "share/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <zip.h>

#include <algorithm>

namespace {

constexpr int ArchiveAttempts = 5;

// Every file of the log's folder named <log name>*.zip, hidden ones included,
// sorted by name without regard to case. Matching is done by hand rather than
// with a wildcard filter: a log name may itself contain '[' or '*'.
QStringList listArchives(const QDir &folder, const QString &logName) {
    QStringList archives;
    const QString suffix = QStringLiteral(".zip");
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : names) {
        if (name.size() >= logName.size() + suffix.size() && name.startsWith(logName) &&
            name.endsWith(suffix))
            archives.append(name);
    }
    std::sort(archives.begin(), archives.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return archives;
}

// Writes a fresh archive (replacing one of that name) holding the log deflated
// under its own file name. The archive appears only on success: libzip writes
// to a temporary file and renames it on close.
bool writeArchive(const QString &logPath, const QString &archivePath) {
    int error = 0;
    zip_t *zip =
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
#ifdef ZIP_LENGTH_TO_END
    const zip_int64_t wholeFile = ZIP_LENGTH_TO_END;
#else
    const zip_int64_t wholeFile = 0;
#endif
    zip_source_t *source =
        zip_source_file(zip, QFile::encodeName(logPath).constData(), 0, wholeFile);
    if (!source) {
        zip_discard(zip);
        return false;
    }
    const QByteArray entryName = QFileInfo(logPath).fileName().toUtf8();
    const zip_int64_t index =
        zip_file_add(zip, entryName.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        zip_discard(zip);
        return false;
    }
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0 ||
        zip_close(zip) < 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

void createEmptyFile(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(
            QStringLiteral("Не удалось создать файл %1: %2").arg(fileName, file.errorString()));
}

} // namespace

QString LogArchiveName(const QString &fileName, int number) {
    return fileName + QString::asprintf(".%.3d.zip", number);
}

void RotateLog(const QString &fileName, qint64 maxLogSize, int maxArchives,
               const TRotationTiming &timing) {
    const QFileInfo info(fileName);
    const QDir folder = info.absoluteDir();
    // A folder that cannot be made shows up as the failure to create the log.
    QDir().mkpath(folder.path());

    qint64 size = 0;
    if (!GetFileSizeByName(fileName, size)) {
        createEmptyFile(fileName);
        return;
    }
    if (size <= maxLogSize)
        return;

    QStringList archives = listArchives(folder, info.fileName());
    while (!archives.isEmpty() && archives.size() >= maxArchives)
        DeleteFileWithRetry(folder.filePath(archives.takeLast()), timing.RetryAttempts,
                            timing.RetryDelayMs);
    // From the last to the first, so each new name has just been freed.
    for (qsizetype i = archives.size() - 1; i >= 0; --i)
        RenameFileWithRetry(folder.filePath(archives.at(i)),
                            LogArchiveName(fileName, static_cast<int>(i) + 2), timing.RetryAttempts,
                            timing.RetryDelayMs);

    bool archived = false;
    for (int attempt = 1; attempt <= ArchiveAttempts && !archived; ++attempt) {
        archived = writeArchive(fileName, LogArchiveName(fileName, 1));
        if (!archived)
            QThread::msleep(attempt * timing.ArchivePauseStepMs);
    }
    // Without an archive, deleting the log would lose its contents: keep it
    // and let the next rotation try again.
    if (!archived)
        return;

    DeleteFileWithRetry(fileName, timing.RetryAttempts, timing.RetryDelayMs);
    createEmptyFile(fileName);
}
