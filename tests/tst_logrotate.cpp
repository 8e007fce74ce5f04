/*
 * Runs log rotation and the file operations beneath it on real files in temporary folders. The
 * rotation tests lay out a log and numbered archives, call RotateLog, then compare the folder with
 * the expected names and contents, reading the newest archive back with libzip. The others call
 * the delete and rename functions directly, with TUndeletableFile making the system refuse a
 * deletion. Its lock has to be held during the call and let go before a refused file can be
 * deleted again; where no such lock can be made, the test is skipped.
 */
#include "share/Exceptions.h"
#include "share/FileOps.h"
#include "share/LogRotate.h"
#include "share/LogRotateTesting.h"

#include "UndeletableFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <optional>
#include <thread>

namespace {

// Equals 10 * 1024 * 1024 bytes. A log of exactly this size stays; one byte more is rotated.
constexpr qint64 Limit = 10485760;
const TRotationTiming ShortPauses{3, 1, 1};

// A failed check marks the running test as failed but normally returns only from this helper, so
// the caller carries on.
void writeFile(const QString &fileName, const QByteArray &bytes) {
    QFile file(fileName);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(fileName));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The marker keeps a missing file apart from an empty one, which matters after a rotation, when
// the log must exist with no contents.
QByteArray readFile(const QString &fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns exactly size bytes. The running number makes each line different, so lost or swapped
// pieces would show in a comparison; the final cut may fall inside a UTF-8 character, which does
// no harm as the text is only compared as bytes.
QByteArray logText(qint64 size) {
    const QByteArray line = QByteArray("Журнал работы 0123456789\r\n");
    QByteArray text;
    text.reserve(size + line.size());
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray::number(i) + line;
    text.truncate(size);
    return text;
}

// Reads an archive back with libzip: it must hold exactly one deflated entry.
struct TArchive {
    // Empty when the archive passed every check; only then are the other two fields complete.
    QString Error;
    QString EntryName;
    QByteArray Data;
};

// Problems are returned in Error instead of failing the test here, so the caller has to check that
// field before it trusts the data. ZIP_CHECKCONS makes libzip apply stricter consistency checks on
// opening.
TArchive readArchive(const QString &fileName) {
    TArchive result;
    int error = 0;
    zip_t *zip =
        zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        result.Error = QStringLiteral("not a ZIP file, libzip error %1").arg(error);
        return result;
    }
    zip_stat_t stat;
    // The order of the conditions matters: stat is filled by zip_stat_index, and || reads
    // comp_method only after that call has succeeded.
    if (zip_get_num_entries(zip, 0) != 1)
        result.Error = QStringLiteral("entries: %1").arg(zip_get_num_entries(zip, 0));
    else if (zip_stat_index(zip, 0, 0, &stat) != 0 || stat.comp_method != ZIP_CM_DEFLATE)
        result.Error = QStringLiteral("not deflated");
    else {
        result.EntryName = QString::fromUtf8(stat.name);
        result.Data.resize(static_cast<qsizetype>(stat.size));
        zip_file_t *file = zip_fopen_index(zip, 0, 0);
        // zip_fread returns a signed count, -1 on error, so the unsigned size is cast before
        // comparing; a short read counts as unreadable too.
        if (!file || zip_fread(file, result.Data.data(), stat.size) != zip_int64_t(stat.size))
            result.Error = QStringLiteral("entry unreadable");
        if (file)
            zip_fclose(file);
    }
    // Closes the archive without writing anything back, and is reached whether or not the checks
    // above passed.
    zip_discard(zip);
    return result;
}

} // namespace

// Qt Test runs each slot that has a _data partner once per row of that partner, and the remaining
// slots once.
class TestLogRotate : public QObject {
    Q_OBJECT
private slots:
    void rotation_data();
    void rotation();
    void createsMissingFolderAndLog();
    void keepsLogWhenNoArchiveCanBeWritten();
    void refusedDeleteStopsRotation();
    void deleteRetries_data();
    void deleteRetries();
    void rename_data();
    void rename();
    void forceDelete_data();
    void forceDelete();
};

