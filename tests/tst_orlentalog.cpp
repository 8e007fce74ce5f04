/*
 * Drives the log through its open, write and close calls and then reads the resulting files back
 * as raw bytes. Before each test, init installs a hand-driven clock and a new temporary folder,
 * and cleanup closes the log before it puts the clock and timing back. Tests reach the rotation
 * path by growing the file from outside and moving the clock a day on, then look at the numbered
 * archives. The clock value is shared by the whole program, so tests set it only through the main
 * thread.
 */
#include "share/Exceptions.h"
#include "share/LogRotate.h"
#include "share/OrlentaLog.h"
#include "share/OrlentaLogTesting.h"

#include "UndeletableFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <latch>
#include <thread>

namespace {

constexpr qint64 Day = 24LL * 60 * 60 * 1000;
// Ten times 1024 times 1024 bytes. The tests write one byte more than this, so the file is over
// the limit and not merely at it.
constexpr qint64 Limit = 10485760;
// Pattern for the time at the head of an entry, such as 05.03.24 17:08:09.123. It has no capture
// group of its own, so a test that needs the text puts brackets around it.
const QString Stamp = QStringLiteral(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d)");

// Milliseconds that fakeClock returns. It moves only when a test changes it, so a day passes
// without waiting.
qint64 FakeNow = 0;
qint64 fakeClock() {
    return FakeNow;
}

QByteArray readFile(const QString &fileName) {
    QFile file(fileName);
    // The marker keeps a missing file apart from an empty one, which reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void appendFile(const QString &fileName, const QByteArray &bytes) {
    QFile file(fileName);
    // A failed check returns from this helper alone; the test that called it goes on, though it is
    // marked as failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Grows the log past the rotation limit behind the log's back.
void overfill(const QString &fileName) {
    appendFile(fileName, QByteArray(Limit + 1, 'x'));
}

bool isOneEntry(const QByteArray &bytes, const QString &text) {
    // The anchors make the whole content one entry: a line break, the stamp, two spaces, the text
    // and a line break. A leftover earlier entry therefore fails the match. The text is escaped so
    // that its characters are not read as pattern syntax.
    return QRegularExpression(
               QStringLiteral("\\A\r\n%1  %2\r\n\\z").arg(Stamp, QRegularExpression::escape(text)))
        .match(QString::fromUtf8(bytes))
        .hasMatch();
}

} // namespace

// Every slot starts with the clock at zero and a log path inside a folder that does not exist yet.
class TestOrlentaLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lineFormat();
    void entriesFromFourThreadsNeverInterleave();
    void deletedFileIsRecreated();
    void writesAfterCloseAreIgnored();
    void sizeIsCheckedAgainAfterOneDayOfUptime();
    void failedFirstRotationDisablesLog();
    void failedRotationInWriteRaisesAndIsRetried();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
};

void TestOrlentaLog::init() {
    // The clock and timing are set before a test calls OpenLog, since the daily check counts from
    // the opening time.
    FakeNow = 0;
    SetLogUptimeClock(fakeClock);
    SetLogRotationTiming({3, 1, 1});
    // Replacing the pointer deletes the previous test's folder, which is possible to do here
    // because cleanup has closed its log by then.
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("logs/app.log");
}

void TestOrlentaLog::cleanup() {
    CloseLog();
    SetLogUptimeClock(nullptr);
    SetLogRotationTiming({});
}

void TestOrlentaLog::lineFormat() {
    OpenLog(FLog, false);
    QCOMPARE(readFile(FLog), QByteArray()); // folder and empty file made at open
    const QDateTime before = QDateTime::currentDateTime();
    WriteLog(QStringLiteral("Ошибка: нет ответа"));
    const QDateTime after = QDateTime::currentDateTime();
    WriteLog(QString());
    WriteLog(QStringLiteral("abc"), false);
    WriteLog(QStringLiteral("две\nстроки"));

    const QString text = QString::fromUtf8(readFile(FLog));
    // Four writes in order: a stamped text, a stamped empty text that leaves only the two spaces,
    // a text written with false that gets two spaces but no stamp or leading break, and a text
    // whose inner line feed stays as it is.
    const QRegularExpression format(
        QStringLiteral("\\A\r\n(%1)  Ошибка: нет ответа\r\n\r\n%1  \r\n  abc\r\n"
                       "\r\n%1  две\nстроки\r\n\\z")
            .arg(Stamp));
    const QRegularExpressionMatch match = format.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    // Day, month and year in this order, hours 00 to 23: the stamp read back
    // with that layout must fall between the times taken around the write.
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("dd.MM.yy hh:mm:ss.zzz"))
            .addYears(100);
    // The stamp may be read slightly before or after the two outer times, so each side has a
    // second of slack.
    QVERIFY2(stamp >= before.addMSecs(-before.time().msec()).addSecs(-1) &&
                 stamp <= after.addSecs(1),
             qPrintable(match.captured(1)));
}

