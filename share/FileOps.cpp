#include "share/FileOps.h"

#include "share/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// One try at deleting; on failure *error gets the system's text.
bool tryForceDelete(const QString &fileName, QString *error) {
    QFile file(fileName);
    const QFileInfo info(fileName);
    if (!info.exists()) {
        *error = qt_error_string(ENOENT);
        return false;
    }
    // WriteOwner is the read-only attribute on Windows; clearing it keeps the
    // other attributes as they are.
    const QFileDevice::Permissions permissions = info.permissions();
    if (!(permissions & QFileDevice::WriteOwner) &&
        !file.setPermissions(permissions | QFileDevice::WriteOwner)) {
        *error = file.errorString();
        return false;
    }
    if (!file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// The system's move, which must fail when the target exists: a plain POSIX
// rename() would silently replace it. Returns 0 or the errno of the failure.
int moveFile(const QString &oldName, const QString &newName) {
#ifdef Q_OS_WIN
    // _wrename refuses an existing target, as MoveFile does.
    if (::_wrename(reinterpret_cast<const wchar_t *>(oldName.utf16()),
                   reinterpret_cast<const wchar_t *>(newName.utf16())) == 0)
        return 0;
    return errno;
#else
    const QByteArray from = QFile::encodeName(oldName);
    const QByteArray to = QFile::encodeName(newName);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // File systems without the flag answer EINVAL; fall back to check-then-rename.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    if (::access(to.constData(), F_OK) == 0)
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
#endif
}

} // namespace

bool IsSameFileName(const QString &a, const QString &b) {
    return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), FileNameCase) ==
           0;
}

bool IsExistingFile(const QString &fileName) {
    const QFileInfo info(fileName);
    return info.exists() && !info.isDir();
}

bool GetFileSizeByName(const QString &fileName, qint64 &size) {
    const QFileInfo info(fileName);
    const bool found = info.exists() && !info.isDir();
    size = found ? info.size() : 0;
    return found;
}

bool ForceDeleteFile(const QString &fileName) {
    QString ignored;
    return tryForceDelete(fileName, &ignored);
}

void DeleteFileWithRetry(const QString &fileName, int attempts, int delayMs) {
    QString lastError;
    for (int tries = 0;; ++tries) {
        if (!IsExistingFile(fileName) || tryForceDelete(fileName, &lastError))
            return;
        if (tries >= attempts)
            break;
        QThread::msleep(delayMs);
    }
    throw EFileOpsError(QStringLiteral("Не удалось удалить %1: %2").arg(fileName, lastError));
}

void RenameFileWithRetry(const QString &oldName, const QString &newName, int attempts,
                         int delayMs) {
    // Deleting the "existing target" would delete the file itself.
    if (IsSameFileName(oldName, newName) && IsExistingFile(oldName))
        return;
    if (IsExistingFile(newName))
        DeleteFileWithRetry(newName, attempts, delayMs);
    int lastError = 0;
    for (int tries = 0;; ++tries) {
        lastError = moveFile(oldName, newName);
        if (lastError == 0)
            return;
        if (tries >= attempts)
            break;
        QThread::msleep(delayMs);
    }
    throw EFileOpsError(QStringLiteral("Не удалось переименовать %1 в %2: %3")
                            .arg(oldName, newName, qt_error_string(lastError)));
}
