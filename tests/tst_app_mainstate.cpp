// The main window's rules without a window: the connection's fields, master
// and name, the short file name, and the status line and write buttons after
// a sequence of the user's actions.

#include "app/connection/ConnectionChoice.h"
#include "app/scan/ScanSetup.h"
#include "app/session/MainWindowState.h"
#include "modbus/ModbusRtuStream.h"
#include "modbus/ModbusTcp.h"
#include "procedures/EnumComPorts.h"
#include "share/AppPaths.h"

#include <QtTest>

namespace {

// The program's folder as ShortFileName and StatusText receive it. The trailing slash belongs to
// it: /opt/pidx/a.dat begins with "/opt/pid" but not with "/opt/pid/", so a sibling folder is not
// taken for this one.
const QString Folder = QStringLiteral("/opt/pid/");

// One user action; "edit" and "undo" are edits that leave values different
// from the device or equal to it again.
void Apply(TMainWindowState &s, const QString &step) {
    // A step is "verb" or "verb:argument". The argument is everything after the first colon, so a
    // path that holds a colon stays whole; "read:10" gives 10, and a step without a colon gives an
    // empty argument. An unknown verb marks the test as failed and returns from this helper only.
    const QString arg = step.section(QLatin1Char(':'), 1);
    const QString verb = step.section(QLatin1Char(':'), 0, 0);
    // Both reads share one call; the second argument tells a read of the EEPROM from a read of the
    // working settings.
    if (verb == QLatin1String("read"))
        s.Read(arg.toInt(), false);
    else if (verb == QLatin1String("read-eeprom"))
        s.Read(arg.toInt(), true);
    else if (verb == QLatin1String("edit"))
        s.Changed({true, false});
    else if (verb == QLatin1String("undo"))
        s.Changed({false, false});
    else if (verb == QLatin1String("write"))
        s.Written(false, {});
    else if (verb == QLatin1String("write-eeprom"))
        s.Written(true, {});
    else if (verb == QLatin1String("stored"))
        s.StoredOrRebooted();
    else if (verb == QLatin1String("save"))
        s.SavedToFile(arg);
    else if (verb == QLatin1String("readfile")) {
        // ReadFromFile takes no name, so the file has to be set first for the status line to show
        // it.
        s.CurrentFileName = arg;
        s.ReadFromFile();
    } else if (verb == QLatin1String("compare")) {
        // The name is set before the comparison starts, since StartedCompare has no argument to
        // carry it and the status names the file while comparing.
        s.CurrentFileName = arg;
        s.StartedCompare();
    } else if (verb == QLatin1String("accept")) {
        // Accepting is the close of a comparison with one more call before it. The rows tell the
        // two apart by the status: after "accept" it names the file as the source of the settings,
        // after a bare "close" it does not.
        s.AcceptedFileValues();
        s.ClosedCompare();
    } else if (verb == QLatin1String("close"))
        s.ClosedCompare();
    else if (verb == QLatin1String("leave"))
        s.LeftDevice();
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

} // namespace

// Qt Test finds the private slots by name. It calls the slot ending in _data first to fill the
// table, then the slot without the suffix once for each row, so the two names must be changed
// together.
class TestMainWindowState : public QObject {
    Q_OBJECT
private slots:
    void connectionName_data();
    void connectionName();
    void connectionFields_data();
    void connectionFields();
    void modbusOfTheChoice_data();
    void modbusOfTheChoice();
    void scanRanges_data();
    void scanRanges();
    void shortFileName_data();
    void shortFileName();
    void afterActions_data();
    void afterActions();
    // Has no _data partner, so it runs once.
    void programFiles();
    void foundDeviceCells_data();
    void foundDeviceCells();
};

void TestMainWindowState::connectionName_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("port"); // as the port list shows it
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tcpPort");
    QTest::addColumn<QString>("expected");

