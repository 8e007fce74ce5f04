/*
 * Stores one JSON object per line and treats the newline as the proof that a record is complete.
 * Read skips the bytes after the last newline, and Open cuts them off so that Append starts on a
 * fresh line. Append needs a prior Open; the two share FFile under FLock, while Read works on a
 * file object of its own and takes no lock.
 */
#include "app/commissioning/FleetJournal.h"

#include "share/AtomicFile.h"
#include "share/Exceptions.h"

#include <QJsonDocument>
#include <QMutexLocker>

namespace {

QString CannotOpen(const QString &FileName, const QFile &File) {
    return QStringLiteral("Не удалось открыть журнал %1: %2").arg(FileName, File.errorString());
}

} // namespace

QList<QJsonObject> TFleetJournal::Read(const QString &FileName) {
    QFile file(FileName);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(CannotOpen(FileName, file));
    QList<QJsonObject> records;
    const QByteArray bytes = file.readAll();
    qsizetype start = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0;
         start = end + 1, end = bytes.indexOf('\n', start)) {
        QJsonParseError error;
        const QJsonDocument line = QJsonDocument::fromJson(bytes.mid(start, end - start), &error);
        if (error.error == QJsonParseError::NoError && line.isObject())
            records << line.object();
    }
    return records;
}

void TFleetJournal::Open(const QString &FileName) {
    const QMutexLocker locker(&FLock);
    FFile.setFileName(FileName);
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw EFOpenError(CannotOpen(FileName, FFile));
    const QByteArray bytes = FFile.readAll();
    // For the 7 bytes {}\n{"a" the last newline is at 2, so the file is cut to 3 bytes. Without a
    // newline lastIndexOf gives -1 and the file is emptied.
    const qsizetype complete = bytes.lastIndexOf('\n') + 1;
    if ((complete < bytes.size() && !FFile.resize(complete)) || !FFile.seek(complete))
        throw EFOpenError(CannotOpen(FileName, FFile));
}

QString TFleetJournal::Append(const QJsonObject &Record) {
    const QByteArray line = QJsonDocument(Record).toJson(QJsonDocument::Compact) + '\n';
    const QMutexLocker locker(&FLock);
    qsizetype written = 0;
    // A write may take fewer bytes than asked, so the rest is sent in further rounds. The lock is
    // held throughout, which keeps records from different threads from mixing.
    while (written < line.size()) {
        const qint64 n = FFile.write(line.constData() + written, line.size() - written);
        if (n <= 0)
            return QStringLiteral("Не удалось записать журнал %1: %2")
                .arg(FFile.fileName(), FFile.errorString());
        written += n;
    }
    // The kernel's copy is not enough: a power cut must not lose a row that
    // was reported as done.
    if (const QString unsynced = SyncToDisk(FFile); !unsynced.isEmpty())
        return QStringLiteral("Не удалось записать журнал %1 на диск: %2")
            .arg(FFile.fileName(), unsynced);
    return {};
}
