/*
 * Checks how device settings are written to and read back from a binary file: the exact bytes, the
 * checksum, the error messages, and what happens to the values in memory when something fails.
 * Most tests build a config, fill it with recognisable numbers, call SaveSettingsToFile or
 * ReadSettingsFromFile, and then compare the outcome, the bytes on disk or a text snapshot taken
 * beforehand. A setting holds a device value, a current value and a file value, and much of the
 * checking is about which of these may move at which step. The tests share one temporary folder,
 * so they work under different file names there.
 */
#include "settings/FileCrc.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Builds a fresh config on each call, so a test can hold a source and a destination at once and
// compare them.
TDeviceConfig LoadEmbedded() {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    return config;
}

// Distinct device values in every setting: words 100, 101, ..., ints -1000,
// -2000, ..., floats 0.5, 1.75, ... (Seed shifts them all).
void FillFromDevice(TDeviceConfig &Config, int Seed) {
    // The counter runs on across types and blocks, so a value depends on the setting's position.
    // With Seed 0 the first setting gets 101, -1000 or 0.5 according to its type, and the second
    // 102, -2000 or 1.75. With Seed 50 the first gets 151, -51000 or 63.0, so the two fillings
    // differ at the same position.
    int n = Seed;
    for (const auto &block : Config) {
        for (const auto &s : block->Settings) {
            ++n;
            if (auto *w = dynamic_cast<TWordSetting *>(s.get()))
                w->Value = quint16(100 + n);
            else if (auto *i = dynamic_cast<TIntegerSetting *>(s.get()))
                i->Value = -1000 * n;
            else if (auto *f = dynamic_cast<TFloatSetting *>(s.get()))
                f->Value = 1.25f * float(n) - 0.75f;
            // Value alone is only the device's copy. Without this call the setting would go on
            // reporting a change against its current copy.
            s->ApplyChange();
        }
    }
}

// Every copy of every value as text, to see that nothing moved.
QStringList Snapshot(const TDeviceConfig &Config) {
    // The current and file copies go in as text. The device copy shows only through HasChanged, as
    // a difference from the current one.
    QStringList out;
    for (const auto &block : Config)
        for (const auto &s : block->Settings)
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(s->CodeName, s->GetDisplayValue(), s->GetDisplayFile())
                       .arg(s->HasChanged());
    return out;
}

// An unreadable file yields a marker text rather than an empty array, so it can't be mistaken for
// a file of zero length.
QByteArray ReadAll(const QString &FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return "(missing)";
    return file.readAll();
}

// Replaces the whole content, since WriteOnly truncates. A failed check in a helper records the
// failure and returns from the helper only; the calling test carries on.
void WriteAll(const QString &FileName, const QByteArray &Bytes) {
    QFile file(FileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(Bytes), Bytes.size());
}

// The reader's two refusals, compared word for word: this one says the file is damaged or made by
// another program, the next that the checksum is wrong. Rewording either message in the program
// means changing it here too.
const QString OtherProgram = QStringLiteral("Файл испорчен или создан другой программой");
const QString BadChecksum = QStringLiteral("Файл испорчен, ошибка проверки контрольной суммы");

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself but supplies the rows for the slot of the same name.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test row, so a temporary folder that could not be created fails the test
    // at once.
    void init() { QVERIFY(FDir.isValid()); }

    void checksum_data();
    void checksum();
    void signature();
    void saveLayout();
    void roundTrip();
    void damagedFiles_data();
    void damagedFiles();
    void unreadableFile_data();
    void unreadableFile();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void failedWriteKeepsOldFile();

private:
    QString Path(const QString &Name) const { return FDir.filePath(Name); }
    // Lives as long as the test object, so files from earlier tests and rows are still there. It
    // removes the folder when destroyed.
    QTemporaryDir FDir;
};

void TestSettingsFile::checksum_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("crc");
    // The catalogue's check value of CRC-32/JAMCRC, the complement of the
    // common CRC-32's 0xCBF43926.
    QTest::newRow("123456789") << QByteArray("123456789") << 0x340BC6D9u;
    // With nothing folded in, the result is the starting value itself, as no final complement is
    // applied.
    QTest::newRow("empty") << QByteArray() << 0xFFFFFFFFu;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0x2DFD1072u;
}