    // The protocol travels through the table as an int and is cast back to TProtocol in the test,
    // so the column type, these constants and the QFETCH must agree.
    const int rtu = int(TProtocol::RTU), tcp = int(TProtocol::TCP);
    const int converter = int(TProtocol::RtuOverTcp);
    QTest::newRow("COM3") << rtu << "USB Serial Port (COM3)"
                          << ""
                          << ""
                          << "COM3";
    // Windows opens ports above COM9 only through the device namespace, so the name gets a prefix.
    // With the C++ escapes undone the expected text is \\.\COM12.
    QTest::newRow("COM12 takes the device prefix") << rtu << "USB Serial Port (COM12)"
                                                   << ""
                                                   << ""
                                                   << "\\\\.\\COM12";
    // The name is the part of the caption in brackets, whatever the text before it says.
    QTest::newRow("a Linux device") << rtu << "FT232R (/dev/ttyUSB0)"
                                    << ""
                                    << ""
                                    << "/dev/ttyUSB0";
    // 502 is the standard Modbus TCP port, so the name leaves it out.
    QTest::newRow("TCP on 502") << tcp << ""
                                << "192.168.1.5"
                                << "502"
                                << "192.168.1.5";
    QTest::newRow("TCP on another port") << tcp << ""
                                         << "gw.local"
                                         << "1502"
                                         << "gw.local:1502";
    // The port is compared as a decimal number, not as text: "0502" equals 502 and disappears from
    // the name. Read as octal it would be 322 and would be shown.
    QTest::newRow("TCP on 0502 is port 502") << tcp << ""
                                             << "gw"
                                             << "0502"
                                             << "gw";
    QTest::newRow("a converter names its port, 502 too") << converter << ""
                                                         << "10.0.0.5"
                                                         << "502"
                                                         << "rtu-tcp 10.0.0.5:502";
}

// Fills the fields of all protocols at once, with sound time-outs and pause, so that a row can
// vary the port or the address alone and no refusal comes from a field it does not mention.
void TestMainWindowState::connectionName() {
    QFETCH(int, protocol);
    QFETCH(QString, port);
    QFETCH(QString, address);
    QFETCH(QString, tcpPort);
    QFETCH(QString, expected);
    TConnectionFields fields;
    fields.Protocol = TProtocol(protocol);
    fields.PortCaption = port;
    // Turns the caption of the list into the name to open; the device prefix of COM12 comes in
    // here and is expected again in the connection's name.
    fields.PortName = ComPortFileName(port);
    fields.RtuTimeout = QStringLiteral("200");
    fields.TcpAddress = address;
    fields.TcpPort = tcpPort;
    fields.TcpTimeout = QStringLiteral("5");
    fields.ConverterTimeout = QStringLiteral("300");
    fields.PauseMs = QStringLiteral("0");
    TConnectionChoice choice;
    // An empty result means that the fields were accepted and the choice is filled, so this has to
    // pass before the name is made from the choice.
    QVERIFY(!TakeConnectionFields(fields, choice));
    QCOMPARE(ConnectionName(choice), expected);
}

