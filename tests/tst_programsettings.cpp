// The remembered program settings: the file's byte image, loading damaged and
// foreign files, saving that never leaves a damaged file behind, and where
// the program keeps its files.

#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogText.h"

#include "app/connection/ProgramSettings.h"
#include "share/AppPaths.h"
#include "share/OrlentaLog.h"
#include "ui/CommandLine.h"
#include "ui/VeltronMain.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// Makes the struct usable as a QTest column type. It has to stand at global scope, before the
// first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(TProgramSettings)

namespace {

// A file that cannot be opened gives a null array, which compares equal to an empty one. The
// failed-save test relies on this: with no file before and none after, both reads match.
QByteArray ReadAll(const QString &name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper. A failed write is recorded as a test failure,
// yet the calling test goes on with its next statement.
void WriteAll(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Little-endian pieces of the binary form, written out by hand.
QByteArray Int32(qint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// A name is its length in bytes followed by the bytes, without a terminator. "AutoSave" becomes 08
// 00 00 00 and eight letters.
QByteArray Name(const char *name) {
    return Int32(qint32(qstrlen(name))) + QByteArray(name);
}
// The byte between name and number is the type tag: 01 marks an integer, followed by its four
// bytes. The TCPPort entry takes 4 + 7 + 1 + 4 = 16 bytes.
QByteArray IntValue(const char *name, qint32 v) {
    return Name(name) + QByteArray(1, '\x01') + Int32(v);
}
// Tag 00 marks a boolean, stored as a full 32-bit number: true is -1, so FF FF FF FF, and false is
// four zero bytes.
QByteArray BoolValue(const char *name, bool v) {
    return Name(name) + QByteArray(1, '\x00') + Int32(v ? -1 : 0);
}
// Tag 06 marks a string of UTF-16 code units, low byte first. The length counts bytes, not
// characters: "COM3" is written as length 8, then 43 00 4F 00 4D 00 33 00.
QByteArray StringValue(const char *name, const QString &v) {
    QByteArray data;
    for (QChar c : v)
        data += QByteArray(1, char(c.unicode() & 0xFF)) + QByteArray(1, char(c.unicode() >> 8));
    return Name(name) + QByteArray(1, '\x06') + Int32(qint32(data.size())) + data;
}
// A root holding one section AutoSave with the given value entries.
QByteArray AutoSaveFile(const QList<QByteArray> &values) {
    // A section is a count of values, the values, a count of subsections, then the subsections.
    // The root has 0 values and 1 subsection, so its two counts come first, and AutoSave's own
    // body starts after its name.
    QByteArray b = Int32(0) + Int32(1) + Name("AutoSave") + Int32(qint32(values.size()));
    for (const QByteArray &v : values)
        b += v;
    // The closing zero is AutoSave's own count of subsections. Leaving it out would make every
    // file built here a truncated one.
    return b + Int32(0);
}

// Starts from the default settings and changes only what the row names, so an expected value also
// states that all other fields keep their defaults.
TProgramSettings With(std::function<void(TProgramSettings &)> change) {
    TProgramSettings s;
    change(s);
    return s;
}

// The caption under which the window test passes its own port. The row that picks a port expects
// this whole caption to be saved as ComPort, not the path inside it.
const QString ExtraPort = QStringLiteral("Порт из командной строки (/dev/ttyDEMO)");

// The fixed start of the log entry for a failed load. The load test appends the exception's class
// and message to it, while the window test looks for the start alone.
const QString LoadFailure = QStringLiteral("Не удалось загрузить настройки программы, ошибка ");
const QString SaveFailure = QStringLiteral("Не удалось сохранить настройки программы, ошибка ");

} // namespace

// Needed for the column that tells the data folder test which folders may keep files beside the
// program.
Q_DECLARE_METATYPE(TBesideFolders)

class TestProgramSettings : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Set once the temporary folder is known to be valid. The window tests hand the same name to
    // the form, so TakeLog reads the form's entries too.
    QString logName;

    QString Path(const QString &name) const { return dir.filePath(name); }
    // Reading also removes the file, so each call returns just what was logged since the one
    // before. Calling it twice in a row therefore loses the first text unless the caller kept it.
    QString TakeLog() {
        const QString text = readLogFile(logName);
        QFile::remove(logName);
        return text;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        logName = Path("tst.log");
        OpenLog(logName, false);
    }
    void cleanupTestCase() { CloseLog(); }
    // Drops what the previous test or data row logged, because the checks for an empty log would
    // otherwise fail on somebody else's entries.
    void init() { TakeLog(); }

    void byteImageOfTheExample();
    void load_data();
    void load();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void fieldNumber_data();
    void fieldNumber();
    void dataFolder_data();
    void dataFolder();
    void commandLine_data();
    void commandLine();
    // Last: the window opens and closes the log itself.
    void window_data();
    void window();
    void windowKeepsTheConverter_data();
    void windowKeepsTheConverter();
};

// Pins the file format byte for byte. The expected entries stand in alphabetical order and include
// the defaults, so a change of order, type tag or default value shows up here.
void TestProgramSettings::byteImageOfTheExample() {
    TParamSection root(QStringLiteral("\\"));
    ProgramSettingsToStore(With([](TProgramSettings &s) { s.ComPort = QStringLiteral("COM3"); }),
                           root);
    QVERIFY(SaveProgramSettingsFile(root, Path("example.sav")));
    const QByteArray expected = AutoSaveFile(
        {StringValue("ComPort", "COM3"), IntValue("ConverterTimeout", 500),
         BoolValue("Echo", false), IntValue("PauseMs", 0), BoolValue("SelectTCP", false),
         StringValue("TCPAddress", ""), BoolValue("TCPConverter", false), IntValue("TCPPort", 502),
         IntValue("TCPTimeout", 5), IntValue("Timeout", 200), BoolValue("VerboseLog", false)});
    // Compared as spaced hex so that a mismatch prints readable bytes.
    QCOMPARE(ReadAll(Path("example.sav")).toHex(' '), expected.toHex(' '));
    // Checks the helpers themselves against bytes typed by hand: 0 root values, 1 section, a name
    // of length 8. Without it, a mistake shared by the helpers and the writer could pass.
    QVERIFY(expected.startsWith(QByteArray::fromHex("00000000 01000000 08000000") + "AutoSave"));
    QVERIFY(TakeLog().isEmpty());
}

// Whatever the file held, the program starts with what could be read, logs
// a file it could not read to the end, and writes a sound file at exit.
void TestProgramSettings::load_data() {
    // Null and empty mean different things here: QByteArray() leaves the file missing, which is
    // not an error, while QByteArray("") creates a file of zero bytes, which is logged as one.
    QTest::addColumn<QByteArray>("file"); // no file at all when null
    QTest::addColumn<bool>("haveSection");
    QTest::addColumn<TProgramSettings>("expected");
    QTest::addColumn<QString>("logged"); // the failure's class and message

    const QByteArray all = AutoSaveFile(
        {StringValue("ComPort", "USB-RS485 (/dev/ttyUSB9)"), BoolValue("SelectTCP", true),
         StringValue("TCPAddress", "gw.local"), IntValue("TCPPort", 1502),
         IntValue("TCPTimeout", 9), IntValue("Timeout", 350), BoolValue("VerboseLog", true)});
    // Filled by position, so the order of the struct's members matters: the RTU time-out 350 comes
    // second, before the address. Members after the seventh are not given and keep their defaults.
    const TProgramSettings allValues = {
        "USB-RS485 (/dev/ttyUSB9)", 350, "gw.local", 1502, 9, true, true};

    // The converter's values came later: a file from before has none of them.
    const QByteArray withConverter = AutoSaveFile(
        {StringValue("ComPort", "USB-RS485 (/dev/ttyUSB9)"), IntValue("ConverterTimeout", 0),
         BoolValue("Echo", true), IntValue("PauseMs", 40), BoolValue("SelectTCP", true),
         StringValue("TCPAddress", "conv.local"), BoolValue("TCPConverter", true),
         IntValue("TCPPort", 4001), IntValue("TCPTimeout", 9), IntValue("Timeout", 350),
         BoolValue("VerboseLog", true)});
    TProgramSettings converterValues = allValues;
    converterValues.TCPAddress = "conv.local";
    converterValues.TCPPort = 4001;
    converterValues.TCPConverter = true;
    // Zero differs from the default of 500, so this shows that a stored 0 is kept and not taken
    // for a missing value.
    converterValues.ConverterTimeout = 0;
    converterValues.Echo = true;
    converterValues.PauseMs = 40;

    // A missing file is the normal state at the first start: defaults, no section in the store and
    // nothing in the log.
    QTest::newRow("first run") << QByteArray() << false << TProgramSettings() << QString();
    QTest::newRow("all seven of an older file") << all << true << allValues << QString();
    QTest::newRow("all eleven") << withConverter << true << converterValues << QString();
    QTest::newRow("only TCPPort") << AutoSaveFile({IntValue("TCPPort", 1502)}) << true
                                  << With([](TProgramSettings &s) { s.TCPPort = 1502; })
                                  << QString();
    // Value names are matched without regard to case. The save that follows must reuse these
    // entries, or the count of 11 at the end of the load test would be exceeded.
    QTest::newRow("names in another case")
        << AutoSaveFile({IntValue("tcpport", 1502), BoolValue("SELECTTCP", true)}) << true
        << With([](TProgramSettings &s) {
               s.TCPPort = 1502;
               s.SelectTCP = true;
           })
        << QString();
    // Cut inside the fifth value: the four before it are kept.
    QTest::newRow("truncated") << all.left(all.indexOf("TCPTimeout") + 4) << true
                               << With([&](TProgramSettings &s) {
                                      s.ComPort = allValues.ComPort;
                                      s.SelectTCP = true;
                                      s.TCPAddress = allValues.TCPAddress;
                                      s.TCPPort = 1502;
                                  })
                               << "EReadError: Stream read error";
    // Read as the binary form, the first four characters "[Aut" give a count of 1953841499 values,
    // and the next four give a name length far beyond the 24 bytes of the file. The read runs out
    // before any section exists.
    QTest::newRow("another format") << QByteArray("[AutoSave]\nTCPPort=1502\n") << false
                                    << TProgramSettings() << "EReadError: Stream read error";
    // Even the first count is missing, so a file of zero bytes fails at once, unlike a file that
    // does not exist.
    QTest::newRow("empty file") << QByteArray("") << false << TProgramSettings()
                                << "EReadError: Stream read error";
    // The names differ only in case and so collide. The first entry wins: 1502 stays, and the 7
    // behind it ends the load with the logged error.
    QTest::newRow("duplicate name")
        << AutoSaveFile({IntValue("TCPPort", 1502), IntValue("TCPPORT", 7)}) << true
        << With([](TProgramSettings &s) { s.TCPPort = 1502; })
        << "EStringListError: Duplicates not allowed";
    // Another type under a known name is read with the store's conversions.
    QTest::newRow("other types") << AutoSaveFile({StringValue("TCPPort", "1503"),
                                                  StringValue("Timeout", "abc"),
                                                  IntValue("VerboseLog", 1),
                                                  IntValue("ComPort", 4)})
                                 << true << With([](TProgramSettings &s) {
                                        s.TCPPort = 1503;
                                        // Text that is no number converts to 0, not to the default
                                        // of 200. The default applies only when the value is
                                        // absent.
                                        s.Timeout = 0;
                                        s.VerboseLog = true;
                                        s.ComPort = "4";
                                    })
                                 << QString();
}

void TestProgramSettings::load() {
    QFETCH(QByteArray, file);
    QFETCH(bool, haveSection);
    QFETCH(TProgramSettings, expected);
    QFETCH(QString, logged);

    const QString name = Path("load.sav");
    // All rows share one file name, so the file of the row before must go, or "first run" would
    // find settings.
    QFile::remove(name);
    if (!file.isNull())
        WriteAll(name, file);

    TParamSection root(QStringLiteral("\\"));
    LoadProgramSettingsFile(root, name);
    // Has to be asked before the values are put back into this root, since storing them creates
    // the AutoSave section.
    QCOMPARE(HaveProgramSettings(root), haveSection);
    const TProgramSettings values = ProgramSettingsFromStore(root);
    QCOMPARE(values, expected);
    // Taken before the save below, so the entries belong to the load alone.
    const QString log = TakeLog();
    if (logged.isEmpty())
        QVERIFY2(log.isEmpty(), qPrintable(log));
    else
        QVERIFY2(log.contains(LoadFailure + logged), qPrintable(log));

    // At exit the same values go back, each under its own type.
    ProgramSettingsToStore(values, root);
    // Writes over the damaged or foreign file under the same name. From here on each row must
    // behave like a healthy file, whatever it started with.
    QVERIFY(SaveProgramSettingsFile(root, name));
    // A fresh root, so the values compared next can only have come from the file and not from what
    // the first root still holds.
    TParamSection again(QStringLiteral("\\"));
    LoadProgramSettingsFile(again, name);
    QVERIFY2(TakeLog().isEmpty(), "the written file reads without error");
    QCOMPARE(ProgramSettingsFromStore(again), expected);
    const TParamSection &autoSave = *again.GetSection(QStringLiteral("AutoSave"), false);
    // Exactly the eleven known values. An older file gains the missing ones, and "tcpport" is not
    // joined by a second "TCPPort".
    QCOMPARE(autoSave.ValueCount(), 11);
    // Loading accepts other types, saving does not pass them on: in the "other types" row TCPPort
    // came in as the string "1503" and must now be an integer.
    const QList<QPair<const char *, TValueType>> types = {
        {"ComPort", vtString},           {"SelectTCP", vtBoolean},    {"TCPAddress", vtString},
        {"TCPPort", vtInteger},          {"TCPTimeout", vtInteger},   {"Timeout", vtInteger},
        {"VerboseLog", vtBoolean},       {"TCPConverter", vtBoolean}, {"Echo", vtBoolean},
        {"ConverterTimeout", vtInteger}, {"PauseMs", vtInteger}};
    for (const auto &[valueName, type] : types)
        QCOMPARE(autoSave.Values(QLatin1String(valueName))->ParamValueType(), type);
}

// A folder that cannot hold the file, or a write that stops half-way (the
// process's file size limit): logged, and a previous good file stays as it was.
void TestProgramSettings::failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<bool>("sizeLimit");
    QTest::addColumn<QString>("logged");
    // The expected class tells the two failures apart: here the file cannot be created at all, in
    // the other row it is created but not written to the end.
    QTest::newRow("folder missing") << false << "EFCreateError: ";
    QTest::newRow("write stops") << true << "EWriteError: ";
}

void TestProgramSettings::failedSaveKeepsTheOldFile() {
    QFETCH(bool, sizeLimit);
    QFETCH(QString, logged);

    // A regular file standing where the folder should be stops root as well.
    const QString name = sizeLimit ? Path("keep.sav") : Path("notafolder/keep.sav");
    // With a plain file named "notafolder", no path below it can exist. Taking write permission
    // from a folder would not stop root.
    if (!sizeLimit)
        WriteAll(Path("notafolder"), "x");

    TParamSection root(QStringLiteral("\\"));
    ProgramSettingsToStore(TProgramSettings(), root);
    if (sizeLimit)
        QVERIFY(SaveProgramSettingsFile(root, name));
    // Taken after the good save in the row with the limit. In the other row nothing could be
    // written, so this is empty and stays the value to compare with.
    const QByteArray good = ReadAll(name);

    // Big enough to cross the limit, which the small log stays below.
    root.GetValue(QStringLiteral("Big\\text"), true)->SetAsString(QString(200000, QChar('z')));
    bool saved = true;
    {
        // Only the row that needs a limit creates one. The block ends its life before the file,
        // the log and the folder are examined.
        std::optional<TFileSizeLimit> limit;
        if (sizeLimit) {
            // The text of 200000 characters takes 400000 bytes at two bytes each, so the write
            // crosses 65536 part of the way. The good file, made before the limit, is far smaller.
            limit.emplace(65536);
            if (!limit->ok())
                QSKIP("no limit on the size of files on this system");
        }
        saved = SaveProgramSettingsFile(root, name);
    }

    QVERIFY(!saved);
    // The heart of the test: after the failed save the old bytes are all there, neither cut short
    // nor mixed with new ones.
    QCOMPARE(ReadAll(name), good);
    const QString log = TakeLog();
    QVERIFY2(log.contains(SaveFailure + logged), qPrintable(log));
    // No temporary file is left beside it either.
    QCOMPARE(QDir(QFileInfo(name).absolutePath()).entryList({"keep.sav*"}, QDir::Files).size(),
             sizeLimit ? 1 : 0);
}

void TestProgramSettings::fieldNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << "350" << 350;
    // A zero is a number like any other and must not be replaced by the fallback.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("empty") << "" << 200;
    QTest::newRow("letters") << "abc" << 200;
    // The digits are valid, but the value exceeds 2147483647. The fallback of 200 is expected, not
    // a wrapped or clipped number.
    QTest::newRow("beyond 32 bits") << "99999999999" << 200;
}