void TestSettingsFile::checksum() {
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, crc);
    QCOMPARE(FileCrcUpdate(FileCrcInit(), bytes), crc);
    // Folding in pieces gives the same result.
    const qsizetype half = bytes.size() / 2;
    // Nine bytes split into four and five. The empty and one-byte rows have half = 0, so they also
    // fold in an empty first piece.
    QCOMPARE(FileCrcUpdate(FileCrcUpdate(FileCrcInit(), QByteArrayView(bytes).first(half)),
                           QByteArrayView(bytes).sliced(half)),
             crc);
}

void TestSettingsFile::signature() {
    // The other tests take the signature from the same function that the program uses, so only
    // this literal would reveal that its 16 bytes had changed and older files no longer match.
    QCOMPARE(SettingsFileSignature(), QByteArray::fromHex("A6A839EE5FA6EC4D8ED862518B421CF9"));
}

void TestSettingsFile::saveLayout() {
    TDeviceConfig config = LoadEmbedded();
    FillFromDevice(config, 0);
    auto *percent = dynamic_cast<TFloatSetting *>(config[0]->SettingByCodeName("pumpPercentMin"));
    // Set without ApplyChange, so this device value differs from the current one, which the last
    // check of this test relies on.
    percent->Value = 1.0f;
    auto *address = dynamic_cast<TWordSetting *>(config[2]->SettingByCodeName("modbusAddress"));
    address->Value = 0x1234;
    QVERIFY(config[0]->HasChangesFile());

    const QString name = Path("layout.dat");
    const TSettingsFileOutcome outcome = SaveSettingsToFile(config, name);
    QVERIFY2(outcome.Success, qPrintable(outcome.Message));
    QCOMPARE(outcome.FileName, name);
    QVERIFY(outcome.Message.isEmpty());

    const QByteArray bytes = ReadAll(name);
    // 16 bytes of signature, 122 of values (86 + 28 + 8) and 4 of checksum.
    QCOMPARE(bytes.size(), 142);
    QCOMPARE(bytes.first(16), SettingsFileSignature());
    // Register number r of "main" sits at 16 + 2 (r - 1000); "modbusData"
    // follows "main" (86 bytes) and "currentData" (28 bytes).
    QCOMPARE(bytes.mid(16 + 2 * 25, 4), QByteArray::fromHex("0000803F"));
    // 16 + 86 + 28 = 130 is where the third section starts. The word 0x1234 is stored low byte
    // first, as 34 12.
    QCOMPARE(bytes.mid(130, 2), QByteArray::fromHex("3412"));
    // The checksum covers the 122 value bytes and not the signature. It starts at 16 + 122 = 138
    // and is little-endian as well.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 138),
             FileCrcUpdate(FileCrcInit(), bytes.mid(16, 122)));

    // Saving makes the file's copy the current one, and leaves the device's.
    for (const auto &block : config)
        QVERIFY(!block->HasChangesFile());
    QVERIFY(percent->HasChanged());
}

// Save, then read into sections holding other values: the file's copy
// changes, the current and device copies wait until file values are applied,
// and then only the writable settings take them.
void TestSettingsFile::roundTrip() {
    TDeviceConfig saved = LoadEmbedded();
    FillFromDevice(saved, 0);
    const QString name = Path("round.dat");
    QVERIFY(SaveSettingsToFile(saved, name).Success);

    TDeviceConfig loaded = LoadEmbedded();
    // The shift of 50 makes the loaded config differ from the file throughout; with equal values
    // the HasChangesFile check below could not hold.
    FillFromDevice(loaded, 50);
    const QStringList before = Snapshot(loaded);
    const TSettingsFileOutcome outcome = ReadSettingsFromFile(loaded, name);
    QVERIFY2(outcome.Success, qPrintable(outcome.Message));
    QCOMPARE(outcome.FileName, name);

    for (size_t b = 0; b < loaded.size(); ++b) {
        QVERIFY(loaded[b]->HasChangesFile());
        // Reading has touched only the file copy, so current and device values still agree.
        QVERIFY(!loaded[b]->HasChanges());
        for (size_t i = 0; i < loaded[b]->Settings.size(); ++i) {
            const TSetting &l = *loaded[b]->Settings[i];
            QCOMPARE(l.GetDisplayFile(), saved[b]->Settings[i]->GetDisplayValue());
        }
        // Applied, the writable values are the file's; the read-only ones stay
        // the device's, and the comparison still sees them differ.
        loaded[b]->ApplyFileValues();
        QVERIFY(!loaded[b]->HasWritableChangesFile());
        for (const auto &l : loaded[b]->Settings)
            QCOMPARE(l->HasChangedFile(), l->ReadOnly);
        const auto &settings = loaded[b]->Settings;
        // Applying moves the current copy away from the device's only for writable settings, so a
        // section with none must still report no changes.
        QCOMPARE(loaded[b]->HasChanges(), std::any_of(settings.begin(), settings.end(),
                                                      [](const auto &l) { return !l->ReadOnly; }));
    }
    // Shows that Snapshot does notice moved values, which the tests expecting equal snapshots
    // depend on.
    QVERIFY(Snapshot(loaded) != before);
}