// The typed fields of each protocol: the first wrong one in the page's order
// is named and the choice stays as it was; sound ones reach their fields.
void TestMainWindowState::connectionFields_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("typed"); // field=text over sound fields
    QTest::addColumn<int>("field");         // the field refused, -1: all taken
    // The start of the refusal, or the choice's "time-out,echo,pause".
    QTest::addColumn<QString>("expected");

    const int rtu = int(TProtocol::RTU), tcp = int(TProtocol::TCP);
    const int converter = int(TProtocol::RtuOverTcp);
    const int pause = int(TConnectionField::Pause);
    // 200 is the serial time-out that the test puts in for every row; the echo and the pause are
    // the typed ones.
    QTest::newRow("serial, echo and pause")
        << rtu << QStringList{"echo=1", "pause=25"} << -1 << "200,1,25";
    // 10000 ms is the longest pause taken, and 10001 is refused below. The 7 is the gateway's own
    // time-out, passed on without conversion to milliseconds.
    QTest::newRow("gateway keeps its time-out in seconds")
        << tcp << QStringList{"pause=10000"} << -1 << "7,0,10000";
    // Zero is the least converter time-out taken; -1 is refused further down.
    QTest::newRow("converter with its own time-out")
        << converter << QStringList{"echo=1", "converterTimeout=0"} << -1 << "0,1,0";
    QTest::newRow("pause too long") << rtu << QStringList{"pause=10001"} << pause
                                    << "Слишком большое значение для Пауза между обменами, мс";
    // The pause is checked for a gateway as well as for a serial port, and text that only begins
    // with a number is refused.
    QTest::newRow("pause not a number over a gateway")
        << tcp << QStringList{"pause=5x"} << pause
        << "Неверное значение для Пауза между обменами, мс";
    // An empty field gets a request to fill it in, not the message for a wrong number.
    QTest::newRow("pause empty on a converter")
        << converter << QStringList{"pause="} << pause << "Укажите Пауза между обменами, мс";
    // Two fields are wrong here. The address stands before the pause on the page, so it alone is
    // named.
    QTest::newRow("converter without an address")
        << converter << QStringList{"address=", "pause=x"}
        << int(TConnectionField::ConverterAddress)
        << "Укажите IP адрес или доменное имя преобразователя";
    // Gateway and converter share the TcpAddress text but are refused under different
    // TConnectionField values, each with its own caption.
    QTest::newRow("gateway without an address keeps its text")
        << tcp << QStringList{"address="} << int(TConnectionField::TcpAddress)
        << "Укажите IP адрес или доменное имя шлюза";
    // Again two wrong fields: the time-out is reported because its check comes before that of the
    // pause.
    QTest::newRow("converter's time-out before the pause")
        << converter << QStringList{"converterTimeout=-1", "pause=x"}
        << int(TConnectionField::ConverterTimeout)
        << "Слишком маленькое значение для Таймаут, миллисекунды";
    // Only the fields of the chosen protocol are checked, so the unreadable gateway time-out does
    // no harm and the converter's 300 is used.
    QTest::newRow("the gateway's time-out is not the converter's")
        << converter << QStringList{"tcpTimeout=x"} << -1 << "300,0,0";
}

void TestMainWindowState::connectionFields() {
    QFETCH(int, protocol);
    QFETCH(QStringList, typed);
    QFETCH(int, field);
    QFETCH(QString, expected);

    TConnectionFields fields;
    fields.Protocol = TProtocol(protocol);
    fields.PortCaption = fields.PortName = QStringLiteral("/dev/ttyUSB0");
    fields.RtuTimeout = QStringLiteral("200");
    fields.TcpAddress = QStringLiteral("10.0.0.5");
    fields.TcpPort = QStringLiteral("4001");
    fields.TcpTimeout = QStringLiteral("7");
    fields.ConverterTimeout = QStringLiteral("300");
    fields.PauseMs = QStringLiteral("0");
    // Each item replaces one sound value set above. The value is all that follows the first "=",
    // so "pause=" types an empty text; a misspelt field name fails the row instead of testing
    // nothing.
    for (const QString &item : typed) {
        const QString name = item.section('=', 0, 0), value = item.section('=', 1);
        if (name == "echo")
            fields.Echo = value == "1";
        else if (name == "pause")
            fields.PauseMs = value;
        else if (name == "address")
            fields.TcpAddress = value;
        else if (name == "converterTimeout")
            fields.ConverterTimeout = value;
        else if (name == "tcpTimeout")
            fields.TcpTimeout = value;
        else
            QFAIL(qPrintable(item));
    }
    // An untouched copy to compare with after a refusal: it shows that no field was taken before
    // the wrong one was met.
    const TConnectionChoice before;
    TConnectionChoice choice = before;
    const std::optional<TFieldProblem> problem = TakeConnectionFields(fields, choice);
    // The rows with -1 skip this branch; a refused row ends inside it, since there are no accepted
    // values to compare.
    if (field >= 0) {
        QVERIFY(problem);
        QCOMPARE(int(problem->Field), field);
        QVERIFY2(problem->Text.startsWith(expected), qPrintable(problem->Text));
        // The message must carry the caption of the very field it reports, so the text and the
        // field cannot drift apart.
        QVERIFY(problem->Text.contains(FieldCaption(problem->Field)));
        QCOMPARE(choice, before);
        return;
    }
    // The message is built only from an existing problem; reading Text through an empty optional
    // would be undefined.
    QVERIFY2(!problem, qPrintable(problem ? problem->Text : QString()));
    QCOMPARE(choice.Protocol, TProtocol(protocol));
    // ChosenTimeout picks the time-out of the chosen protocol, and the echo prints as 0 or 1. A
    // gateway with a pause of 10000 gives "7,0,10000".
    QCOMPARE(QStringList({QString::number(ChosenTimeout(choice)), QString::number(choice.Echo),
                          QString::number(choice.PauseMs)})
                 .join(','),
             expected);
}