// The second argument is what the function returns when the text gives no usable number; 200 is
// also the default RTU time-out.
void TestProgramSettings::fieldNumber() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(FieldNumber(text, 200), expected);
}

void TestProgramSettings::dataFolder_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("binDir");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<TBesideFolders>("besideFolders");
    QTest::newRow("a build folder") << "build/pid-configurator"
                                    << "inst/bin" << true << TBesideFolders::Any;
    QTest::newRow("installed") << "inst/bin/pid-configurator"
                               << "inst/bin" << false << TBesideFolders::Any;
    // The two spellings mean the same folder once "x/.." is resolved. A comparison of the plain
    // texts would miss it and put the file beside the installed program.
    QTest::newRow("installed, bin folder named another way")
        << "inst/bin/pid-configurator"
        << "inst/x/../bin" << false << TBesideFolders::Any;
    QTest::newRow("read-only folder") << "ro/pid-configurator"
                                      << "inst/bin" << false << TBesideFolders::Any;
    // The program sits one folder below the listed one, so the check must cover everything
    // underneath and not just the folder itself.
    QTest::newRow("below a program folder (Program Files)")
        << "Program Files/PID Configurator/pid-configurator.exe"
        << "Program Files" << false << TBesideFolders::Any;
    // Installed under another prefix than this build's (~/.local, /opt):
    // outside a build folder it counts as installed where only build
    // folders keep the files beside the program.
    QTest::newRow("another prefix") << "opt/bin/pidcfg"
                                    << "inst/bin" << false << TBesideFolders::BuildOnly;
    // The CMakeCache.txt lies in build, one level above the program's folder, so the search for it
    // has to go upwards.
    QTest::newRow("a build folder, build folders only")
        << "build/cli/pidcfg"
        << "inst/bin" << true << TBesideFolders::BuildOnly;
    // "Program Files Data" begins with the text "Program Files" but is a sibling, not a subfolder.
    // A bare prefix comparison would wrongly count it as installed.
    QTest::newRow("beside a program folder") << "Program Files Data/pid-configurator.exe"
                                             << "Program Files" << true << TBesideFolders::Any;
}

