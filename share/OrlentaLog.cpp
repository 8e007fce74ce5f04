#include "share/OrlentaLog.h"

#include "share/Exceptions.h"
#include "share/ListHelpers.h"
#include "share/LogRotateTesting.h"
#include "share/OrlentaLogTesting.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 MaxLogSize = 10485760;
constexpr int MaxArchives = 5;
constexpr qint64 RotationIntervalMs = 24LL * 60 * 60 * 1000;

// What OpenLog sets up and CloseLog frees.
struct TLogState {
    QString LogFileName;
    qint64 LastRotationCheck = 0; // uptime clock, ms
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

// "dd.mm.yy hh:nn:ss.zzz" in local time. Formatted by hand: a format string
// parsed on every line would cost as much as the rest of the write.
QByteArray timeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    char text[32];
    const int size = std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d:%02d.%03d",
                                   date.day(), date.month(), date.year() % 100, time.hour(),
                                   time.minute(), time.second(), time.msec());
    return QByteArray(text, size);
}

// Opens, appends, closes: nothing stays buffered if the program dies, and the
// user may delete or move the file at any time.
void appendToFile(const QString &fileName, const QByteArray &bytes) {
    QFile file(fileName);
    // Append creates a missing file, so a log deleted while running comes back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw EFOpenError(
            QStringLiteral("Не удалось открыть файл %1: %2").arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size())
        throw EWriteError(
            QStringLiteral("Не удалось записать в файл %1: %2").arg(fileName, file.errorString()));
}

} // namespace

void OpenLog(const QString &fileName, bool verbose) {
    const QMutexLocker locker(&LogLock);
    Log = std::make_unique<TLogState>();
    Log->LogFileName = fileName;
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
    // Encoded before taking the lock, which other threads may be waiting for.
    const QByteArray line = "  " + text.toUtf8() + "\r\n";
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
    appendToFile(Log->LogFileName, newEntry ? "\r\n" + timeStamp() + line : line);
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

void SetLogUptimeClock(TLogUptimeClock clock) {
    const QMutexLocker locker(&LogLock);
    UptimeClock = clock;
}

void SetLogRotationTiming(const TRotationTiming &timing) {
    const QMutexLocker locker(&LogLock);
    RotationTiming = timing;
}