// The master of each protocol, with the echo and the pause of the choice.
void TestMainWindowState::modbusOfTheChoice_data() {
    QTest::addColumn<int>("protocol");
    QTest::newRow("serial") << int(TProtocol::RTU);
    QTest::newRow("gateway") << int(TProtocol::TCP);
    QTest::newRow("converter") << int(TProtocol::RtuOverTcp);
}

// No exchange is made: the test only looks at the type of the master and at the settings it was
// given, so the port and the host are mere placeholders.
void TestMainWindowState::modbusOfTheChoice() {
    QFETCH(int, protocol);
    TConnectionChoice choice;
    choice.Protocol = TProtocol(protocol);
    choice.PortName = QStringLiteral("/dev/null");
    choice.TcpHost = QStringLiteral("127.0.0.1");
    choice.Echo = true;
    choice.PauseMs = 35;
    const std::unique_ptr<TModbusInterface> modbus = CreateModbus(choice);
    QCOMPARE(modbus->ExchangePauseMs(), 35);
    // Serial port and converter must both get the RTU stream master, as both carry RTU frames; the
    // gateway must not.
    const auto *rtu = dynamic_cast<const TModbusRtuStream *>(modbus.get());
    QCOMPARE(rtu != nullptr, choice.Protocol != TProtocol::TCP);
    // The reverse check, so that a gateway gets exactly the TCP master and the other two never do.
    QCOMPARE(dynamic_cast<const TModbusTCP *>(modbus.get()) != nullptr,
             choice.Protocol == TProtocol::TCP);
    // The echo is asked of the RTU masters only, though the choice sets it for the gateway too.
    if (rtu)
        QVERIFY(rtu->Echo());
}

// A scan over our own serial port tries the line settings left open; over a
// gateway or a converter the line is not ours and the addresses go once.
void TestMainWindowState::scanRanges_data() {
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("lineSettingsTried");
    QTest::newRow("serial") << int(TProtocol::RTU) << true;
    QTest::newRow("gateway") << int(TProtocol::TCP) << false;
    QTest::newRow("converter") << int(TProtocol::RtuOverTcp) << false;
}

void TestMainWindowState::scanRanges() {
    QFETCH(int, protocol);
    QFETCH(bool, lineSettingsTried);
    // Only the addresses are given; speed, parity and stop bits keep the defaults of TScanChoice,
    // which is what leaves them open.
    const TScanRanges ranges =
        ScanRanges(TProtocol(protocol), TScanChoice{.FirstAddress = 3, .LastAddress = 9});
    QCOMPARE(ranges.Start.Address, 3);
    QCOMPARE(ranges.Stop.Address, 9);
    const TDeviceConnSettings &a = ranges.Start, &b = ranges.Stop;
    // True needs all three line settings to differ between the two ends of the range; one equal
    // setting makes it false.
    QCOMPARE(a.Speed != b.Speed && a.Parity != b.Parity && a.StopBits != b.StopBits,
             lineSettingsTried);
}

void TestMainWindowState::shortFileName_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the program") << "/opt/pid/a.dat"
                                        << "a.dat";
    QTest::newRow("below it") << "/opt/pid/saved/a.dat"
                              << "saved/a.dat";
    QTest::newRow("elsewhere") << "/home/u/a.dat"
                               << "/home/u/a.dat";
    // The folder is matched with regard to case, so the path stays whole.
    QTest::newRow("case differs") << "/OPT/pid/a.dat"
                                  << "/OPT/pid/a.dat";
    QTest::newRow("a sibling folder with the same start") << "/opt/pidx/a.dat"
                                                          << "/opt/pidx/a.dat";
}

void TestMainWindowState::shortFileName() {
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QCOMPARE(ShortFileName(file, Folder), expected);
}

