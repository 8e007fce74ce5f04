#include "share/AtomicFile.h"

#include "share/Exceptions.h"

#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

void WriteFileAtomically(const QString &FileName, const QByteArray &Bytes) {
    WriteFileAtomically(FileName, [&] { return Bytes; }); // shares, does not copy
}

void WriteFileAtomically(const QString &FileName, const std::function<QByteArray()> &MakeContent) {
    // QSaveFile writes a temporary file in the target's folder and renames it
    // over the target on commit (MoveFileEx on Windows, which replaces an
    // existing file); it never falls back to writing the target itself.
    // Unbuffered: Qt's buffered flush drops what a short write left over and
    // reports success, which would leave a truncated file in place.
    QSaveFile file(FileName);
    const auto writeError = [&](const QString &Reason) {
        return EWriteError(QStringLiteral("Ошибка записи в файл \"%1\". %2").arg(FileName, Reason));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError(
            QStringLiteral("Не удалось создать файл \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray bytes = MakeContent();
    // A short write is retried, so that the failing call reports the
    // system's reason (a full disk, the file size limit).
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            throw writeError(file.errorString());
        done += qsizetype(n);
    }
    // commit() syncs as well, but does not say when that failed; the old
    // file must not be replaced by one the disk may not hold.
    const QString unsynced = SyncToDisk(file);
    if (!unsynced.isEmpty())
        throw writeError(unsynced);
    if (!file.commit())
        throw writeError(file.errorString());
}

QString SyncToDisk(QFileDevice &File) {
    if (!File.flush())
        return File.errorString();
#ifdef Q_OS_WIN
    const bool synced = ::_commit(File.handle()) == 0;
#else
    const bool synced = ::fsync(File.handle()) == 0;
#endif
    return synced ? QString() : qt_error_string(errno);
}
