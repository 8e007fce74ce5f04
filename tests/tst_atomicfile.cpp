#include "UndeletableFile.h"
#include "share/AtomicFile.h"
#include "share/Exceptions.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <optional>

namespace {

QByteArray ReadAll(const QString &FileName) {
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &FileName, const QByteArray &Bytes) {
    QFile file(FileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(Bytes), Bytes.size());
}

// What stands in the way of a write.
enum class TObstacle {
    TargetIsFolder,   // a folder holds the target's name
    FolderIsFile,     // the target's folder is a regular file
    TargetHeld,       // the target cannot be replaced (see TUndeletableFile)
    WriteStopsHalfway // the file size limit stops the write after 100 bytes
};

} // namespace

Q_DECLARE_METATYPE(TObstacle)

class TestAtomicFile : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(FDir.emplace().isValid()); }
    void cleanup() { FDir.reset(); }

    void writesWholeFile_data();
    void writesWholeFile();
    void failureKeepsTarget_data();
    void failureKeepsTarget();

private:
    QString Path(const QString &Name) const { return FDir->filePath(Name); }
    // The names in the folder: the target and nothing left beside it.
    QStringList Names() const {
        return QDir(FDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::optional<QTemporaryDir> FDir;
};

void TestAtomicFile::writesWholeFile_data() {
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new file") << QByteArray() << QByteArray("first\r\nsecond\0third", 19);
    QTest::newRow("longer file replaced") << QByteArray(5000, 'x') << QByteArray("short");
    QTest::newRow("emptied") << QByteArray("old") << QByteArray("");
    QTest::newRow("several megabytes") << QByteArray("old") << QByteArray(6 << 20, 'm');
}

void TestAtomicFile::writesWholeFile() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    const QString name = Path("target.dat");
    if (!before.isNull())
        WriteAll(name, before);
    WriteFileAtomically(name, bytes);
    QCOMPARE(ReadAll(name), bytes);
    QCOMPARE(Names(), QStringList{"target.dat"});
}

void TestAtomicFile::failureKeepsTarget_data() {
    QTest::addColumn<TObstacle>("obstacle");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("errorClass"); // empty: either, as the system refuses
    QTest::newRow("target is a folder") << TObstacle::TargetIsFolder << "target"
                                        << "EFCreateError";
    QTest::newRow("folder is a file") << TObstacle::FolderIsFile << "notafolder/target"
                                      << "EFCreateError";
    // A read-only folder for a user, an immutable target for root, a handle
    // that does not share deleting on Windows.
    QTest::newRow("target held") << TObstacle::TargetHeld << "target"
                                 << "";
    QTest::newRow("write stops half-way") << TObstacle::WriteStopsHalfway << "target"
                                          << "EWriteError";
}

void TestAtomicFile::failureKeepsTarget() {
    QFETCH(TObstacle, obstacle);
    QFETCH(QString, name);
    QFETCH(QString, errorClass);
    const QString target = Path(name);
    const QByteArray good("the previous, complete content");
    switch (obstacle) {
    case TObstacle::TargetIsFolder:
        QVERIFY(QDir(FDir->path()).mkdir(name));
        break;
    case TObstacle::FolderIsFile:
        WriteAll(Path("notafolder"), good);
        break;
    case TObstacle::TargetHeld:
    case TObstacle::WriteStopsHalfway:
        WriteAll(target, good);
        break;
    }
    const QStringList before = Names();

    std::optional<QString> error;
    bool made = false;
    {
        std::optional<TUndeletableFile> held;
        std::optional<TFileSizeLimit> limit;
        if (obstacle == TObstacle::TargetHeld) {
            held.emplace(target);
            if (!held->ok())
                QSKIP("the system offers no way to hold a file here");
        }
        if (obstacle == TObstacle::WriteStopsHalfway) {
            limit.emplace(100);
            if (!limit->ok())
                QSKIP("no limit on the size of files on this system");
        }
        try {
            WriteFileAtomically(target, [&] {
                made = true;
                return QByteArray(1000, 'n');
            });
        } catch (const EStreamError &e) {
            error = e.describe();
        }
    }

    QVERIFY(error);
    // The content is made only for a file that could be created.
    QCOMPARE(made, !error->startsWith("EFCreateError"));
    const QStringList texts{QStringLiteral("EFCreateError: Не удалось создать файл \"%1\". "),
                            QStringLiteral("EWriteError: Ошибка записи в файл \"%1\". ")};
    const bool named = std::any_of(texts.begin(), texts.end(), [&](const QString &Text) {
        return error->startsWith(Text.arg(target)) &&
               (errorClass.isEmpty() || Text.startsWith(errorClass + u':'));
    });
    QVERIFY2(named, qPrintable(*error));
    // Whatever stood there stands as it was, and nothing is left beside it.
    QCOMPARE(Names(), before);
    if (obstacle == TObstacle::TargetIsFolder)
        QVERIFY(QFileInfo(target).isDir());
    else if (obstacle != TObstacle::FolderIsFile)
        QCOMPARE(ReadAll(target), good);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