void TestMainWindowState::afterActions_data() {
    QTest::addColumn<QStringList>("steps");
    // These two flags are handed to StatusText at the end and are not derived from the steps. A
    // row must keep them in line with its last "edit", "undo" or write.
    QTest::addColumn<bool>("againstDevice"); // what the blocks say at the end
    QTest::addColumn<bool>("againstFile");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("saveToDevice");
    QTest::addColumn<bool>("writeEEPRom");

    // The port is the name given to StatusText, and 10 is the address from the step "read:10".
    const QString head = QStringLiteral("COM3, адрес устройства 10");
    const QString read = head + ", настройки прочитаны с устройства";
    // Both buttons start enabled, so the two false values show that the read switched them off.
    QTest::newRow("fresh read") << QStringList{"read:10"} << false << false << read << false
                                << false;
    QTest::newRow("edit after read") << QStringList{"read:10", "edit"} << true << false
                                     << read + ", есть изменения" << true << true;
    QTest::newRow("edit undone") << QStringList{"read:10", "edit", "undo"} << false << false << read
                                 << false << false;
    // The write leaves nothing to send, so the first button goes off, while the EEPROM button
    // stays on because the device would lose the new values at a restart.
    QTest::newRow("written, not stored")
        << QStringList{"read:10", "edit", "write"} << false << false
        << read + ", настройки записаны на устройство, но не записаны в EEPRom" << false << true;
    QTest::newRow("written with EEPROM")
        << QStringList{"read:10", "edit", "write-eeprom"} << false << false
        << read + ", настройки записаны на устройство" << false << false;
    // A write followed by the EEPROM command must end in the same state as the single write with
    // EEPROM above.
    QTest::newRow("EEPROM command after a write")
        << QStringList{"read:10", "edit", "write", "stored"} << false << false
        << read + ", настройки записаны на устройство" << false << false;
    QTest::newRow("edit after a write shows the change, not the write")
        << QStringList{"read:10", "edit", "write", "edit"} << true << false
        << read + ", есть изменения" << true << true;
    // Reading the device again clears the note about the write but not the need to store: the
    // values read are still not in the EEPROM.
    QTest::newRow("re-read keeps the device's unstored changes")
        << QStringList{"read:10", "edit", "write", "read:10"} << false << false << read << false
        << true;
    // After a read of the EEPROM the values shown are the stored ones, so the button goes off,
    // unlike in the row before.
    QTest::newRow("read from EEPROM keeps its button off")
        << QStringList{"read:10", "edit", "write", "read-eeprom:10"} << false << false << read
        << false << false;
    // Same steps as the re-read but with "leave" between, which is what turns the EEPROM button
    // off.
    QTest::newRow("leaving forgets the unstored changes")
        << QStringList{"read:10", "edit", "write", "leave", "read:10"} << false << false << read
        << false << false;
    QTest::newRow("saved beside the program")
        << QStringList{"read:10", "save:/opt/pid/a.dat"} << false << false
        << read + ", настройки записаны в файл a.dat" << false << false;
    // The file is read first and the "edit" then reports its difference from the device; the
    // status keeps both facts, and the path is given whole because it lies outside the folder.
    QTest::newRow("read from a file that differs from the device")
        << QStringList{"read:10", "readfile:/home/u/b.dat", "edit"} << true << false
        << read + ", есть изменения, настройки прочитаны из файла /home/u/b.dat" << true << true;
    // The change drops the note about the saved file, which no longer holds these values.
    QTest::newRow("edit after a save") << QStringList{"read:10", "save:/opt/pid/a.dat", "edit"}
                                       << true << true << read + ", есть изменения" << true << true;
    // The comparison's note takes the place of the one about the save. A difference from the file
    // alone adds no "есть изменения" and enables no button.
    QTest::newRow("comparing") << QStringList{"read:10", "save:/opt/pid/a.dat",
                                              "compare:/opt/pid/c.dat"}
                               << false << true
                               << read + ", выполняется сравнение текущих настроек с файлом c.dat"
                               << false << false;
    QTest::newRow("compare closed") << QStringList{"read:10", "compare:/opt/pid/c.dat", "close"}
                                    << false << true << read << false << false;
    // Accepted values count as read from the file, and the "edit" after them enables both buttons,
    // since they differ from the device.
    QTest::newRow("file values accepted")
        << QStringList{"read:10", "compare:/opt/pid/c.dat", "accept", "edit"} << true << false
        << read + ", есть изменения, настройки прочитаны из файла c.dat" << true << true;
    // The new address and the plain read text replace all that was said of the file.
    QTest::newRow("a new read forgets the file")
        << QStringList{"read:10", "save:/opt/pid/a.dat", "read:11"} << false << false
        << "COM3, адрес устройства 11, настройки прочитаны с устройства" << false << false;
}