void TestProgramSettings::dataFolder() {
    QFETCH(QString, executable);
    QFETCH(QString, binDir);
    QFETCH(bool, beside);
    QFETCH(TBesideFolders, besideFolders);
    executable = Path(executable);
    const QString folder = QFileInfo(executable).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // An empty CMakeCache.txt marks the build folder. It is created in build itself, also for the
    // program in build/cli, after mkpath has made both folders.
    if (executable.contains("/build/")) {
        QFile cache(Path("build/CMakeCache.txt"));
        QVERIFY(cache.open(QIODevice::WriteOnly));
    }
    if (executable.contains("/ro/")) {
#ifdef _WIN32
        QSKIP("a folder's permission bits do not stop writing on Windows");
#else
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
#endif
        // The owner may list and enter the folder but not create files in it, which is what must
        // send the settings to the data folder.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const QString data = Path("data");
    // The file is named after the program without its last extension: pid-configurator.exe gives
    // pid-configurator.sav, either in the program's own folder or in the data folder.
    QCOMPARE(AppDataFilePath(executable, ".sav", data, {Path(binDir)}, besideFolders),
             (beside ? folder : data) + "/" + QFileInfo(executable).completeBaseName() + ".sav");
}

void TestProgramSettings::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("ports");
    // A request for help ends the program with 0, an argument it cannot use with 2. In the latter
    // case the output must name the offending argument.
    QTest::addColumn<int>("exitCode"); // -1: the program runs
    QTest::addColumn<QString>("output");

    QTest::newRow("none") << QStringList() << QStringList() << -1 << "";
    // The long and the short spelling may be mixed and repeated. Each gives one port, in the order
    // typed.
    QTest::newRow("two ports") << QStringList{"--port", "/dev/pts/3", "-p", "COM7"}
                               << QStringList{"Порт из командной строки (/dev/pts/3)",
                                              "Порт из командной строки (COM7)"}
                               << -1 << "";
    QTest::newRow("help") << QStringList{"--help"} << QStringList() << 0
                          << "Использование: pid-configurator [параметры]";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QStringList() << 2 << "bogus";
    QTest::newRow("port without a path") << QStringList{"--port"} << QStringList() << 2 << "port";
    QTest::newRow("stray argument") << QStringList{"file.dat"} << QStringList() << 2 << "file.dat";
    QTest::newRow("short help") << QStringList{"-h"} << QStringList() << 0 << "-p, --port PATH";
    // Accepting --help must not bring --help-all along; it is refused like any other unknown
    // option.
    QTest::newRow("no help-all") << QStringList{"--help-all"} << QStringList() << 2
                                 << "неизвестный параметр: --help-all";
}