// Each entry holds a line break, so a torn entry shows in the pattern.
void TestOrlentaLog::entriesFromFourThreadsNeverInterleave() {
    constexpr int Threads = 4;
    constexpr int Entries = 1000;
    OpenLog(FLog, false);
    std::latch start(Threads); // all four write at the same time
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([t, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < Entries; ++i)
                WriteLog(QStringLiteral("поток %1 запись %2\nвторая строка %3")
                             .arg(t)
                             .arg(i)
                             .arg(QString(100, QChar(u'ж'))));
        });
    for (std::thread &writer : writers)
        writer.join();

    const QString text = QString::fromUtf8(readFile(FLog));
    const QRegularExpression entry(
        QStringLiteral("\r\n%1  поток (\\d) запись (\\d+)\nвторая строка ж{100}\r\n").arg(Stamp));
    qsizetype end = 0;
    int next[Threads] = {};
    for (QRegularExpressionMatchIterator it = entry.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // A match must begin where the last one ended. Bytes between two entries, such as half of
        // a torn one, make the start larger than the end and fail here.
        QCOMPARE(match.capturedStart(), end);
        end = match.capturedEnd();
        const int thread = match.captured(1).toInt();
        // Entries of different threads may mix, but within one thread the numbers must rise 0, 1,
        // 2 without a gap.
        QCOMPARE(match.captured(2).toInt(), next[thread]++);
    }
    // Catches a torn entry at the very end, which no later match would reveal.
    QCOMPARE(end, text.size());
    for (int count : next)
        QCOMPARE(count, Entries);
}

void TestOrlentaLog::deletedFileIsRecreated() {
    OpenLog(FLog, false);
    WriteLog(QStringLiteral("first"));
    QVERIFY(QFile::remove(FLog));
    WriteLog(QStringLiteral("second"));
    // Only the second entry is there, so the write made a new file at the path instead of going on
    // with the removed one.
    QVERIFY(isOneEntry(readFile(FLog), QStringLiteral("second")));
}

void TestOrlentaLog::writesAfterCloseAreIgnored() {
    OpenLog(FLog, false);
    WriteLog(QStringLiteral("first"));
    CloseLog();
    WriteLog(QStringLiteral("late"));
    QVERIFY(isOneEntry(readFile(FLog), QStringLiteral("first")));
}

void TestOrlentaLog::sizeIsCheckedAgainAfterOneDayOfUptime() {
    FakeNow = 5000; // the check runs a day after opening, not at a time of day
    OpenLog(FLog, false);
    overfill(FLog);
    // The clock now stands at 5000 + Day - 1, one millisecond short of the check, so the oversized
    // file is left alone.
    FakeNow += Day - 1;
    WriteLog(QStringLiteral("a day less a millisecond"));
    QVERIFY(!QFile::exists(LogArchiveName(FLog, 1)));

    FakeNow += 1;
    WriteLog(QStringLiteral("a day"));
    QVERIFY(QFile::exists(LogArchiveName(FLog, 1)));
    // Rotation comes before the write: the entry that triggers it opens the new file and is not
    // the last one of the archive.
    QVERIFY(isOneEntry(readFile(FLog), QStringLiteral("a day")));

    // The next check is a day after this one.
    overfill(FLog);
    FakeNow += Day - 1;
    WriteLog(QStringLiteral("not yet"));
    QVERIFY(!QFile::exists(LogArchiveName(FLog, 2)));
    FakeNow += 1;
    WriteLog(QStringLiteral("two days"));
    QVERIFY(QFile::exists(LogArchiveName(FLog, 2)));
    QVERIFY(isOneEntry(readFile(FLog), QStringLiteral("two days")));
}

// A folder in the log's place: the log cannot be created, and the program
// must run on without writing or raising anything.
void TestOrlentaLog::failedFirstRotationDisablesLog() {
    // Makes a folder at the log's own path, not just its parent.
    QVERIFY(QDir().mkpath(FLog));
    OpenLog(FLog, false);
    WriteLog(QStringLiteral("ignored"));
    QVERIFY(QFileInfo(FLog).isDir());
}

void TestOrlentaLog::failedRotationInWriteRaisesAndIsRetried() {
    OpenLog(FLog, false);
    // Each archive holds its own number, so its content later tells which place it came from.
    for (int i = 1; i <= 5; ++i)
        appendFile(LogArchiveName(FLog, i), QByteArray::number(i));
    overfill(FLog);
    TUndeletableFile lock(LogArchiveName(FLog, 5));
    if (!lock.ok())
        QSKIP("cannot make a file undeletable here");

    FakeNow += Day;
    QVERIFY_THROWS_EXCEPTION(EFileOpsError, WriteLog(QStringLiteral("lost")));
    // The entry whose write raised is not in the log.
    QVERIFY(!readFile(FLog).contains("lost"));

    lock.release();
    // The clock has not moved since the failure, so the rotation is still due and runs on this
    // write.
    WriteLog(QStringLiteral("kept"));
    QVERIFY(isOneEntry(readFile(FLog), QStringLiteral("kept")));
    // Archive 4 has moved to place 5. The failed attempt and the retry together shift the archives
    // by one place, not two.
    QCOMPARE(readFile(LogArchiveName(FLog, 5)), QByteArray("4"));
}

// The moc file is included because the test class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestOrlentaLog)
#include "tst_orlentalog.moc"