// Archives are given by the part between "app.log" and ".zip"; each old one
// holds the text "old <part>", and "LOG" stands for the archive of the log.
void TestLogRotate::rotation_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<qint64>("logSize");
    // Names the one archive to be made read-only before the rotation; empty means none.
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<QStringList>("expected");

    const QStringList five{".001", ".002", ".003", ".004", ".005"};
    const QStringList shifted{".001=LOG", ".002=old .001", ".003=old .002", ".004=old .003",
                              ".005=old .004"};
    QStringList untouched;
    for (const QString &part : five)
        untouched << part + "=old " + part;

    QTest::newRow("exactly the limit stays") << five << Limit << QString() << untouched;
    QTest::newRow("one byte over, five archives") << five << Limit + 1 << QString() << shifted;
    QTest::newRow("over, no archives")
        << QStringList() << Limit + 1 << QString() << QStringList{".001=LOG"};
    // Only five archives may remain: the log takes .001, old .001 to .004 move to .002 to .005,
    // and the old .005, .006 and .007 are gone.
    QTest::newRow("over, seven archives")
        << (five + QStringList{".006", ".007"}) << Limit + 1 << QString() << shifted;
    // The oldest archive has to go to make room for old .004, and its read-only permission must
    // not prevent that.
    QTest::newRow("over, read-only oldest archive") << five << Limit + 1 << ".005" << shifted;
    // Both already carry the names they would be given: kept, not lost.
    QTest::newRow("over, gap before the first archive")
        << QStringList{".002", ".003"} << Limit + 1 << QString()
        << QStringList{".001=LOG", ".002=old .002", ".003=old .003"};
    // .004 must wait until .003 has moved down, or it would replace it.
    QTest::newRow("over, gap of two before the archives")
        << QStringList{".003", ".004"} << Limit + 1 << QString()
        << QStringList{".001=LOG", ".002=old .003", ".003=old .004"};
    // Numbers close up only as far as needed: .002 stays because the log takes .001, then .004
    // becomes .003 and .005 becomes .004.
    QTest::newRow("over, gap between the archives")
        << QStringList{".002", ".004", ".005"} << Limit + 1 << QString()
        << QStringList{".001=LOG", ".002=old .002", ".003=old .004", ".004=old .005"};
    QTest::newRow("over, any name between log name and .zip")
        << QStringList{".001", ".backup"} << Limit + 1 << QString()
        << QStringList{".001=LOG", ".002=old .001", ".003=old .backup"};
}

void TestLogRotate::rotation() {
    QFETCH(QStringList, existing);
    QFETCH(qint64, logSize);
    QFETCH(QString, readOnly);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString log = dir.filePath("app.log");
    const QByteArray text = logText(logSize);
    writeFile(log, text);
    for (const QString &part : existing)
        writeFile(log + part + ".zip", "old " + part.toUtf8());
    if (!readOnly.isEmpty())
        QVERIFY(QFile::setPermissions(log + readOnly + ".zip", QFileDevice::ReadOwner));
    // Files that only resemble archives are none of the rotation's business.
    writeFile(dir.filePath("app.log.txt"), "keep");
    writeFile(dir.filePath("other.zip"), "keep");

    RotateLog(log, Limit, 5, ShortPauses);

    // An expected .001=LOG entry is what marks a row as rotating; without it the log must keep its
    // full text.
    const bool rotated = expected.contains(".001=LOG");
    QCOMPARE(readFile(log), rotated ? QByteArray() : text);
    QStringList expectedFiles{"app.log", "app.log.txt", "other.zip"};
    for (const QString &entry : expected) {
        const QString part = entry.section('=', 0, 0);
        // Takes everything after the first "=", so ".002=old .001" gives the part ".002" and the
        // content "old .001".
        const QString content = entry.section('=', 1);
        expectedFiles << "app.log" + part + ".zip";
        if (content != "LOG") {
            QCOMPARE(readFile(log + part + ".zip"), content.toUtf8());
            continue;
        }
        const TArchive archive = readArchive(log + part + ".zip");
        QVERIFY2(archive.Error.isEmpty(), qPrintable(archive.Error));
        QCOMPARE(archive.EntryName, QStringLiteral("app.log"));
        QVERIFY(archive.Data == text);
    }
    expectedFiles.sort();
    // The whole folder is compared, hidden files included, so a surplus archive or a leftover
    // temporary file fails the row as surely as a missing one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
    QCOMPARE(readFile(dir.filePath("other.zip")), QByteArray("keep"));
}

