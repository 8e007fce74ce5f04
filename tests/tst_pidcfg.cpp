// pidcfg as a script runs it: the built executable as a child process against
// devicesim (on its own thread here) over loopback TCP and a pseudo-terminal.
// What reached the device is read back from the simulated controller.

#include "tests/support/LogText.h"
#include "tests/support/SimHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run pidcfg(const QStringList &arguments, QProcess *started = nullptr) {
    QProcess own;
    QProcess &p = started ? *started : own;
    if (!started)
        p.start(QStringLiteral(PIDCFG_EXECUTABLE), arguments);
    Run run;
    if (!p.waitForFinished(60000))
        return run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The lines of a table, each reduced to its cells joined by single blanks.
QStringList tableRows(const QString &out, int skip) {
    QStringList rows;
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(skip))
        rows << line.simplified();
    return rows;
}

float floatAt(SimDevice &device, int number) {
    const quint32 bits = device.reg(number) | quint32(device.reg(number + 1)) << 16;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The writable registers of the simulated controller: "main" and "modbusData".
QMap<int, quint16> settingsRegisters(SimDevice &device) {
    QMap<int, quint16> registers;
    for (int number = 1000; number <= 1042; ++number)
        registers.insert(number, device.reg(number));
    for (int number = 1500; number <= 1503; ++number)
        registers.insert(number, device.reg(number));
    return registers;
}

QList<int> differing(const QMap<int, quint16> &a, const QMap<int, quint16> &b) {
    QList<int> numbers;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (b.value(it.key()) != it.value())
            numbers << it.key();
    return numbers;
}

// The request frames the master traced in a verbose log, from the address
// byte of device 10 on (a TCP frame starts with its MBAP header).
QStringList requestFrames(const QString &log) {
    QStringList frames;
    for (const QString &line : log.split(QStringLiteral("\r\n")))
        if (const qsizetype at = line.indexOf(QStringLiteral("Запрос ")); at >= 0) {
            const QString frame = line.mid(at + 7);
            const qsizetype unit = frame.indexOf(QStringLiteral("0A "),
                                                 frame.startsWith(QStringLiteral("0A ")) ? 0 : 18);
            frames << frame.mid(unit);
        }
    return frames;
}

QStringList writeFrames(const QString &log) {
    QStringList writes;
    for (const QString &frame : requestFrames(log))
        if (!frame.startsWith(QStringLiteral("0A 03 ")))
            writes << frame;
    return writes;
}

const QString Absent = QStringLiteral("Запрос данных не выполнен, устройство сообщило об ошибке: "
                                      "Устройство не отвечает, возможно его нет в сети");

} // namespace

class TestPidcfg : public QObject {
    Q_OBJECT

    SimHarness harness;
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    QString logFile() const { return path(QStringLiteral("pidcfg.log")); }
    SimDevice &device10() { return *harness.sim->device(10); }

    QStringList connection(const QString &transport) const {
        if (transport == QLatin1String("tcp"))
            return {QStringLiteral("--tcp"),
                    QStringLiteral("127.0.0.1:%1").arg(harness.sim->tcpPort()),
                    QStringLiteral("--log"), logFile()};
        // The simulator's thread must answer within the time-out also on a
        // loaded machine; each silent probe of a scan costs it.
        return {QStringLiteral("--rtu"), harness.sim->rtuPath(),  QStringLiteral("--timeout"),
                QStringLiteral("300"),   QStringLiteral("--log"), logFile()};
    }

    Run run(const QString &transport, const QStringList &arguments) {
        return pidcfg(arguments + connection(transport));
    }

