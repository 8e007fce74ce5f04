#include "share/LogRotate.h"
#include "share/LogRotateTesting.h"

#include "share/Exceptions.h"
#include "share/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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
        if (name.size() >= logName.size() + suffix.size() &&
            name.startsWith(logName, FileNameCase) && name.endsWith(suffix, FileNameCase))
            archives.append(name);
    }
    std::sort(archives.begin(), archives.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return archives;
}

// Gives the archive at list position i the number i + 2. A new name may still
// belong to an archive that has yet to move: after a gap in the numbering
// .004 becomes .003 while .003 waits to become .002. Such a move waits until
// its new name is free, since renaming onto it would replace that archive.
// Without gaps this moves from the last archive to the first.
void renumberArchives(const QDir &folder, const QString &fileName, const QStringList &archives,
                      const TRotationTiming &timing) {
    struct TMove {
        QString From;
        QString To;
    };
    std::vector<TMove> moves;
    for (qsizetype i = 0; i < archives.size(); ++i)
        moves.push_back({folder.filePath(archives.at(i)), LogArchiveName(fileName, int(i) + 2)});
    const auto isFree = [&moves](const TMove &move) {
        return std::none_of(moves.begin(), moves.end(), [&move](const TMove &other) {
            return &other != &move && IsSameFileName(other.From, move.To);
        });
    };
    while (!moves.empty()) {
        const auto next = std::find_if(moves.rbegin(), moves.rend(), isFree);
        // The numbers follow the sorted order of the names, so the waits cannot
        // form a circle below a thousand archives; should they, stop rather
        // than replace an archive.
        if (next == moves.rend())
            throw EFileOpsError(
                QStringLiteral("Не удалось переименовать %1 в %2: %3")
                    .arg(moves.front().From, moves.front().To, qt_error_string(EEXIST)));
        RenameFileWithRetry(next->From, next->To, timing.RetryAttempts, timing.RetryDelayMs);
        moves.erase(std::next(next).base());
    }
}

// libzip takes file names in UTF-8 on Windows (it widens them itself) and in
// the system's encoding elsewhere; the ANSI code page would lose Cyrillic.
QByteArray zipFileName(const QString &fileName) {
#ifdef _WIN32
    return fileName.toUtf8();
#else
    return QFile::encodeName(fileName);
#endif
}

// Writes a fresh archive (replacing one of that name) holding the log deflated
// under its own file name. The archive appears only on success: libzip writes
// to a temporary file and renames it on close.
bool writeArchive(const QString &logPath, const QString &archivePath) {
    int error = 0;
    zip_t *zip = zip_open(zipFileName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
#ifdef ZIP_LENGTH_TO_END
    const zip_int64_t wholeFile = ZIP_LENGTH_TO_END;
#else
    const zip_int64_t wholeFile = 0;
#endif
    zip_source_t *source = zip_source_file(zip, zipFileName(logPath).constData(), 0, wholeFile);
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

void RotateLog(const QString &fileName, qint64 maxLogSize, int maxArchives) {
    RotateLog(fileName, maxLogSize, maxArchives, TRotationTiming{});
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
    renumberArchives(folder, fileName, archives, timing);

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