void TestProgramSettings::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, ports);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // The first argument is the program's own path, as in argv. The help text is expected to show
    // the bare program name without that folder.
    const TCommandLine parsed =
        ParseCommandLine(QStringList{"/opt/x/pid-configurator"} + arguments);
    QStringList captions;
    for (const TPortEntry &port : parsed.Ports) {
        captions << port.Caption;
        // The port opens by the path it was given, whatever its caption says.
        QVERIFY(port.Caption.contains(port.Path));
    }
    QCOMPARE(captions, ports);
    QCOMPARE(parsed.Exit, exitCode >= 0);
    // The exit code and the output count only when the program is to end, so rows with -1 leave
    // their output column unchecked.
    if (parsed.Exit) {
        QCOMPARE(parsed.ExitCode, exitCode);
        QVERIFY2(parsed.Output.contains(output), qPrintable(parsed.Output));
    }
}

// The window: what the start page shows from the file, what it writes back at
// exit, and the log mode in effect before any exchange.
void TestProgramSettings::window_data() {
    QTest::addColumn<QByteArray>("file"); // no file when null
    QTest::addColumn<QString>("action");  // what the user does before closing
    // Compared as one list, so the order here must match the order in which the test collects the
    // widgets. Tab and check box are given as "0" or "1".
    QTest::addColumn<QStringList>(
        "shown"); // RTU time-out, address, port, TCP time-out, tab, verbose
    QTest::addColumn<TProgramSettings>("saved");
    QTest::addColumn<bool>("logged");

    // A port that the window's list must not contain, so that its caption can survive only if the
    // window keeps it apart from the list.
    const QString gone = QStringLiteral("Адаптер (/dev/ttyGONE)");
    const QStringList initial = {"200", "", "502", "5", "0", "0"};
    QTest::newRow("first run") << QByteArray() << "" << initial << TProgramSettings() << false;
    QTest::newRow("only TCPPort") << AutoSaveFile({IntValue("TCPPort", 1502)}) << ""
                                  << QStringList{"200", "", "1502", "5", "0", "0"}
                                  << With([](TProgramSettings &s) { s.TCPPort = 1502; }) << false;
    QTest::newRow("all seven") << AutoSaveFile(
                                      {StringValue("ComPort", gone), BoolValue("SelectTCP", true),
                                       StringValue("TCPAddress", "gw.local"),
                                       IntValue("TCPPort", 1502), IntValue("TCPTimeout", 9),
                                       IntValue("Timeout", 350), BoolValue("VerboseLog", true)})
                               << "" << QStringList{"350", "gw.local", "1502", "9", "1", "1"}
                               << TProgramSettings{gone, 350, "gw.local", 1502, 9, true, true}
                               << false;
    // The unusable text must not reach the file: the saved time-out is again the default of 200.
    QTest::newRow("time-out not a number")
        << QByteArray() << "rtu timeout abc" << initial << TProgramSettings() << false;
    // Closing while the list is still empty must not be taken as "no port chosen"; the stored
    // caption goes back unchanged.
    QTest::newRow("stored port closed before the list")
        << AutoSaveFile({StringValue("ComPort", gone)}) << "close at once" << initial
        << With([&](TProgramSettings &s) { s.ComPort = gone; }) << false;
    QTest::newRow("stored port absent from the list")
        << AutoSaveFile({StringValue("ComPort", gone)}) << "wait for the list" << initial
        << With([&](TProgramSettings &s) { s.ComPort = gone; }) << false;
    QTest::newRow("another port picked")
        << AutoSaveFile({StringValue("ComPort", gone)}) << "pick a port" << initial
        << With([&](TProgramSettings &s) { s.ComPort = ExtraPort; }) << false;
    // The cut at 40 falls exactly between the entries: 8 bytes of root counts, 12 for the section
    // name, 4 for the value count and 16 for TCPPort. The count promises a second value, so
    // TCPPort is kept and the failure logged.
    QTest::newRow("damaged file")
        << AutoSaveFile({IntValue("TCPPort", 1502), IntValue("Timeout", 350)}).left(40) << ""
        << QStringList{"200", "", "1502", "5", "0", "0"}
        << With([](TProgramSettings &s) { s.TCPPort = 1502; }) << true;
}