void TestSettingsFile::damagedFiles_data() {
    QTest::addColumn<int>("cut");  // keep this many bytes (-1 all)
    QTest::addColumn<int>("flip"); // xor 0x01 into this byte (-1 none)
    QTest::addColumn<QByteArray>("append");
    QTest::addColumn<QString>("message"); // empty: the read succeeds

    QTest::newRow("intact") << -1 << -1 << QByteArray() << QString();
    // Bytes after the checksum are ignored, so a longer file is still accepted.
    QTest::newRow("extra bytes after checksum") << -1 << -1 << QByteArray("trailing") << QString();
    // Byte 60 lies among the values (16 to 137), 141 is the last checksum byte, and 5 is inside
    // the signature.
    QTest::newRow("value byte flipped") << -1 << 60 << QByteArray() << BadChecksum;
    QTest::newRow("checksum byte flipped") << -1 << 141 << QByteArray() << BadChecksum;
    QTest::newRow("signature byte flipped") << -1 << 5 << QByteArray() << OtherProgram;
    QTest::newRow("zero length") << 0 << -1 << QByteArray() << OtherProgram;
    QTest::newRow("shorter than signature") << 15 << -1 << QByteArray() << OtherProgram;
    // From 16 bytes on the signature can match, so a file cut short after it is reported as a
    // checksum error and no longer as another program's.
    QTest::newRow("signature only") << 16 << -1 << QByteArray() << BadChecksum;
    QTest::newRow("values cut short") << 100 << -1 << QByteArray() << BadChecksum;
    QTest::newRow("checksum cut short") << 141 << -1 << QByteArray() << BadChecksum;
}

// A refused file changes no value at all, not even the file column: compare
// mode would otherwise show, and "accept" take over, a damaged file's values.
void TestSettingsFile::damagedFiles() {
    QFETCH(int, cut);
    QFETCH(int, flip);
    QFETCH(QByteArray, append);
    QFETCH(QString, message);

    TDeviceConfig source = LoadEmbedded();
    FillFromDevice(source, 0);
    const QString name = Path("damaged.dat");
    QVERIFY(SaveSettingsToFile(source, name).Success);
    QByteArray bytes = ReadAll(name);
    if (cut >= 0)
        bytes.truncate(cut);
    if (flip >= 0)
        bytes[flip] = char(bytes[flip] ^ 0x01);
    // The cut comes first, then the flip, then the appended bytes. A row that combined them would
    // need a flip index below its cut length.
    WriteAll(name, bytes + append);

    TDeviceConfig config = LoadEmbedded();
    FillFromDevice(config, 50);
    const QStringList before = Snapshot(config);
    const TSettingsFileOutcome outcome = ReadSettingsFromFile(config, name);
    QCOMPARE(outcome.Message, message);
    QCOMPARE(outcome.Success, message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(outcome.FileName, name);
        // This section is the last in the file, so a match here means the read got through the
        // earlier ones at the right offsets.
        QCOMPARE(config[2]->Settings[0]->GetDisplayFile(),
                 source[2]->Settings[0]->GetDisplayValue());
    } else {
        QVERIFY(outcome.FileName.isEmpty());
        QCOMPARE(Snapshot(config), before);
    }
}

void TestSettingsFile::unreadableFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("absent") << "absent";
    QTest::newRow("folder") << "folder";
#ifndef _WIN32
    QTest::newRow("named pipe") << "pipe";
    // Reading such a device to its end would never finish, so it has to be refused without that.
    QTest::newRow("endless device") << "device";
#endif
}

