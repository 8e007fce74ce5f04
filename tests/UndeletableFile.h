#pragma once

// Makes one real file impossible to delete for a while, to show how the file
// operations and the log behave when the system refuses a delete.
//
// On Windows another handle of the file that does not share deleting is
// what an antivirus scanner or a viewer holds: deletes and renames fail with
// a sharing violation. Elsewhere an ordinary user loses the right to change
// the file's folder; root is not stopped by permissions, so for root the file
// gets the immutable flag instead (ext4, xfs, btrfs). Where neither works,
// ok() is false and the test skips.

#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>

class TUndeletableFile {
public:
    explicit TUndeletableFile(const QString &fileName) {
        FHandle = ::CreateFileW(reinterpret_cast<const wchar_t *>(fileName.utf16()), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~TUndeletableFile() { release(); }
    TUndeletableFile(const TUndeletableFile &) = delete;
    TUndeletableFile &operator=(const TUndeletableFile &) = delete;

    bool ok() const { return FHandle != INVALID_HANDLE_VALUE; }
    // The system error a refused delete reports.
    static int refusal() { return ERROR_SHARING_VIOLATION; }
    void release() {
        if (FHandle != INVALID_HANDLE_VALUE)
            ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

#else

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TUndeletableFile {
public:
    explicit TUndeletableFile(const QString &fileName)
        : FFileName(fileName)
        , FFolder(QFileInfo(fileName).absolutePath()) {
        if (::geteuid() != 0) {
            FFolderPermissions = QFile::permissions(FFolder);
            FLocked =
                QFile::setPermissions(FFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            FLocked = setImmutable(true);
        }
    }
    ~TUndeletableFile() { release(); }
    TUndeletableFile(const TUndeletableFile &) = delete;
    TUndeletableFile &operator=(const TUndeletableFile &) = delete;

    bool ok() const { return FLocked; }
    // The errno a refused delete reports.
    static int refusal() { return ::geteuid() != 0 ? EACCES : EPERM; }
    void release() {
        if (!FLocked)
            return;
        if (::geteuid() != 0)
            QFile::setPermissions(FFolder, FFolderPermissions);
        else
            setImmutable(false);
        FLocked = false;
    }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(QFile::encodeName(FFileName).constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString FFileName;
    QString FFolder;
    QFileDevice::Permissions FFolderPermissions;
    bool FLocked = false;
};

#endif