void TestProgramSettings::window() {
    QFETCH(QByteArray, file);
    QFETCH(QString, action);
    QFETCH(QStringList, shown);
    QFETCH(TProgramSettings, saved);
    QFETCH(bool, logged);

    const QString name = Path("window.sav");
    QFile::remove(name);
    if (!file.isNull())
        WriteAll(name, file);
    // The window opens the log itself, so the one opened by the test is closed first and its text
    // discarded.
    CloseLog();
    TakeLog();
    // The mode is global and may still be on from the row before. Reset here, it can become true
    // only through the form.
    SetVerboseLog(false);

    TMainWindowOptions options;
    options.LogFile = logName;
    options.ProgramSettingsFile = name;
    // Guarantees one entry in the list on a machine without serial ports. The wait for a non-empty
    // list below depends on it.
    options.ExtraPorts << TPortEntry{ExtraPort, QStringLiteral("/dev/ttyDEMO")};
    auto form = std::make_unique<TFormMain>(options);
    // In effect before anything else can happen, an exchange included.
    QCOMPARE(IsVerboseLog(), shown[5] == "1");
    // Looks the widget up through the form at each call, so it may be used only until
    // form.reset().
    const auto edit = [&](const char *n) {
        return form->findChild<QLineEdit *>(QLatin1String(n))->text();
    };
    QCOMPARE((QStringList{
                 edit("EditRTUTimeout"), edit("EditTCPAddress"), edit("EditTCPPort"),
                 edit("EditTCPTimeout"),
                 QString::number(
                     form->findChild<QTabWidget *>("PageControlProtocolSelect")->currentIndex()),
                 form->findChild<QCheckBox *>("CheckBoxVerboseLog")->isChecked() ? "1" : "0"}),
             shown);

    auto *ports = form->findChild<QComboBox *>("ComboBoxComPort");
    if (action != "close at once") {
        // The list is filled after the constructor has returned, so the event loop must run until
        // an entry appears.
        QVERIFY(QTest::qWaitFor([&] { return ports->count() > 0; }, 10000));
        QCOMPARE(ports->currentIndex(), -1); // the stored port is not in the list
    }
    if (action == "pick a port") {
        ports->setCurrentIndex(ports->findText(ExtraPort));
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test has to emit it itself.
        emit ports->activated(ports->currentIndex());
    } else if (action == "rtu timeout abc") {
        form->findChild<QLineEdit *>("EditRTUTimeout")->setText("abc");
    }
    // Destroying the form is the program's exit here and writes the settings. Every check of the
    // log and the file must come after it.
    form.reset();

    const QString log = TakeLog();
    QCOMPARE(log.contains(LoadFailure), logged);
    QVERIFY2(!log.contains(SaveFailure), qPrintable(log));
    TParamSection written(QStringLiteral("\\"));
    LoadProgramSettingsFile(written, name);
    QCOMPARE(ProgramSettingsFromStore(written), saved);
    // All eleven values are written whatever the file held before, even when there was none.
    QCOMPARE(written.GetSection(QStringLiteral("AutoSave"), false)->ValueCount(), 11);
}