    static void addTransports() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << QStringLiteral("tcp");
        QTest::newRow("rtu") << QStringLiteral("rtu");
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        QFile::remove(logFile());
        // A fresh controller pair for every test: 10 at the factory line
        // settings, 11 at others, so that a scan over the line settings
        // finds each under its own.
        QVERIFY(harness.start({{10, 9600, 2, 1}, {11, 19200, 0, 2}}));
    }

    void scan_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("tcp table") << "tcp"
                                   << "table" << QStringList{"10 1.2", "11 1.2"};
        QTest::newRow("tcp json") << "tcp"
                                  << "json"
                                  << QStringList{"10 9600 none 1 1.2", "11 9600 none 1 1.2"};
        // Parity cannot be seen through a pseudo-terminal: both answer under even.
        QTest::newRow("rtu table") << "rtu"
                                   << "table" << QStringList{"10 9600 1 1.2", "11 19200 2 1.2"};
        QTest::newRow("rtu json") << "rtu"
                                  << "json"
                                  << QStringList{"10 9600 even 1 1.2", "11 19200 even 2 1.2"};
    }
    void scan() {
        QFETCH(QString, transport);
        QFETCH(QString, format);
        QFETCH(QStringList, found);
        QStringList arguments{"scan", "--from", "9", "--to", "12", "--format", format};
        if (transport == QLatin1String("rtu"))
            arguments << "--speed"
                      << "auto"
                      << "--stop-bits"
                      << "auto";
        const Run r = run(transport, arguments);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QStringList rows;
        if (format == QLatin1String("json")) {
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(r.out.toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            for (const QJsonValue &v : json.array()) {
                const QJsonObject o = v.toObject();
                rows << QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(o["address"].toInt())
                            .arg(o["speed"].toInt())
                            .arg(o["parity"].toString())
                            .arg(o["stopBits"].toInt())
                            .arg(o["version"].toString());
            }
        } else {
            rows = tableRows(r.out, 2); // the caption and the header
        }
        QCOMPARE(rows, found);
    }

    void interruptedScanPrintsWhatItFound() {
        // Over every speed and 238 addresses the scan runs for minutes; once
        // the probe of address 11 at 9600 baud has failed, 10 has been found.
        QProcess p;
        p.start(QStringLiteral(PIDCFG_EXECUTABLE),
                QStringList{"scan", "--from", "10", "--speed", "auto"} +
                    connection(QStringLiteral("rtu")));
        QVERIFY(QTest::qWaitFor(
            [&] { return readLogFile(logFile()).contains(QStringLiteral("прочитано только 0")); },
            20000));
        ::kill(pid_t(p.processId()), SIGINT);
        const Run r = pidcfg({}, &p);
        QCOMPARE(r.status, 130);
        QCOMPARE(tableRows(r.out, 2).value(0), QStringLiteral("10 9600 1.2"));
    }

    void readAndShowAgree_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("format");
        QTest::newRow("tcp table") << "tcp"
                                   << "table";
        QTest::newRow("rtu csv") << "rtu"
                                 << "csv";
    }
    void readAndShowAgree() {
        QFETCH(QString, transport);
        QFETCH(QString, format);
        const QString file = path(QStringLiteral("device.dat"));
        const Run read = run(transport, {"read", "--format", format, "-o", file});
        QCOMPARE(read.status, 0);
        QCOMPARE(read.out.count(QLatin1Char('\n')), 1 + 29 + 8 + 4);
        const Run show = pidcfg({"show", file, "--format", format});
        QCOMPARE(show.status, 0);
        QCOMPARE(show.out, read.out);
    }

    void readFromEepromFirst() {
        // pidP changed in the working registers only: the EEPROM still holds 0.1.
        QCOMPARE(run("tcp", {"write", "--set", "pidP=2"}).status, 0);
        QCOMPARE(floatAt(device10(), 1029), 2.0f);
        const Run r = run("tcp", {"read", "--eeprom", "--format", "csv"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("\nmain,pidP,Коэффициент ПИД P,0.10,\"0,1\"\n")),
                 qPrintable(r.out));
        QCOMPARE(floatAt(device10(), 1029), 0.1f);
    }

    void writeChangesOnlyTheDifferingRegisters_data() { addTransports(); }
    void writeChangesOnlyTheDifferingRegisters() {
        QFETCH(QString, transport);
        const QString file = path(QStringLiteral("reference.dat"));
        QCOMPARE(
            run(transport, {"write", "--set", "pidP=1,5", "--set", "relay2Mode=Тревога"}).status,
            0);
        QCOMPARE(run(transport, {"read", "-o", file}).status, 0);
        QCOMPARE(run(transport, {"command", "factory-defaults"}).status, 0);
        const QMap<int, quint16> before = settingsRegisters(device10());
        const auto eepromBefore = device10().eeprom();

        QFile::remove(logFile());
        const Run r = run(transport, {"write", file, "--eeprom", "--verbose"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral(
                     "записаны регистры: main 1029-1037, настройки записаны в EEPRom")),
                 qPrintable(r.out));
        const QMap<int, quint16> after = settingsRegisters(device10());
        QCOMPARE(differing(before, after), (QList<int>{1029, 1030, 1037}));
        QCOMPARE(floatAt(device10(), 1029), 1.5f);
        QCOMPARE(device10().reg(1037), quint16(1));
        // One write of the stretch from pidP to relay2Mode, then the EEPROM
        // command; the EEPROM now holds what was written.
        const QStringList writes = writeFrames(readLogFile(logFile()));
        QCOMPARE(writes.size(), 2);
        QVERIFY2(writes.at(0).startsWith(QStringLiteral("0A 10 04 04 00 09 12 ")),
                 qPrintable(writes.at(0)));
        QVERIFY2(writes.at(1).startsWith(QStringLiteral("0A 06 05 77 00 01")),
                 qPrintable(writes.at(1)));
        const auto eeprom = device10().eeprom();
        QVERIFY(eeprom != eepromBefore);
        for (const int number : {1029, 1030, 1037})
            QCOMPARE(eeprom.at(0).at(number - 1000), after.value(number));
    }

    void setCorrectsAsTheWindowDoes() {
        const Run r = run(QStringLiteral("tcp"), {"write", "--set", "pumpRestTime=20000", "--set",
                                                  "pidTime=12", "--set", "pressureMin=0.3"});
        QCOMPARE(r.status, 0);
        QCOMPARE(device10().reg(1023), quint16(10800)); // clamped to the validator's maximum
        QCOMPARE(floatAt(device10(), 1035), 9.99f);
        QCOMPARE(floatAt(device10(), 1007), 0.3f);
        QCOMPARE(floatAt(device10(), 1009), 0.3f); // pressureMax follows pressureMin
    }

    void dryRunWritesNothing() {
        const auto eeprom = device10().eeprom();
        const Run r = run(QStringLiteral("rtu"), {"write", "--set", "pumpRestTime=20", "--dry-run",
                                                  "--eeprom", "--verbose", "--format", "csv"});
        QCOMPARE(r.status, 0);
        QCOMPARE(tableRows(r.out, 1),
                 QStringList{"10,main,pumpRestTime,\"Минимальное время между запусками насоса, "
                             "секунды (t14)\",10,20"});
        QCOMPARE(r.err,
                 QStringLiteral("будут записаны регистры: main 1023, затем запись в EEPRom\n"));
        QCOMPARE(device10().reg(1023), quint16(10));
        QCOMPARE(device10().eeprom(), eeprom);
        const QString log = readLogFile(logFile());
        QVERIFY2(!requestFrames(log).isEmpty(), qPrintable(log));
        QCOMPARE(writeFrames(log), QStringList());
    }

    void diffStatus_data() {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("same") << QStringList() << "10" << 0
                              << "Текущие настройки не отличаются от значений из файла\n"
                              << "";
        QTest::newRow("differs") << QStringList{"write", "--set", "pidD=2"} << "10" << 1
                                 << "10 main pidD Коэффициент ПИД D 2.00 0.10"
                                 << "";
        QTest::newRow("absent") << QStringList() << "17" << 1 << "" << Absent + "\n";
        QTest::newRow("batch") << QStringList{"write", "--set", "lightMode=0"} << "10,17" << 1
                               << "10 main lightMode Настройка подсветки Всегда Одну минуту"
                               << "адрес 10: отличаются настройки: 1\nадрес 17: " + Absent + "\n";
    }
    void diffStatus() {
        QFETCH(QStringList, change);
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString file = path(QStringLiteral("reference.dat"));
        QCOMPARE(run("tcp", {"read", "-o", file}).status, 0);
        if (!change.isEmpty())
            QCOMPARE(run("tcp", change).status, 0);
        const Run r = run("tcp", {"diff", file, "--address", address});
        QCOMPARE(r.status, status);
        QCOMPARE(r.err, err);
        if (status == 1 && !out.isEmpty())
            QCOMPARE(tableRows(r.out, 1), QStringList{out});
        else
            QCOMPARE(r.out, out);
    }

    void batchReportsEveryDevice() {
        const Run r = run("tcp", {"write", "--set", "pidP=0.5", "--address", "10,17"});
        QCOMPARE(r.status, 1);
        QCOMPARE(tableRows(r.out, 1), (QStringList{"10 успешно записаны регистры: main 1029-1030",
                                                   "17 ошибка " + Absent}));
        QCOMPARE(r.err, QStringLiteral("адрес 17: ") + Absent + "\n");
        QCOMPARE(floatAt(device10(), 1029), 0.5f);
    }

    void silentDevice() {
        const Run r = run("rtu", {"read", "--address", "17"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.err, QStringLiteral(
                            "Не удалось прочесть данные из порта, прочитано только 0 из 5 байт\n"));
        QCOMPARE(r.out, QString());
    }

    // Bad input and refused files stop pidcfg before it connects: the
    // gateway given to it is a listener that must see no connection.
    void refusedBeforeAnyDevice_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const auto bad = [](const char *name, const QStringList &arguments,
                            const QString &message) {
            QTest::newRow(name) << arguments << 2 << "pidcfg: " + message + "\n";
        };
        bad("unknown command", {"frobnicate"}, "неизвестная команда: frobnicate");
        bad("unknown option", {"read", "--frob"}, "неизвестный параметр: --frob");
        bad("option of another command", {"read", "--dry-run"},
            "параметр --dry-run не относится к команде read");
        bad("missing value", {"read", "--address"}, "не указано значение параметра --address");
        bad("address above 247", {"read", "--address", "248"},
            "--address: значение 248 вне диапазона 1..247");
        bad("address 0 in a list", {"command", "reboot", "--address", "10,0-3"},
            "--address: значение 0 вне диапазона 1..247");
        bad("address not a number", {"read", "--address", "ten"}, "--address: не число: ten");
        bad("speed outside the list", {"read", "--speed", "14400"},
            "--speed: скорости 14400 нет в списке 9600, 19200, 38400, 57600, 115200");
        bad("scan range reversed", {"scan", "--from", "20", "--to", "10"},
            "--to: последний адрес 10 меньше первого 20");
        bad("unknown code name", {"write", "--set", "pidQ=1"}, "--set: нет настройки pidQ");
        bad("value that does not parse", {"write", "--set", "pidP=1e3"},
            "--set: неверное значение 1e3 для настройки pidP");
        bad("value outside the list", {"write", "--set", "relay2Mode=Никогда"},
            "--set: неверное значение Никогда для настройки relay2Mode");
        bad("read-only setting", {"write", "--set", "version=2"},
            "--set: настройка version только для чтения");
        bad("unknown device command", {"command", "explode"},
            "неизвестная команда устройства: explode");
        bad("several addresses without a folder", {"read", "--address", "10,11", "-o", "x.dat"},
            "read: для нескольких адресов укажите каталог: -o DIR/");
        QTest::newRow("file of another program") << QStringList{"write", "other.dat"} << 1
                                                 << "Файл испорчен или создан другой программой\n";
        QTest::newRow("damaged file") << QStringList{"diff", "damaged.dat"} << 1
                                      << "Файл испорчен, ошибка проверки контрольной суммы\n";
    }
    void refusedBeforeAnyDevice() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QVERIFY(QDir::setCurrent(dir.path()));
        QCOMPARE(run("tcp", {"read", "-o", "damaged.dat"}).status, 0);
        QFile damaged(path(QStringLiteral("damaged.dat")));
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        damaged.seek(40);
        damaged.write("\x7f");
        damaged.close();
        QFile other(path(QStringLiteral("other.dat")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(142, 'x'));
        other.close();

        QTcpServer gateway;
        QVERIFY(gateway.listen(QHostAddress::LocalHost));
        // The culprit comes last, so that a missing value is really missing.
        const QStringList gatewayArguments{
            "--tcp", QStringLiteral("127.0.0.1:%1").arg(gateway.serverPort()), "--log", logFile()};
        const Run r = pidcfg(arguments.mid(0, 1) + gatewayArguments + arguments.mid(1));
        QCOMPARE(r.status, status);
        QCOMPARE(r.err, message);
        QCOMPARE(r.out, QString());
        QVERIFY(!gateway.waitForNewConnection(0));
    }

    void missingConnection() {
        const Run r = pidcfg({"read"});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, QStringLiteral("pidcfg: не указано подключение: --tcp или --rtu\n"));
    }

    void help_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first");
        QTest::newRow("program") << QStringList{"--help"}
                                 << "Использование: pidcfg КОМАНДА [параметры]";
        QTest::newRow("version") << QStringList{"--version"} << "pidcfg " PIDCFG_VERSION;
        for (const char *command : {"scan", "read", "show", "diff", "write", "command"})
            QTest::newRow(command) << QStringList{command, "--help"}
                                   << QStringLiteral("Использование: pidcfg %1").arg(command);
    }
    void help() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, first);
        const Run r = pidcfg(arguments);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(first), qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestPidcfg)
#include "tst_pidcfg.moc"