void TestLogRotate::createsMissingFolderAndLog() {
    QTemporaryDir dir;
    const QString log = dir.filePath("a/b/app.log");
    RotateLog(log, Limit, 5, ShortPauses);
    // Starts at a value no file can have, so the comparison with 0 passes only if the call really
    // stored a size.
    qint64 size = -1;
    QVERIFY(GetFileSizeByName(log, size));
    QCOMPARE(size, 0);
    QCOMPARE(QDir(dir.filePath("a/b")).entryList(QDir::Files), QStringList{"app.log"});
}

// A folder in the place of the new archive makes every attempt fail; deleting
// the log afterwards would throw its contents away.
void TestLogRotate::keepsLogWhenNoArchiveCanBeWritten() {
    QTemporaryDir dir;
    const QString log = dir.filePath("app.log");
    const QByteArray text = logText(Limit + 1);
    writeFile(log, text);
    QVERIFY(QDir(dir.path()).mkdir("app.log.001.zip"));

    RotateLog(log, Limit, 5, ShortPauses);

    QVERIFY(readFile(log) == text);
    // The blocking folder is not listed because only files are asked for; a half-written archive
    // left under another visible name would appear here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"app.log"});
}

// The oldest archive must be deleted before anything else is touched. When that is refused,
// RotateLog raises the error, and the log and all five archives keep their names and contents.
void TestLogRotate::refusedDeleteStopsRotation() {
    QTemporaryDir dir;
    const QString log = dir.filePath("app.log");
    const QByteArray text = logText(Limit + 1);
    writeFile(log, text);
    for (int i = 1; i <= 5; ++i)
        writeFile(LogArchiveName(log, i), QByteArray::number(i));
    TUndeletableFile lock(LogArchiveName(log, 5));
    if (!lock.ok())
        QSKIP("cannot make a file undeletable here");

    try {
        RotateLog(log, Limit, 5, ShortPauses);
        QFAIL("no error raised");
    } catch (const EFileOpsError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Не удалось удалить %1: %2")
                     .arg(LogArchiveName(log, 5), qt_error_string(TUndeletableFile::refusal())));
    }
    lock.release();
    QVERIFY(readFile(log) == text);
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(readFile(LogArchiveName(log, i)), QByteArray::number(i));
}

void TestLogRotate::deleteRetries_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("releaseAfterMs"); // -1: never
    QTest::addColumn<bool>("raises");

    QTest::newRow("missing file counts as deleted") << false << 400 << -1 << false;
    // Tries at 0, 400, 800 and 1200 ms: only the fourth can succeed.
    QTest::newRow("succeeds on the fourth try") << true << 400 << 1000 << false;
    // Three pauses of 50 ms separate the four tries, so the call must last at least 150 ms.
    QTest::newRow("fails four times") << true << 50 << -1 << true;
}

void TestLogRotate::deleteRetries() {
    QFETCH(bool, exists);
    QFETCH(int, delayMs);
    QFETCH(int, releaseAfterMs);
    QFETCH(bool, raises);

    QTemporaryDir dir;
    const QString name = dir.filePath("app.log.001.zip");
    // Optional because the row with a missing file has nothing to lock. Declared after dir, it is
    // also destroyed first, so the lock is gone before the folder is removed, even on an early
    // return.
    std::optional<TUndeletableFile> lock;
    if (exists) {
        writeFile(name, "x");
        lock.emplace(name);
        if (!lock->ok())
            QSKIP("cannot make a file undeletable here");
    }
    std::thread releaser;
    // Started only after the last possible skip: returning with a joinable std::thread would end
    // the program. The thread uses lock by reference, so it must be joined before lock is reset.
    if (releaseAfterMs >= 0)
        releaser = std::thread([&lock, releaseAfterMs] {
            QThread::msleep(releaseAfterMs);
            lock->release();
        });

    QString error;
    QElapsedTimer timer;
    timer.start();
    try {
        // The 3 counts the retries after the first try, which makes four tries in all.
        DeleteFileWithRetry(name, 3, delayMs);
    } catch (const EFileOpsError &e) {
        error = e.message();
    }
    // Taken before the join, so waiting for the releasing thread is not counted as time spent
    // deleting.
    const qint64 elapsed = timer.elapsed();
    if (releaser.joinable())
        releaser.join();
    lock.reset();

    if (raises) {
        QCOMPARE(error, QStringLiteral("Не удалось удалить %1: %2")
                            .arg(name, qt_error_string(TUndeletableFile::refusal())));
        QVERIFY2(elapsed >= 3 * delayMs, "three pauses between four tries");
        QVERIFY(IsExistingFile(name));
    } else {
        QCOMPARE(error, QString());
        QVERIFY(!IsExistingFile(name));
    }
}