// The converter's choice on the Modbus TCP tab, its time-out, the echo and
// the pause come back as they were, also while the Modbus RTU tab is shown.
void TestProgramSettings::windowKeepsTheConverter_data() {
    QTest::addColumn<bool>("tcpTab");
    QTest::newRow("Modbus TCP tab") << true;
    QTest::newRow("Modbus RTU tab") << false;
}

void TestProgramSettings::windowKeepsTheConverter() {
    QFETCH(bool, tcpTab);
    TProgramSettings stored;
    stored.SelectTCP = tcpTab;
    stored.TCPConverter = true;
    stored.TCPAddress = QStringLiteral("conv.local");
    stored.TCPPort = 4001;
    // Zero and the other values set here differ from the defaults, so a field the window forgets
    // would come back changed.
    stored.ConverterTimeout = 0;
    stored.Echo = true;
    stored.PauseMs = 40;
    const QString name = Path("converter.sav");
    TParamSection root(QStringLiteral("\\"));
    ProgramSettingsToStore(stored, root);
    QVERIFY(SaveProgramSettingsFile(root, name));
    CloseLog();
    TakeLog();

    TMainWindowOptions options;
    options.LogFile = logName;
    options.ProgramSettingsFile = name;
    auto form = std::make_unique<TFormMain>(options);
    const auto edit = [&](const char *n) {
        return form->findChild<QLineEdit *>(QLatin1String(n))->text();
    };
    QCOMPARE(form->findChild<QTabWidget *>("PageControlProtocolSelect")->currentIndex(),
             tcpTab ? 1 : 0);
    QVERIFY(form->findChild<QRadioButton *>("RadioButtonConverter")->isChecked());
    // The converter's time-out and the plain TCP time-out are separate fields: 0 was stored for
    // the first, while the second still shows its default of 5.
    QCOMPARE(edit("EditConverterTimeout"), QStringLiteral("0"));
    QCOMPARE(edit("EditTCPTimeout"), QStringLiteral("5"));
    QVERIFY(form->findChild<QCheckBox *>("CheckBoxEcho")->isChecked());
    QCOMPARE(edit("EditPause"), QStringLiteral("40"));
    form.reset();

    TParamSection written(QStringLiteral("\\"));
    LoadProgramSettingsFile(written, name);
    // Compares the whole struct, so with the RTU tab in front the TCP side must also have been
    // written back, and the chosen tab with it.
    QCOMPARE(ProgramSettingsFromStore(written), stored);
}

// The form is made of widgets, so this needs the main function that creates a full application
// object.
QTEST_MAIN(TestProgramSettings)
#include "tst_programsettings.moc"