void TestSettingsFile::unreadableFile() {
    QFETCH(QString, kind);
    QString name = Path(kind);
    if (kind == "folder")
        name = FDir.path();
    else if (kind == "device")
        name = QStringLiteral("/dev/zero");
#ifndef _WIN32
    else if (kind == "pipe")
        QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
#endif
    // Should the read wait for a writer, this one comes after a while and
    // releases it, so that the test fails instead of hanging.
    std::thread rescuer;
    // Set once the read has returned, so the helper thread stops within one 50 ms step instead of
    // waiting its full time.
    std::atomic<bool> returned{false};
#ifndef _WIN32
    if (kind == "pipe") {
        // Waits up to 60 x 50 ms = 3 s, longer than the 2 s allowed below, so a read that had to
        // be released fails the time check. O_NONBLOCK makes the open fail at once when nobody is
        // reading the pipe, so this thread cannot hang either.
        rescuer = std::thread([name, &returned] {
            for (int i = 0; i < 60 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
    }
#endif

    TDeviceConfig config = LoadEmbedded();
    const QStringList before = Snapshot(config);
    QElapsedTimer clock;
    clock.start();
    const TSettingsFileOutcome outcome = ReadSettingsFromFile(config, name);
    const qint64 took = clock.elapsed();
    returned = true;
    // Join before the first check: a failing check returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    if (rescuer.joinable())
        rescuer.join();
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QVERIFY(!outcome.Success);
    // All kinds must be reported as a failure to open, even the pipe and the device. The text
    // after this prefix is left unchecked.
    const QString prefix = QStringLiteral("Ошибка чтения настроек из файла EFOpenError: "
                                          "Не удалось открыть файл \"%1\". ")
                               .arg(name);
    QVERIFY2(outcome.Message.startsWith(prefix), qPrintable(outcome.Message));
    QVERIFY(outcome.FileName.isEmpty());
    QCOMPARE(Snapshot(config), before);
}

void TestSettingsFile::failedSaveKeepsOldFile_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "nofolder/x.dat"
                                    << "EFCreateError";
    QTest::newRow("name of a folder") << "folder"
                                      << "EFCreateError";
}

void TestSettingsFile::failedSaveKeepsOldFile() {
    QFETCH(QString, target);
    QFETCH(QString, kind);
    // Makes the target of the second row an existing folder. In the first row the parent
    // "nofolder" is deliberately left absent.
    QVERIFY(QDir(FDir.path()).mkpath("folder"));
    TDeviceConfig config = LoadEmbedded();
    FillFromDevice(config, 0);
    const QStringList before = Snapshot(config);
    const TSettingsFileOutcome outcome = SaveSettingsToFile(config, Path(target));
    QVERIFY(!outcome.Success);
    QVERIFY(outcome.FileName.isEmpty());
    const QString prefix = QStringLiteral("Ошибка записи настроек в файл %1: ").arg(kind);
    QVERIFY2(outcome.Message.startsWith(prefix), qPrintable(outcome.Message));
    QVERIFY2(outcome.Message.contains(Path(target)), qPrintable(outcome.Message));
    // The file could not be created: no file value has moved.
    QCOMPARE(Snapshot(config), before);
    // The failed save must not have replaced or removed the folder whose name it was given.
    QVERIFY(QFileInfo(Path("folder")).isDir());
}

// A save that fails part-way (here: the file size limit of the process
// stops the write after 100 bytes) must leave the previous file intact.
void TestSettingsFile::failedWriteKeepsOldFile() {
    TDeviceConfig config = LoadEmbedded();
    FillFromDevice(config, 0);
    const QString name = Path("keep.dat");
    QVERIFY(SaveSettingsToFile(config, name).Success);
    const QByteArray good = ReadAll(name);

    // New values, so the content being saved differs from the old file and a partial overwrite
    // would show in the comparison below.
    FillFromDevice(config, 7);
    // 100 bytes is less than the 142 of a full file, so the write has to fail midway. The optional
    // lets the limit object be destroyed before the test ends.
    std::optional<TFileSizeLimit> limit(std::in_place, 100);
    if (!limit->ok())
        QSKIP("no limit on the size of files on this system");
    const TSettingsFileOutcome outcome = SaveSettingsToFile(config, name);
    // Dropped straight after the save, ahead of the checks, so that only the save runs under it.
    limit.reset();

    QVERIFY(!outcome.Success);
    QVERIFY2(
        outcome.Message.startsWith(QStringLiteral("Ошибка записи настроек в файл EWriteError: ")),
        qPrintable(outcome.Message));
    QCOMPARE(ReadAll(name), good);
    // ... and no temporary file beside it.
    QCOMPARE(QDir(FDir.path()).entryList({"keep.dat*"}, QDir::Files | QDir::Hidden),
             QStringList{"keep.dat"});

    // The surviving file must also pass the reader's own signature and checksum tests.
    TDeviceConfig reread = LoadEmbedded();
    QVERIFY(ReadSettingsFromFile(reread, name).Success);
}

// Supplies main() with a core application only, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