void TestLogRotate::rename_data() {
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("sameName");
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("lockTarget");
    QTest::addColumn<QString>("error"); // <old>, <new> stand for the names; empty: success

    // Ends without the system's reason, which rename() appends once it holds the lock.
    const QString refusedDelete = QStringLiteral("Не удалось удалить <new>: ");
    QTest::newRow("to a free name") << true << false << false << false << QString();
    QTest::newRow("replaces an existing file") << true << false << true << false << QString();
    // Deleting the target first would destroy the source here, so the file must come through with
    // its contents.
    QTest::newRow("onto its own name") << true << true << true << false << QString();
    QTest::newRow("missing source")
        << false << false << false << false
        << QStringLiteral("Не удалось переименовать <old> в <new>: ") + qt_error_string(ENOENT);
    QTest::newRow("target cannot be deleted") << true << false << true << true << refusedDelete;
}

void TestLogRotate::rename() {
    QFETCH(bool, sourceExists);
    QFETCH(bool, sameName);
    QFETCH(bool, targetExists);
    QFETCH(bool, lockTarget);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString source = dir.filePath("app.log.001.zip");
    const QString target = sameName ? source : dir.filePath("app.log.002.zip");
    if (sourceExists)
        writeFile(source, "source");
    // With equal names this second write would replace the text "source" that is checked at the
    // end.
    if (targetExists && !sameName)
        writeFile(target, "target");
    std::optional<TUndeletableFile> lock;
    if (lockTarget) {
        lock.emplace(target);
        if (!lock->ok())
            QSKIP("cannot make a file undeletable here");
        error += qt_error_string(TUndeletableFile::refusal());
    }

    QString raised;
    try {
        RenameFileWithRetry(source, target, 3, 1);
    } catch (const EFileOpsError &e) {
        raised = e.message();
    }
    lock.reset();

    // replace() changes error in place, but an empty string stays empty, so the test for success
    // below still holds.
    QCOMPARE(raised, error.replace("<old>", source).replace("<new>", target));
    if (error.isEmpty()) {
        QCOMPARE(readFile(target), QByteArray("source"));
        // The old name may still exist only when it is also the new one.
        QCOMPARE(IsExistingFile(source), sameName);
    } else if (sourceExists) {
        // Whether the target could not be deleted or the rename itself failed, the source must be
        // left as it was.
        QCOMPARE(readFile(source), QByteArray("source"));
    }
}

void TestLogRotate::forceDelete_data() {
    QTest::addColumn<QString>("kind"); // file, read-only, folder, missing, undeletable
    QTest::addColumn<bool>("deleted");

    QTest::newRow("file") << "file" << true;
    QTest::newRow("read-only file") << "read-only" << true;
    // Unlike DeleteFileWithRetry, which accepts a missing file as deleted, ForceDeleteFile returns
    // true only when it removed something.
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("folder of that name") << "folder" << false;
    QTest::newRow("system refuses") << "undeletable" << false;
}

void TestLogRotate::forceDelete() {
    QFETCH(QString, kind);
    QFETCH(bool, deleted);

    QTemporaryDir dir;
    const QString name = dir.filePath("app.log.001.zip");
    if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("app.log.001.zip"));
    else if (kind != "missing")
        writeFile(name, "x");
    if (kind == "read-only")
        QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner));
    std::optional<TUndeletableFile> lock;
    if (kind == "undeletable") {
        lock.emplace(name);
        if (!lock->ok())
            QSKIP("cannot make a file undeletable here");
    }

    QCOMPARE(ForceDeleteFile(name), deleted);
    lock.reset();
    // The result must match the disk: a name that was there and was not reported as deleted still
    // exists, the folder included, and in the other rows nothing is left.
    QCOMPARE(QFileInfo::exists(name), kind != "missing" && !deleted);
}

QTEST_GUILESS_MAIN(TestLogRotate)
#include "tst_logrotate.moc"
