#include "share/OrlentaLog.h"

#include "share/Exceptions.h"
#include "share/ListHelpers.h"
#include "share/LogRotateTesting.h"
#include "share/OrlentaLogTesting.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 MaxLogSize = 10485760;
constexpr int MaxArchives = 5;
constexpr qint64 RotationIntervalMs = 24LL * 60 * 60 * 1000;

// "dd.mm.yy hh:nn:ss.zzz"
constexpr int StampSize = 21;
constexpr int SecondsSize = StampSize - 4;

// What OpenLog sets up and CloseLog frees.
struct TLogState {
    QString LogFileName;
    // The name as the system takes it, encoded once rather than per line.
    QByteArray NativeName;
    qint64 LastRotationCheck = 0; // uptime clock, ms
    // The stamp of the last second written: the conversion to local time is
    // most of a stamp's cost, and its result changes once a second.
    std::time_t StampSecond = -1;
    char SecondsText[32] = {};
};

// The lock itself lives as long as the process: a writer that comes late, after
// CloseLog, must find a lock to wait on and then an empty state, never a freed
// mutex. Everything below it is read and written only under it, except the two
// flags.
QMutex LogLock;
std::unique_ptr<TLogState> Log;
TLogUptimeClock UptimeClock = nullptr;
TRotationTiming RotationTiming;

std::atomic<bool> LogOpened{false};
std::atomic<bool> LogVerbose{false};

// Uptime rather than wall time: a clock set back by the user must not put the
// next size check off for as long.
qint64 uptimeNow() {
    if (UptimeClock)
        return UptimeClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes "dd.mm.yy hh:nn:ss.zzz", the local time now, to stamp. Zone and
// daylight-saving shifts fall on whole seconds, so the cached second is
// exact.
void putTimeStamp(TLogState &log, char *stamp) {
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    const std::time_t second = std::time_t(ms / 1000);
    if (second != log.StampSecond) {
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &second);
#else
        localtime_r(&second, &local);
#endif
        std::snprintf(log.SecondsText, sizeof log.SecondsText, "%02d.%02d.%02d %02d:%02d:%02d",
                      local.tm_mday % 100, (local.tm_mon + 1) % 100, local.tm_year % 100,
                      local.tm_hour % 100, local.tm_min % 100, local.tm_sec % 100);
        log.StampSecond = second;
    }
    std::memcpy(stamp, log.SecondsText, SecondsSize);
    const int milli = int(ms % 1000);
    stamp[SecondsSize] = '.';
    stamp[SecondsSize + 1] = char('0' + milli / 100);
    stamp[SecondsSize + 2] = char('0' + milli / 10 % 10);
    stamp[SecondsSize + 3] = char('0' + milli % 10);
}

[[noreturn]] void throwOpenError(const QString &fileName, const QString &reason) {
    throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(fileName, reason));
}

[[noreturn]] void throwWriteError(const QString &fileName, const QString &reason) {
    throw EWriteError(QStringLiteral("Не удалось записать в файл %1: %2").arg(fileName, reason));
}

// Opens, appends, closes: nothing stays buffered if the program dies, and the
// user may delete or move the file at any time. Append creates a missing
// file, so a log deleted while running comes back.
void appendToFile(const TLogState &log, const QByteArray &bytes) {
#ifdef _WIN32
    QFile file(log.LogFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throwOpenError(log.LogFileName, file.errorString());
    if (file.write(bytes) != bytes.size())
        throwWriteError(log.LogFileName, file.errorString());
#else
    // The bare system calls: a file object would cost more than the write.
    const int handle =
        ::open(log.NativeName.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0)
        throwOpenError(log.LogFileName, qt_error_string(errno));
    const ssize_t written = ::write(handle, bytes.constData(), std::size_t(bytes.size()));
    const int error = errno;
    ::close(handle);
    if (written != bytes.size())
        throwWriteError(log.LogFileName, qt_error_string(written < 0 ? error : ENOSPC));
#endif
}

} // namespace

void OpenLog(const QString &fileName, bool verbose) {
    const QMutexLocker locker(&LogLock);
    Log = std::make_unique<TLogState>();
    Log->LogFileName = fileName;
    Log->NativeName = QFile::encodeName(fileName);
    LogVerbose = verbose;
    try {
        RotateLog(fileName, MaxLogSize, MaxArchives, RotationTiming);
        Log->LastRotationCheck = uptimeNow();
        LogOpened = true;
    } catch (...) {
        // The program runs on without a log; there is nowhere to report this.
        LogOpened = false;
    }
}

void WriteLog(const QString &text, bool newEntry) {
    if (!LogOpened)
        return;
    // Built before taking the lock, which other threads may be waiting for;
    // only the stamp is filled in under it.
    const QByteArray utf8 = text.toUtf8();
    const int head = newEntry ? 2 + StampSize : 0;
    QByteArray entry(head + 2 + utf8.size() + 2, Qt::Uninitialized);
    char *at = entry.data();
    if (newEntry) {
        std::memcpy(at, "\r\n", 2);
        at += head;
    }
    std::memcpy(at, "  ", 2);
    std::memcpy(at + 2, utf8.constData(), std::size_t(utf8.size()));
    std::memcpy(at + 2 + utf8.size(), "\r\n", 2);

    const QMutexLocker locker(&LogLock);
    if (!Log) // closed
        return;
    const qint64 now = uptimeNow();
    if (now - Log->LastRotationCheck >= RotationIntervalMs) {
        // On failure the check time stays, so the next write tries again.
        RotateLog(Log->LogFileName, MaxLogSize, MaxArchives, RotationTiming);
        Log->LastRotationCheck = now;
    }
    // The stamp is taken under the lock, so entries stand in the file in time order.
    if (newEntry)
        putTimeStamp(*Log, entry.data() + 2);
    appendToFile(*Log, entry);
}

bool IsVerboseLog() {
    return LogVerbose;
}

void SetVerboseLog(bool value) {
    LogVerbose = value;
}

void CloseLog() {
    const QMutexLocker locker(&LogLock);
    FreeAndNilObjects(Log);
}

QString LogFileName() {
    const QMutexLocker locker(&LogLock);
    return Log && LogOpened ? Log->LogFileName : QString();
}

void SetLogUptimeClock(TLogUptimeClock clock) {
    const QMutexLocker locker(&LogLock);
    UptimeClock = clock;
}

void SetLogRotationTiming(const TRotationTiming &timing) {
    const QMutexLocker locker(&LogLock);
    RotationTiming = timing;
}