void TestMainWindowState::afterActions() {
    QFETCH(QStringList, steps);
    QFETCH(bool, againstDevice);
    QFETCH(bool, againstFile);
    QFETCH(QString, status);
    QFETCH(bool, saveToDevice);
    QFETCH(bool, writeEEPRom);

    TMainWindowState state;
    QVERIFY(state.SaveToDeviceEnabled && state.WriteEEPRomEnabled); // all enabled at start
    // The steps share one state and run in order, so each row tests a whole history, not a single
    // call.
    for (const QString &step : steps)
        Apply(state, step);
    QCOMPARE(state.StatusText(QStringLiteral("COM3"), {againstDevice, againstFile}, Folder),
             status);
    QCOMPARE(state.SaveToDeviceEnabled, saveToDevice);
    QCOMPARE(state.WriteEEPRomEnabled, writeEEPRom);
}

void TestMainWindowState::programFiles() {
    QTemporaryDir dir;
    // Only the path of a program; the program file itself is never created. Its folder is made on
    // the next line, while the fallback folder is left absent on purpose for the last case.
    const QString beside = dir.filePath(QStringLiteral("bin/pid-configurator"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    const QString fallback = dir.filePath(QStringLiteral("data/new"));
    QCOMPARE(AppDataFilePath(beside, QStringLiteral(".log"), fallback),
             dir.filePath(QStringLiteral("bin/pid-configurator.log")));
    // The ending .exe is replaced, not extended: pid-configurator.exe gives pid-configurator.sav.
    QCOMPARE(AppDataFilePath(beside + QStringLiteral(".exe"), QStringLiteral(".sav"), fallback),
             dir.filePath(QStringLiteral("bin/pid-configurator.sav")));
    // A folder that is not there cannot be written to; the fallback is made.
    QCOMPARE(AppDataFilePath(dir.filePath(QStringLiteral("gone/pid-configurator")),
                             QStringLiteral(".sav"), fallback),
             fallback + QStringLiteral("/pid-configurator.sav"));
    // Nothing in this test makes the folder, so its presence shows that AppDataFilePath did.
    QVERIFY(QFileInfo(fallback).isDir());
}

void TestMainWindowState::foundDeviceCells_data() {
    // The codes are cast to TFoundColumn in the test, so these rows also fix the numbers, and with
    // them the order, of its columns.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("cell");
    QTest::newRow("address") << 0 << "Адрес"
                             << "17";
    QTest::newRow("speed") << 1 << "Скорость"
                           << "19200";
    QTest::newRow("parity") << 2 << "Четность"
                            << "Нечетный (ODD)";
    QTest::newRow("stop bits") << 3 << "Стоп битов"
                               << "2";
    // The version holds the major number in its high byte and the minor in its low one: 0x0102 is
    // shown as 1.2.
    QTest::newRow("version") << 4 << "Версия"
                             << "1.2";
    // A code past the last column gives empty texts for both header and cell.
    QTest::newRow("unknown code") << 5 << ""
                                  << "";
}

void TestMainWindowState::foundDeviceCells() {
    QFETCH(int, code);
    QFETCH(QString, header);
    QFETCH(QString, cell);
    // The inner braces are address, speed, parity and stop bits, the last value is the version;
    // parity 1 is the odd one expected above.
    const TFoundDevice device{{17, 19200, 1, 2}, 0x0102};
    QCOMPARE(FoundColumnHeader(TFoundColumn(code)), header);
    QCOMPARE(FoundDeviceCell(TFoundColumn(code), device), cell);
}

// Starts the tests with a core application only, so no display is needed. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMainWindowState)
#include "tst_app_mainstate.moc"
