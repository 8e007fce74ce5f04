// pidcfg as a script runs it: the built executable as a child process against
// devicesim (on its own thread here) over loopback TCP and a pseudo-terminal.
// What reached the device is read back from the simulated controller.

#include "tests/support/LogText.h"
#include "tests/support/ProcessSignal.h"
#include "tests/support/SimRtu.h"

#include "sim/SimHarness.h"

#include "sim/SimRequestLog.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

// How long a rebooted simulator stays silent: shorter than the pause before
// pidcfg's first read after a reboot, so that read finds it back.
constexpr int RebootSilenceMs = 300;

// What one finished pidcfg process left behind. The status stays -1 when the process did not end
// in time or died of a signal, a number no test expects, so either case fails the first status
// comparison instead of passing as some exit code.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Works in two ways. Without a process it starts the executable itself and waits for it. With a
// process the caller has already started, it ignores arguments and locale and just waits and
// collects, as the interrupt tests do with pidcfg({}, &p). Output the caller has read from that
// process before is gone from its buffer, so out then holds the remainder alone.
Run pidcfg(const QStringList &arguments, QProcess *started = nullptr,
           const QString &locale = QString()) {
    QProcess own;
    QProcess &p = started ? *started : own;
    if (!started) {
        if (!locale.isEmpty()) {
            // The variable goes into a copy of the system environment, so the child keeps
            // everything else it would have inherited. LC_ALL takes precedence over LANG and the
            // other LC_ variables, whatever the machine running the tests has set.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LC_ALL"), locale);
            p.setProcessEnvironment(environment);
        }
        p.start(QStringLiteral(PIDCFG_EXECUTABLE), arguments);
    }
    Run run;
    // A run that takes more than 60 seconds comes back with status -1 and empty texts. If the
    // process is the local one, its destructor kills it on return, so a hung pidcfg does not
    // outlive the test.
    if (!p.waitForFinished(60000))
        return run;
    // The exit code means something only after a normal exit. After a crash or a killing signal -1
    // is reported, so that a leftover code cannot be mistaken for success.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The lines of a table, each reduced to its cells joined by single blanks.
QStringList tableRows(const QString &out, int skip) {
    QStringList rows;
    // Empty lines are dropped before any are skipped, so skip counts lines that have text: 1 for a
    // table with just a header, 2 for one with a caption above it, 0 for output whose header is to
    // be checked as well.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(skip))
        rows << line.simplified();
    return rows;
}

// Reads a setting that spans two registers, low word first. The value 3.0 has the bits 0x40400000,
// so register 1029 holds 0 and 1030 holds 0x4040, which is 16448. The bits are copied rather than
// cast, since reading an integer through a float pointer is undefined in C++.
float floatAt(SimDevice &device, int number) {
    const quint32 bits = device.reg(number) | quint32(device.reg(number + 1)) << 16;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The writable registers of the simulated controller: "main" and "modbusData".
QMap<int, quint16> settingsRegisters(SimDevice &device) {
    // Keyed by register number, 47 entries in ascending order. Two snapshots taken at different
    // moments thus have the same keys, which the comparison in differing() relies on.
    QMap<int, quint16> registers;
    for (int number = 1000; number <= 1042; ++number)
        registers.insert(number, device.reg(number));
    for (int number = 1500; number <= 1503; ++number)
        registers.insert(number, device.reg(number));
    return registers;
}

// Gives the numbers in ascending order, as the map iterates. Both maps must have the same keys:
// the walk follows a, and a key that b lacks would be compared as 0.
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
    // Takes the text after the request marker on each traced line and cuts off what precedes the
    // address byte. TCP and serial logs therefore give the same frame text, and one expected
    // prefix serves both transports.
    QStringList frames;
    for (const QString &line : log.split(QStringLiteral("\r\n")))
        if (const qsizetype at = line.indexOf(QStringLiteral("Запрос ")); at >= 0) {
            // The marker with its blank is 7 characters long, so the frame text starts right
            // behind it.
            const QString frame = line.mid(at + 7);
            // Bytes are printed as two hex digits and a blank, three characters each. In "00 01 00
            // 00 00 06 0A 03" the six header bytes before the address take 18 characters, so the
            // search starts there, and a 0A inside the transaction number or length is not taken
            // for the device. A serial frame begins with the address itself and is searched from
            // 0.
            const qsizetype unit = frame.indexOf(QStringLiteral("0A "),
                                                 frame.startsWith(QStringLiteral("0A ")) ? 0 : 18);
            frames << frame.mid(unit);
        }
    return frames;
}

// Whatever is not a read of holding registers (function 03) counts as a write. A test that expects
// no writes, or a given number of them, therefore also fails on a request of some other kind.
QStringList writeFrames(const QString &log) {
    QStringList writes;
    for (const QString &frame : requestFrames(log))
        if (!frame.startsWith(QStringLiteral("0A 03 ")))
            writes << frame;
    return writes;
}

// The message for an address where no device is, when the request went through the TCP gateway,
// which answers with an exception in the device's place. On the serial line nobody answers at all,
// and the message is the one silentDevice() expects.
const QString Absent = QStringLiteral("Запрос данных не выполнен, устройство сообщило об ошибке: "
                                      "Устройство не отвечает, возможно его нет в сети");

} // namespace

// Each test runs against a simulator that init() has just started; a few tests then start the
// harness again with options of their own. device10() looks the controller up on every call, so it
// refers to the simulator now running, and no reference to a device should be kept across a start.
// Runs of pidcfg within a test affect each other through the simulated registers and the files in
// the temporary directory.
class TestPidcfg : public QObject {
    Q_OBJECT

    SimHarness harness;
    // Made once for the whole test object, not per test. Files written by one row are still there
    // in the next, which is why tests remove or overwrite what they depend on, or compare the
    // listing before and after.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    // The runs of a test share this one log, so a test that counts frames has to remove it just
    // before the run it is interested in.
    QString logFile() const { return path(QStringLiteral("pidcfg.log")); }
    SimDevice &device10() { return *harness.sim->device(10); }

    // The ports and the pseudo-terminal path are asked of the running simulator, because init()
    // lets the system choose the ports. It must therefore be called after harness.start(), and its
    // result is stale after another start.
    QStringList connection(const QString &transport) const {
        if (transport == QLatin1String("tcp"))
            return {QStringLiteral("--tcp"),
                    QStringLiteral("127.0.0.1:%1").arg(harness.sim->tcpPort()),
                    QStringLiteral("--log"), logFile()};
        if (transport == QLatin1String("rtutcp"))
            return {QStringLiteral("--rtu-tcp"),
                    QStringLiteral("127.0.0.1:%1").arg(harness.sim->rtuTcpPort()),
                    QStringLiteral("--log"), logFile()};
        // The simulator's thread must answer within the time-out also on a
        // loaded machine; each silent probe of a scan costs it.
        return {QStringLiteral("--rtu"), harness.sim->rtuPath(),  QStringLiteral("--timeout"),
                QStringLiteral("300"),   QStringLiteral("--log"), logFile()};
    }

    // The connection options go behind the arguments, so that the subcommand remains the first
    // word of the command line.
    Run run(const QString &transport, const QStringList &arguments) {
        return pidcfg(arguments + connection(transport));
    }

    // Data for tests that differ in nothing but the transport.
    static void addTransports() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << QStringLiteral("tcp");
        QTest::newRow("rtu") << QStringLiteral("rtu");
    }

private slots:
    // Qt Test calls this before every test function and again before every data row. Registers,
    // EEPROM and faults changed by one row are therefore not seen by the next.
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        QVERIFY(dir.isValid());
        // The directory outlives the test, and texts or frames logged by an earlier row would
        // satisfy or spoil this row's checks on the log.
        QFile::remove(logFile());
        // A fresh controller pair for every test: 10 at the factory line
        // settings, 11 at others, so that a scan over the line settings
        // finds each under its own.
        SimOptions options;
        // Port 0 makes the system pick a free port, so that test programs running side by side do
        // not collide; connection() reads the actual number back.
        options.tcpPort = 0;
        options.rtuTcpPort = 0;
        // The serial side is simulated only where the platform offers it; the TCP rows do not
        // depend on it.
        options.rtu = SimRtuLine::available();
        options.silentPeriodMs = RebootSilenceMs;
        // The fields are address, speed, parity and stop bits. Parity 2 is even and 0 is none, as
        // the rows of diffStatus show when 11 is compared with 10. The word 0x0102 is the version
        // the scans print as 1.2.
        for (const SimLineSettings &line :
             {SimLineSettings{10, 9600, 2, 1}, SimLineSettings{11, 19200, 0, 2}})
            options.devices.append({line, 0x0102});
        QVERIFY(harness.start(options));
    }

    void scan_data() {
        // The expected rows are cells joined by blanks. For JSON they stand in the order address,
        // speed, parity, stop bits, version, with "-" for a key the object does not have; table
        // rows have just the columns that were printed.
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("tcp table") << "tcp"
                                   << "table" << QStringList{"10 1.2", "11 1.2"};
        // A gateway's line settings are no device's: machine output has none.
        QTest::newRow("tcp json") << "tcp"
                                  << "json" << QStringList{"10 - - - 1.2", "11 - - - 1.2"};
        // Nor are a converter's: the line is set up in it, the addresses alone are scanned.
        QTest::newRow("rtutcp table") << "rtutcp"
                                      << "table" << QStringList{"10 1.2", "11 1.2"};
        QTest::newRow("rtutcp json") << "rtutcp"
                                     << "json" << QStringList{"10 - - - 1.2", "11 - - - 1.2"};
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
        // The range has one empty address on either side of the two devices, so the scan must get
        // past 9 without an answer, find both devices and not list 12.
        QStringList arguments{"scan", "--from", "9", "--to", "12", "--format", format};
        // Device 11 differs from 10 in speed and stop bits, so both have to be searched for it to
        // be found. On the TCP transports these options are left out and the addresses alone are
        // probed.
        if (transport == QLatin1String("rtu"))
            arguments << "--speed"
                      << "auto"
                      << "--stop-bits"
                      << "auto";
        const Run r = run(transport, arguments);
        QCOMPARE(r.status, 0);
        // The summary of the line settings goes beside the list.
        QVERIFY2(r.err.startsWith(QStringLiteral("Итоги сканирования:\n")), qPrintable(r.err));
        QStringList rows;
        if (format == QLatin1String("json")) {
            QJsonParseError error;
            // The whole of standard output must be one JSON document. Anything printed before or
            // after the array would give a parse error here, so this also shows that the summary
            // kept out of it.
            const QJsonDocument json = QJsonDocument::fromJson(r.out.toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            for (const QJsonValue &v : json.array()) {
                const QJsonObject o = v.toObject();
                QStringList cells;
                // A fixed order of keys makes the row independent of the order in the object.
                // Going through a variant turns numbers and strings alike into text, so the speed
                // 9600 and the parity "even" can be joined.
                for (const char *key : {"address", "speed", "parity", "stopBits", "version"})
                    cells << (o.contains(key) ? o[key].toVariant().toString() : "-");
                rows << cells.join(' ');
            }
        } else {
            rows = tableRows(r.out, 2); // the caption and the header
        }
        QCOMPARE(rows, found);
    }

    // A gateway that refuses the connection, or takes it and never answers:
    // the scan stops with the reason, not after 247 time-outs.
    void scanOfADeadGatewayStopsEarly_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << false
                                 << "Устройства не найдены. Шлюз недоступен (ETcpConnectError: ";
        QTest::newRow("silent") << true
                                << "Устройства не найдены. Шлюз принял соединение, но не ответил "
                                   "ни на один из 5 запросов подряд (ETcpReadTimeout: ";
    }
    void scanOfADeadGatewayStopsEarly() {
        QFETCH(bool, listening);
        QFETCH(QString, reason);
        // In both rows it listens first, which yields a free port number. Closed again, it leaves
        // a port where connections are refused. Left open, it never accepts: the operating system
        // completes the handshake by itself, and pidcfg sees a connection on which no answer
        // comes.
        QTcpServer gateway;
        QVERIFY(gateway.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(gateway.serverPort());
        if (!listening)
            gateway.close();
        QElapsedTimer clock;
        clock.start();
        // The time-out is one second. Five silent requests take about 5 s, well within the 20 s
        // allowed below, whereas giving all 247 addresses their time-out would take over four
        // minutes.
        const Run r = pidcfg({"scan", "--tcp", address, "--tcp-timeout", "1", "--log", logFile()});
        QCOMPARE(r.status, 1);
        // The reason is the last line, and other messages may precede it. The trimming removes the
        // final line break, without which the last section would be empty.
        const QString last = r.err.trimmed().section(QLatin1Char('\n'), -1);
        QVERIFY2(last.startsWith(reason), qPrintable(r.err));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    // The link check: every read answered (status 0), or failures counted by
    // kind with the reason for them (status 1); the figures in the log too.
    void check_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("answers");
        // Compared as text. This works because QJsonObject writes its keys in sorted order, so the
        // compact form of equal objects is identical.
        QTest::addColumn<QString>("failures"); // the failures object, compact
        QTest::newRow("tcp") << "tcp" << 10 << 0 << 12
                             << R"({"connectionLost":0,"crc":0,"exceptions":{},"malformed":0,)"
                                R"("timeOut":0})";
        QTest::newRow("rtu") << "rtu" << 10 << 0 << 12
                             << R"({"connectionLost":0,"crc":0,"exceptions":{},"malformed":0,)"
                                R"("timeOut":0})";
        // The gateway itself answers for the missing device with Modbus exception 11 (the target
        // device did not respond). The 12 failures therefore count as exceptions under that code
        // and not as time-outs.
        QTest::newRow("tcp, nobody at the address")
            << "tcp" << 12 << 1 << 0
            << R"({"connectionLost":0,"crc":0,"exceptions":{"11":12},"malformed":0,"timeOut":0})";
        // 11 listens at 19200 baud, two stop bits.
        QTest::newRow("rtu, other line settings")
            << "rtu" << 11 << 1 << 0
            << R"({"connectionLost":0,"crc":0,"exceptions":{},"malformed":0,"timeOut":12})";
    }
    void check() {
        QFETCH(QString, transport);
        QFETCH(int, address);
        QFETCH(int, status);
        QFETCH(int, answers);
        QFETCH(QString, failures);
        const QStringList arguments{"check", "--address", QString::number(address), "--count",
                                    "12"};
        // The check is run twice, first as JSON for the exact figures and below as a table for the
        // wording. Neither run changes the device, so both must end with the same status and
        // number of answers.
        const Run json = run(transport, arguments + QStringList{"--format", "json"});
        QCOMPARE(json.status, status);
        // Output that is not valid JSON gives an empty object, whose "done" reads as 0, so the
        // next comparison fails.
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(o["done"].toInt(), 12);
        QCOMPARE(o["answers"].toInt(), answers);
        // The nested object is turned back into compact text and compared whole. A kind of failure
        // that is missing, added or miscounted shows up, not just those a test would have asked
        // for.
        QCOMPARE(QString::fromUtf8(
                     QJsonDocument(o["failures"].toObject()).toJson(QJsonDocument::Compact)),
                 failures);
        QVERIFY(!o["advice"].toArray().isEmpty());
        // With no answers there is nothing to derive a time-out from, so the suggestion is
        // demanded only when some request was answered.
        if (answers > 0)
            QVERIFY(o["suggestedTimeout"].toInt() > 0);
        // The time on the wire is reported for a serial line alone; through the gateway the key
        // must be absent, not zero.
        QCOMPARE(o.contains("wireMs"), transport == "rtu");

        const Run table = run(transport, arguments);
        QCOMPARE(table.status, status);
        QVERIFY2(
            table.out.contains(QStringLiteral("Запросов: 12 из 12, ответов: %1\n").arg(answers)),
            qPrintable(table.out));
        // The first line of the table must appear word for word in the log, so that the log alone
        // is enough to tell the result later.
        QVERIFY(readLogFile(logFile()).contains(table.out.section(QLatin1Char('\n'), 0, 0)));
    }

    void interruptedScanPrintsWhatItFound() {
        // The signal has to arrive after 10 is found and long before the scan ends. The test
        // watches the log for that moment instead of sleeping for a guessed time.
        SKIP_WITHOUT_SIM_RTU();
        // Over every speed and 238 addresses the scan runs for minutes; once
        // the probe of address 11 at 9600 baud has failed, 10 has been found.
        QProcess p;
        prepareToStop(p);
        p.start(QStringLiteral(PIDCFG_EXECUTABLE),
                QStringList{"scan", "--from", "10", "--speed", "auto"} +
                    connection(QStringLiteral("rtu")));
        // Device 10 answers the first probe at 9600 baud, so the first "0 bytes read" message
        // belongs to address 11. When it shows up in the log, the result for 10 is already held by
        // pidcfg and must be printed on interruption.
        QVERIFY(QTest::qWaitFor(
            [&] { return readLogFile(logFile()).contains(QStringLiteral("прочитано только 0")); },
            20000));
        STOP_PROCESS(p, TStop::Interrupt);
        // The process was started above, so this only waits for its end and collects the output.
        const Run r = pidcfg({}, &p);
        // 130 is the shell convention for a run ended by Ctrl+C: 128 plus 2, the number of SIGINT.
        // The run stopped by SIGTERM in rowsAsDoneThenTerminated() is expected to give the same
        // status.
        QCOMPARE(r.status, 130);
        // No stop bits column here, unlike in scan(): this run searches the speeds but was not
        // asked to search the stop bits.
        QCOMPARE(tableRows(r.out, 2).value(0), QStringLiteral("10 9600 1.2"));
    }

    // Each device's row is out as soon as the device is done. SIGTERM lets
    // the device in progress finish (11, whose reboot answer comes 5 s late),
    // leaves the rest (12), prints what was done and a summary.
    void rowsAsDoneThenTerminated_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("table") << "table";
        QTest::newRow("jsonl") << "jsonl";
        QTest::newRow("json") << "json";
    }
    void rowsAsDoneThenTerminated() {
        QFETCH(QString, format);
        const QString requests = path(QStringLiteral("requests.log"));
        // The directory is shared by the rows. Requests left over from the previous format would
        // make asked(11) true at once, and asked(12) must rest on this run alone.
        QFile::remove(requests);
        // Replaces the simulator of init() by one with three devices, all at the same line
        // settings, TCP only, that logs the requests it receives.
        SimOptions options;
        options.tcpPort = 0;
        options.silentPeriodMs = RebootSilenceMs;
        options.requestLog = requests;
        for (const int address : {10, 11, 12})
            options.devices.append({{address, 9600, 2, 1}, 0x0102});
        QString error;
        // The fault is given to device 11 alone. Its answer comes 5 s late, which leaves a window
        // in which the process is certain to be busy with 11 when the signal comes.
        QVERIFY2(options.faults[11].apply(QStringLiteral("reboot-answer=late:5000"), &error),
                 qPrintable(error));
        QVERIFY(harness.start(options));
        // Reads the request log afresh on each call, so it can be polled while the simulator is
        // still adding to it.
        const auto asked = [&](int unit) {
            const QList<SimLoggedRequest> logged = simReadRequestLog(requests);
            return std::any_of(logged.begin(), logged.end(),
                               [unit](const SimLoggedRequest &r) { return r.unit == unit; });
        };

        QProcess p;
        prepareToStop(p);
        // The time-out of 8 s exceeds the 5 s delay, so that 11's late answer still counts as a
        // success and not as a time-out.
        p.start(QStringLiteral(PIDCFG_EXECUTABLE),
                QStringList{"command", "reboot", "--address", "10-12", "--yes", "--format", format,
                            "--tcp-timeout", "8"} +
                    connection(QStringLiteral("tcp")));
        QVERIFY(QTest::qWaitFor([&] { return asked(11); }, 30000));
        // 10's row left before 11 was asked; 11's answer is due 5 s later.
        // A JSON document waits for the end.
        const bool document = format == QLatin1String("json");
        QString early;
        // Reading drains the child's buffer, so the pieces are gathered in early. For the row
        // formats 2 s is less than the 5 s that 11 takes, so the row of 10 must have come before
        // 11 was done. For JSON the wait is expected to run out: 300 ms in which nothing may
        // appear.
        const bool rowOut = QTest::qWaitFor(
            [&] {
                early += QString::fromUtf8(p.readAllStandardOutput());
                return early.contains(QStringLiteral("10"));
            },
            document ? 300 : 2000);
        QCOMPARE(rowOut, !document);
        STOP_PROCESS(p, TStop::Terminate);
        const Run r = pidcfg({}, &p);
        QCOMPARE(r.status, 130);
        // 10 was waited for after its reboot; 11, interrupted, is not.
        QCOMPARE(r.err, QStringLiteral("Адрес 10: ожидание ответа после перезагрузки (до 30 с)\n"
                                       "прервано: обработано устройств 2 из 3\n"));
        QVERIFY(!asked(12));

        const QString sent =
            QStringLiteral("Команда на перезагрузку успешно отправлена устройству");
        // What was read before the signal and what came after it together make up the complete
        // output.
        const QString all = early + r.out;
        // The two messages differ because 10 was seen answering again after its reboot, while for
        // 11 the signal cut that wait short, so its row tells no more than that the command was
        // sent.
        const QStringList messages{sent + "; устройство снова отвечает, адрес 10", sent};
        if (document) {
            QCOMPARE(early, QString());
            const QJsonArray rows = QJsonDocument::fromJson(all.toUtf8()).array();
            QCOMPARE(rows.size(), 2);
            for (int i = 0; i < 2; ++i)
                QCOMPARE(
                    rows.at(i).toObject(),
                    (QJsonObject{{"address", 10 + i}, {"result", "ok"}, {"message", messages[i]}}));
        } else if (format == QLatin1String("jsonl")) {
            // The keys are in sorted order and the line break belongs to the row, so the
            // comparison also fails on a row that was flushed in halves.
            const auto row = [&](int i) {
                return QStringLiteral("{\"address\":%1,\"message\":\"%2\",\"result\":\"ok\"}\n")
                    .arg(10 + i)
                    .arg(messages[i]);
            };
            // Exact equality: the row of 10 was out whole, and nothing about 11 was out yet.
            QCOMPARE(early, row(0));
            QCOMPARE(all, row(0) + row(1));
        } else {
            QCOMPARE(tableRows(early, 1), QStringList{"10 успешно " + messages[0]});
            QCOMPARE(tableRows(all, 1),
                     (QStringList{"10 успешно " + messages[0], "11 успешно " + messages[1]}));
        }
    }

    // A header and three rows, the times a second apart in ISO 8601, the
    // readings as numbers; a device that stops answering gives error rows,
    // and the run goes on to its count. Over TCP the polls share one
    // connection, and a failed poll is followed by a fresh one.
    void watchCountRows_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("answered");    // requests the device answers; -1: all
        QTest::addColumn<int>("connections"); // TCP connections the run makes
        // With one answered request the second poll times out on the first connection and the
        // third opens a new one, hence two connections. The third fails as well, but the count
        // ends the run before another could be opened.
        QTest::newRow("tcp") << "tcp" << -1 << 1;
        QTest::newRow("rtu") << "rtu" << -1 << 0;
        QTest::newRow("tcp, device stops answering") << "tcp" << 1 << 2;
    }
    void watchCountRows() {
        QFETCH(QString, transport);
        QFETCH(int, answered);
        QFETCH(int, connections);
        // The simulator counts connections from its start, so the figure of this run is the
        // difference between two readings.
        const int connectionsBefore = harness.sim->tcpConnections();
        SimFaults faults;
        faults.answerFirst = answered;
        device10().setFaults(faults);
        // No address is given, and the rows below must name 10, so the default address is tested
        // along with the rest. The one-second time-out keeps the failed polls short.
        const Run r = run(transport, {"watch", "--count", "3", "--format", "csv", "--interval",
                                      "0.3", "--tcp-timeout", "1"});
        // A device that stops answering is a finding of the watch and not a failure of the
        // program, so the status is 0 in all three rows.
        QCOMPARE(r.status, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("time,address,currentPressure,currentPower,waterValue,"
                                          "instantWaterValue,pumpWorkingTime,isLeak,isWorking,"
                                          "errorCode,error"));
        qint64 previous = 0;
        for (int i = 1; i <= 3; ++i) {
            // A plain split at commas is enough as long as no cell contains one. A message with a
            // comma would have to be quoted, and the count of 11 would then fail.
            const QStringList cells = lines[i].split(',');
            QCOMPARE(cells.size(), 11);
            const qint64 time =
                QDateTime::fromString(cells[0], Qt::ISODateWithMs).toMSecsSinceEpoch();
            QVERIFY2(time > previous, qPrintable(lines[i]));
            previous = time;
            QCOMPARE(cells[1], QStringLiteral("10"));
            // Every row must have either readings or an error, never both. With answered = 1, row
            // 1 needs a numeric pressure and an empty last cell, rows 2 and 3 the reverse. An
            // empty pressure cell does not convert, so number becomes false.
            const bool good = answered < 0 || i <= answered;
            bool number = false;
            cells[2].toDouble(&number);
            QVERIFY2(number == good, qPrintable(lines[i]));
            QVERIFY2(cells[10].isEmpty() == good, qPrintable(lines[i]));
        }
        QCOMPARE(harness.sim->tcpConnections() - connectionsBefore, connections);
    }

    // Several devices are polled in turn, each row out as it comes; Ctrl+C
    // ends the run cleanly after the sample in progress.
    void watchUntilInterrupted() {
        QProcess p;
        prepareToStop(p);
        // No count is given, so nothing but the signal ends this run.
        p.start(
            QStringLiteral(PIDCFG_EXECUTABLE),
            QStringList{"watch", "--address", "10,11", "--format", "jsonl", "--interval", "0.2"} +
                connection(QStringLiteral("tcp")));
        QString early;
        QVERIFY(QTest::qWaitFor(
            [&] {
                early += QString::fromUtf8(p.readAllStandardOutput());
                // Four complete rows are two rounds over the two devices, enough to show that they
                // take turns.
                return early.count('\n') >= 4;
            },
            30000));
        STOP_PROCESS(p, TStop::Interrupt);
        const Run r = pidcfg({}, &p);
        // Unlike an interrupted scan, which gives 130, a watch without a count has no other way to
        // end, so stopping it is success and nothing is written to standard error.
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        // A row may have been cut between the last read and the rest of the output. Joining both
        // parts before splitting puts it together again.
        const QStringList lines = (early + r.out).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 4);
        for (int i = 0; i < lines.size(); ++i) {
            const QJsonObject row = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            // Even rows belong to 10 and odd ones to 11, up to the last. A row skipped or repeated
            // at the interruption would shift the order and fail.
            QCOMPARE(row.value("address").toInt(), i % 2 == 0 ? 10 : 11);
            QVERIFY2(row.value("currentPressure").isDouble(), qPrintable(lines[i]));
            QVERIFY(!row.contains("error"));
        }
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
        // With -o the settings go to the file and are still printed, which gives the text to
        // compare the output of show with.
        const Run read = run(transport, {"read", "--format", format, "-o", file});
        QCOMPARE(read.status, 0);
        // A header and 41 settings, 42 lines in either format. readOverAConverter() expects the
        // same number, so a setting added to the output changes both.
        QCOMPARE(read.out.count(QLatin1Char('\n')), 1 + 29 + 8 + 4);
        const Run show = pidcfg({"show", file, "--format", format});
        QCOMPARE(show.status, 0);
        // The show command got no connection, so its identical output can come from the file
        // alone. This covers saving, loading and formatting in one comparison.
        QCOMPARE(show.out, read.out);
    }

    // Over a serial converter (RTU over TCP) the command line's echo and
    // pause reach the exchanges: where the converter echoes or the line wants
    // a pause, the read fails without them.
    void readOverAConverter_data() {
        QTest::addColumn<bool>("simEchoes");
        QTest::addColumn<int>("simMinPauseMs");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error"); // part of the failure; empty: read
        QTest::newRow("plain") << false << 0 << QStringList() << QString();
        QTest::newRow("echo") << true << 0 << QStringList{"--echo"} << QString();
        // The simulator wants at least 150 ms between exchanges and the option grants 250, a
        // margin for delays in either process.
        QTest::newRow("echo and pause")
            << true << 150 << QStringList{"--echo", "--pause", "250"} << QString();
        // Without the option the echoed request arrives where the answer is expected. It must be
        // recognised and named as an echo, not reported as a damaged answer.
        QTest::newRow("echo not given")
            << true << 0 << QStringList() << QStringLiteral("а эхо не ожидалось");
        QTest::newRow("echo given, none comes")
            << false << 0 << QStringList{"--echo"} << QStringLiteral("эхо не совпадает с запросом");
        // A request that comes too soon after the last exchange gets no answer from the simulator,
        // so the visible failure is a time-out with no byte read.
        QTest::newRow("pause not given")
            << false << 150 << QStringList() << QStringLiteral("прочитано только 0 из 5 байт");
    }
    void readOverAConverter() {
        QFETCH(bool, simEchoes);
        QFETCH(int, simMinPauseMs);
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        // A simulator with nothing but RTU over TCP and device 10, since echo and minimum pause
        // are set for the simulator as a whole.
        SimOptions sim;
        sim.rtuTcpPort = 0;
        sim.echo = simEchoes;
        sim.minPauseMs = simMinPauseMs;
        sim.devices.append({{10, 9600, 2, 1}, 0x0102});
        QVERIFY(harness.start(sim));
        // Calls pidcfg() directly and not run(), because this command line needs a short serial
        // time-out, which the "rtutcp" options of connection() do not include.
        const Run r =
            pidcfg(QStringList{"read", "--format", "csv", "--rtu-tcp",
                               QStringLiteral("127.0.0.1:%1").arg(harness.sim->rtuTcpPort()),
                               "--timeout", "300", "--log", logFile()} +
                   options);
        if (error.isEmpty()) {
            QCOMPARE(r.status, 0);
            QCOMPARE(r.out.count(QLatin1Char('\n')), 1 + 29 + 8 + 4);
        } else {
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(error), qPrintable(r.err));
        }
    }

    void readFromEepromFirst() {
        // pidP changed in the working registers only: the EEPROM still holds 0.1.
        QCOMPARE(run("tcp", {"write", "--set", "pidP=2", "--address", "10"}).status, 0);
        // Makes sure that the working registers really differ from the EEPROM before the read;
        // otherwise the 0.1 expected below would prove nothing.
        QCOMPARE(floatAt(device10(), 1029), 2.0f);
        // Machine output is the same whatever the locale: value and default
        // with a point, a list value as its index and its text.
        const Run r =
            pidcfg(QStringList{"read", "--eeprom", "--yes", "--format", "csv"} + connection("tcp"),
                   nullptr, QStringLiteral("ru_RU.UTF-8"));
        QCOMPARE(r.status, 0);
        // The cells are section, name, title, value, its text, default and its text. The text
        // cells are empty for a plain number. The Russian locale would write 0,1 with a comma,
        // which would also break the CSV columns.
        QVERIFY2(r.out.contains(QStringLiteral("\nmain,pidP,Коэффициент ПИД P,0.1,,0.1,\n")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("\nmain,lightMode,Настройка подсветки,1,Одну "
                                               "минуту,1,Одну минуту\n")),
                 qPrintable(r.out));
        // The load from EEPROM has replaced the 2.0 in the working registers. That is the side
        // effect for which --yes is required.
        QCOMPARE(floatAt(device10(), 1029), 0.1f);
    }

    void writeChangesOnlyTheDifferingRegisters_data() { addTransports(); }
    void writeChangesOnlyTheDifferingRegisters() {
        QFETCH(QString, transport);
        // The test saves a file with two changed settings, resets the device to factory defaults
        // and writes the file back. Device and file then differ in exactly those two settings, so
        // any other register that changes was touched without need.
        const QString file = path(QStringLiteral("reference.dat"));
        // The decimal comma is accepted as well as the point, and a list setting can be given by
        // its text; the checks below find 1.5 and index 1.
        QCOMPARE(run(transport, {"write", "--set", "pidP=1,5", "--set", "relay2Mode=Тревога",
                                 "--address", "10"})
                     .status,
                 0);
        QCOMPARE(run(transport, {"read", "-o", file}).status, 0);
        QCOMPARE(run(transport, {"command", "factory-defaults", "--address", "10", "--yes"}).status,
                 0);
        // Both snapshots are taken after the reset, so they show the state the write under test
        // starts from.
        const QMap<int, quint16> before = settingsRegisters(device10());
        const auto eepromBefore = device10().eeprom();

        // The preparing runs have written registers too. Their frames must be out of the log
        // before the frames of the next run are counted.
        QFile::remove(logFile());
        const Run r = run(transport, {"write", file, "--eeprom", "--verbose", "--address", "10"});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral(
                     "записаны регистры: main 1029-1037, настройки записаны в EEPRom")),
                 qPrintable(r.out));
        const QMap<int, quint16> after = settingsRegisters(device10());
        // From 0.1 (0x3DCCCCCD) to 1.5 (0x3FC00000) both words of pidP change, and relay2Mode is
        // the single register 1037. Registers 1031 to 1036 were sent in the same write but must
        // hold the values they had.
        QCOMPARE(differing(before, after), (QList<int>{1029, 1030, 1037}));
        QCOMPARE(floatAt(device10(), 1029), 1.5f);
        QCOMPARE(device10().reg(1037), quint16(1));
        // One write of the stretch from pidP to relay2Mode, then the EEPROM
        // command; the EEPROM now holds what was written.
        const QStringList writes = writeFrames(readLogFile(logFile()));
        QCOMPARE(writes.size(), 2);
        // Device 10, function 0x10, start 0x0404, 9 registers, 0x12 bytes. Frames count registers
        // from 0, so 0x0404 = 1028 is register 1029. The stretch 1029 to 1037 is 9 registers, or
        // 18 bytes.
        QVERIFY2(writes.at(0).startsWith(QStringLiteral("0A 10 04 04 00 09 12 ")),
                 qPrintable(writes.at(0)));
        // Writes 1 to address 0x0577 = 1399, which is register 1400, the command to store the
        // settings in EEPROM. It must follow the data, or the old values would be stored.
        QVERIFY2(writes.at(1).startsWith(QStringLiteral("0A 06 05 77 00 01")),
                 qPrintable(writes.at(1)));
        const auto eeprom = device10().eeprom();
        QVERIFY(eeprom != eepromBefore);
        // The first EEPROM block starts at register 1000, so register 1029 is found at index 29.
        for (const int number : {1029, 1030, 1037})
            QCOMPARE(eeprom.at(0).at(number - 1000), after.value(number));
    }

    // Every correction is told on standard error.
    void setCorrectsAsTheWindowDoes() {
        const Run r = run(QStringLiteral("tcp"), {"write", "--set", "pumpRestTime=20000", "--set",
                                                  "pidTime=12", "--set", "pressureMin=0.3", "--set",
                                                  "relay2LowTime=99999999999", "--address", "10"});
        QCOMPARE(r.status, 0);
        QCOMPARE(device10().reg(1023), quint16(10800)); // clamped to the validator's maximum
        QCOMPARE(floatAt(device10(), 1035), 9.99f);
        QCOMPARE(floatAt(device10(), 1007), 0.3f);
        QCOMPARE(floatAt(device10(), 1009), 0.3f);    // pressureMax follows pressureMin
        QCOMPARE(device10().reg(1038), quint16(999)); // too large for any integer: the bound
        // The corrections come in the order of the command line, and the change that follows from
        // another setting comes last with its cause. pressureMin itself is not listed, because 0.3
        // was taken as given.
        QCOMPARE(r.err, QStringLiteral("pumpRestTime: 20000 → 10800\npidTime: 12 → 9.99\n"
                                       "relay2LowTime: 99999999999 → 999\n"
                                       "pressureMax: 0.25 → 0.30 (вслед за pressureMin)\n"));
    }

    void dryRunWritesNothing() {
        SKIP_WITHOUT_SIM_RTU();
        // Taken before the run, because --eeprom is given as well and a dry run must hold back the
        // store command just like the registers.
        const auto eeprom = device10().eeprom();
        const Run r = run(QStringLiteral("rtu"), {"write", "--set", "pumpRestTime=20", "--dry-run",
                                                  "--eeprom", "--verbose", "--format", "csv"});
        QCOMPARE(r.status, 0);
        // One CSV row in the layout of diff: address, result, section, name, device value and
        // text, new value and text, title, message. The title is quoted because it contains a
        // comma.
        QCOMPARE(tableRows(r.out, 1),
                 QStringList{"10,differs,main,pumpRestTime,10,,20,,\"Минимальное время между "
                             "запусками насоса, секунды (t14)\","});
        QCOMPARE(r.err,
                 QStringLiteral("будут записаны регистры: main 1023, затем запись в EEPRom\n"));
        QCOMPARE(device10().reg(1023), quint16(10));
        QCOMPARE(device10().eeprom(), eeprom);
        const QString log = readLogFile(logFile());
        // Some requests must be in the log, since the device had to be read. Without this check an
        // empty log would make the next line pass without showing anything.
        QVERIFY2(!requestFrames(log).isEmpty(), qPrintable(log));
        QCOMPARE(writeFrames(log), QStringList());
    }

    // Every device has a row in every format; 0 equal, 1 differs, 3 a device
    // was not compared (it wins). The Modbus settings are compared only when
    // asked for: devices differ there by nature.
    void diffStatus_data() {
        QTest::addColumn<QStringList>("change"); // a pidcfg run on device 10 first
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("err");
        // Expected ahead of any other message whenever --with-modbus is absent, so a user does not
        // take "no differences" for a statement about the connection settings.
        const QString notModbus = "Настройки подключения по Modbus (раздел modbusData) не "
                                  "сравниваются; --with-modbus сравнивает и их\n";
        const QStringList lightMode{"write", "--set", "lightMode=0", "--address", "10"};
        QTest::newRow("same") << QStringList() << QStringList{"--address", "10"} << 0
                              << QStringList{"10 отличий нет"} << notModbus;
        // The file is read before the change is made, so the columns are the device's 2.00 first
        // and the file's 0.10 second.
        QTest::newRow("differs") << QStringList{"write", "--set", "pidD=2", "--address", "10"}
                                 << QStringList() << 1
                                 << QStringList{"10 main pidD 2.00 0.10 Коэффициент ПИД D"}
                                 << notModbus;
        QTest::newRow("absent") << QStringList() << QStringList{"--address", "17"} << 3
                                << QStringList{"17 ошибка: " + Absent} << notModbus + Absent + "\n";
        // Device 10 differs, 11 is equal and 17 is absent. Of the statuses 1, 0 and 3 the run must
        // end with 3, and the row of 10 must be there nonetheless.
        QTest::newRow("batch") << lightMode << QStringList{"--address", "10,11,17"} << 3
                               << QStringList{"10 main lightMode Всегда Одну минуту Настройка "
                                              "подсветки",
                                              "11 отличий нет", "17 ошибка: " + Absent}
                               << notModbus + "адрес 17: " + Absent + "\n";
        // Every row has ten cells whatever its result: an equal device fills just the first two,
        // an absent one the first two and the message. The message is quoted because of its comma.
        QTest::newRow("batch csv")
            << lightMode << QStringList{"--address", "10,11,17", "--format", "csv"} << 3
            << QStringList{"address,result,section,name,device,deviceText,file,fileText,title,"
                           "message",
                           "10,differs,main,lightMode,0,Всегда,1,Одну минуту,Настройка подсветки,",
                           "11,equal,,,,,,,,", "17,error,,,,,,,,\"" + Absent + "\""}
            << notModbus + "адрес 17: " + Absent + "\n";
        // A yes/no setting is a JSON boolean with its text beside it, a number stands alone
        // without a text. leakSensorExists comes before pidD although it was set second, so the
        // order is not that of the command line.
        QTest::newRow("batch jsonl")
            << QStringList{"write",     "--set", "pidD=2", "--set", "leakSensorExists=1",
                           "--address", "10"}
            << QStringList{"--address", "10,17", "--format", "jsonl"} << 3
            << QStringList{"{\"address\":10,\"device\":true,\"deviceText\":\"Да\",\"file\":"
                           "false,\"fileText\":\"Нет\",\"name\":\"leakSensorExists\","
                           "\"result\":\"differs\",\"section\":\"main\",\"title\":\"Наличие "
                           "датчика протечки\"}",
                           "{\"address\":10,\"device\":2,\"file\":0.1,\"name\":\"pidD\","
                           "\"result\":\"differs\",\"section\":\"main\",\"title\":"
                           "\"Коэффициент ПИД D\"}",
                           "{\"address\":17,\"message\":\"" + Absent + "\",\"result\":\"error\"}"}
            << notModbus + "адрес 17: " + Absent + "\n";
        QTest::newRow("another device") << QStringList() << QStringList{"--address", "11"} << 0
                                        << QStringList{"11 отличий нет"} << notModbus;
        QTest::newRow("another device with-modbus")
            << QStringList() << QStringList{"--address", "11", "--with-modbus"} << 1
            << QStringList{"11 modbusData modbusAddress 11 10 Адрес modbus",
                           "11 modbusData modbusSpeed 19200 9600 Скорость передачи данных, Бод",
                           "11 modbusData modbusParity Нет Четная Контроль четности"}
            << QString();
    }
    void diffStatus() {
        QFETCH(QStringList, change);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QStringList, rows);
        QFETCH(QString, err);
        const QString file = path(QStringLiteral("reference.dat"));
        // The reference is taken from device 10 before the change, at factory values. It therefore
        // equals device 11 too, except for the Modbus settings.
        QCOMPARE(run("tcp", {"read", "-o", file}).status, 0);
        if (!change.isEmpty())
            QCOMPARE(run("tcp", change).status, 0);
        const Run r = run("tcp", QStringList{"diff", file} + options);
        QCOMPARE(r.status, status);
        QCOMPARE(r.err, err);
        // The table's header is left out; CSV's is a row to check.
        QCOMPARE(tableRows(r.out, options.contains("--format") ? 0 : 1), rows);
    }

    // The service report: one file, HTML or PDF by its name, with the file's
    // values beside the device's after --compare; an absent device leaves no
    // file at all.
    void report_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("compare");
        QTest::newRow("html") << "report.html" << false;
        QTest::newRow("html compared") << "report.html" << true;
        QTest::newRow("pdf") << "report.pdf" << false;
    }
    void report() {
        QFETCH(QString, name);
        QFETCH(bool, compare);
        const QString file = path(name);
        QStringList arguments{"report", "--address", "10", "-o", file};
        if (compare) {
            // Three runs give pidD a different value in each place: 3 on the device, 2 in the file
            // and 0.1 as the default. A report that mixed up two columns could not pass the check
            // of the table row below.
            QCOMPARE(run("tcp", {"write", "--set", "pidD=2", "--address", "10"}).status, 0);
            QCOMPARE(run("tcp", {"read", "-o", path("ref.dat")}).status, 0);
            QCOMPARE(run("tcp", {"write", "--set", "pidD=3", "--address", "10"}).status, 0);
            arguments << "--compare" << path("ref.dat");
        }
        const Run r = run("tcp", arguments);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.endsWith(QStringLiteral("Отчет записан в файл %1\n").arg(file)),
                 qPrintable(r.err));
        QFile report(file);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray bytes = report.readAll();
        // Of a PDF just the signature is checked; its text is not searched, and the checks of the
        // content are left to the HTML rows.
        if (name.endsWith(".pdf")) {
            QVERIFY(bytes.startsWith("%PDF-"));
            return;
        }
        const QString html = QString::fromUtf8(bytes);
        QVERIFY(html.contains("<td width=\"22%\">Адрес устройства</td><td><b>10</b></td>"));
        // The column must be there after --compare and must be missing otherwise, so this one
        // comparison covers both rows.
        QCOMPARE(html.contains("<th width=\"12%\">Из файла</th>"), compare);
        if (compare)
            QVERIFY(html.contains("<td class=\"code\">pidD</td><td class=\"v\">3.00</td>"
                                  "<td class=\"v\">0.10</td><td class=\"v\">2.00</td>"));
        QVERIFY(!html.contains(QStringLiteral("src=\"http")));
    }

    void reportOfAnAbsentDevice_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("html") << "absent.html";
        QTest::newRow("pdf") << "absent.pdf";
    }
    void reportOfAnAbsentDevice() {
        QFETCH(QString, name);
        // Nothing but the log: no report, no half-written temporary file.
        const auto files = [this] {
            // Lists everything but the log, which the run is expected to write. The directory may
            // contain files of earlier tests, so the listing is compared with the one before the
            // run and not with an empty one.
            return QDir(dir.path())
                .entryList(QDir::Files)
                .filter(QRegularExpression("^(?!pidcfg.log$)"));
        };
        const QStringList before = files();
        const Run r = run("tcp", {"report", "--address", "17", "-o", path(name)});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.endsWith(Absent + "\n"), qPrintable(r.err));
        QCOMPARE(files(), before);
    }

    void batchReportsEveryDevice() {
        // Writing to more than one device needs --yes. The absent device makes the status 1, but
        // the write to 10 must have been carried out and reported.
        const Run r = run("tcp", {"write", "--set", "pidP=0.5", "--address", "10,17", "--yes"});
        QCOMPARE(r.status, 1);
        QCOMPARE(tableRows(r.out, 1), (QStringList{"10 успешно записаны регистры: main 1029-1030",
                                                   "17 ошибка " + Absent}));
        QCOMPARE(r.err, QStringLiteral("адрес 17: ") + Absent + "\n");
        QCOMPARE(floatAt(device10(), 1029), 0.5f);
    }

    // Faults of device 10 ("KIND=VALUE" as devicesim takes them) and of the
    // file: what each write leaves in the registers ("ADDRESS:REGISTER=VALUE")
    // and in device 10's EEPROM, and what its row says. The file comes from
    // device 10 after pidP was set to 3.
    void writeWithFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("registers");
        // Whether device 10's EEPROM changed during the tested run. Rows that write to device 11
        // expect false here even when they store, because 11's EEPROM is not looked at.
        QTest::addColumn<bool>("stored");
        // Expected when registers were written and the store in EEPROM did not follow. The user
        // must learn that the new values are in force but will not survive a restart.
        const QString writtenNotStored =
            "; на устройство записаны разделы: Настройки устройства; в EEPRom они не "
            "записаны";
        const QString refused = "Запись данных не выполнена, устройство сообщило об ошибке: "
                                "Ошибка при выполнении запроса";
        // The file comes from device 10, yet 11 keeps address 11, speed index 1 (19200) and parity
        // 0. Only pidP differs otherwise, hence the single stretch 1029-1030.
        QTest::newRow("file of another device: its Modbus settings stay")
            << "" << QStringList{"write", "ref.dat", "--address", "11"} << 0
            << QStringList{"11 успешно записаны регистры: main 1029-1030"}
            << QStringList{"11:1500=11", "11:1501=1", "11:1502=0"} << false;
        QTest::newRow("file with-modbus: they are taken")
            << "" << QStringList{"write", "ref.dat", "--with-modbus", "--address", "11"} << 0
            << QStringList{"11 успешно записаны регистры: main 1029-1030, modbusData 1500-1502"}
            << QStringList{"11:1500=10", "11:1501=0", "11:1502=2"} << false;
        // Two stretches are needed, 1023 and then 1500. The first is written and stays, the second
        // is refused, and after that the store command must not be sent: half of a change would
        // become permanent.
        QTest::newRow("refused stretch after one written")
            << "refuse-write=1500-1503" << QStringList{"write",
                                                       "--set",
                                                       "pumpRestTime=77",
                                                       "--set",
                                                       "modbusAddress=30",
                                                       "--eeprom",
                                                       "--address",
                                                       "10"}
            << 1 << QStringList{"10 ошибка " + refused + writtenNotStored}
            << QStringList{"10:1023=77", "10:1500=10"} << false;
        // Register 1400 takes the store command. Refusing it lets the setting itself through, so
        // the register holds 78 while the EEPROM remains as it was.
        QTest::newRow("refused store")
            << "refuse-write=1400"
            << QStringList{"write", "--set", "pumpRestTime=78", "--eeprom", "--address", "10"} << 1
            << QStringList{"10 ошибка " + refused + writtenNotStored} << QStringList{"10:1023=78"}
            << false;
        // The absent device comes first, so the write to 11 shows that the batch went on. 16448 is
        // 0x4040, the high word of 3.0, and the low word is 0.
        QTest::newRow("a batch goes on past an absent device")
            << "" << QStringList{"write", "ref.dat", "--eeprom", "--address", "17,11", "--yes"} << 1
            << QStringList{"17 ошибка " + Absent,
                           "11 успешно записаны регистры: main 1029-1030, настройки записаны в "
                           "EEPRom"}
            << QStringList{"11:1500=11", "11:1029=0", "11:1030=16448"} << false;
    }
    void writeWithFaults() {
        QFETCH(QString, fault);
        QFETCH(QStringList, arguments);
        // The data rows name ref.dat without a directory. The child inherits the current
        // directory, so this makes the name refer to the temporary one.
        QVERIFY(QDir::setCurrent(dir.path()));
        QCOMPARE(run("tcp", {"write", "--set", "pidP=3", "--address", "10"}).status, 0);
        QCOMPARE(run("tcp", {"read", "-o", "ref.dat"}).status, 0);
        SimFaults faults;
        QString error;
        QVERIFY2(fault.isEmpty() || faults.apply(fault, &error), qPrintable(error));
        // The faults are set after the two preparing runs, which would otherwise be refused as
        // well. The EEPROM snapshot is taken here for the same reason: it must show the effect of
        // the tested run alone.
        device10().setFaults(faults);
        const auto eeprom = device10().eeprom();

        const Run r = run("tcp", arguments);
        QTEST(r.status, "status");
        QTEST(tableRows(r.out, 1), "rows");
        QFETCH(QStringList, registers);
        for (const QString &expected : registers) {
            // Takes "11:1500=10" apart into device 11 and register 1500, then builds the same text
            // with the value found. A failed comparison thus shows device, register and both
            // values.
            const int address = expected.section(':', 0, 0).toInt();
            const int number = expected.section(':', 1).section('=', 0, 0).toInt();
            QCOMPARE(QStringLiteral("%1:%2=%3")
                         .arg(address)
                         .arg(number)
                         .arg(harness.sim->device(address)->reg(number)),
                     expected);
        }
        QTEST(device10().eeprom() != eeprom, "stored");
    }

    // Each device command goes out to its own register, and the report names
    // the command; after a reboot pidcfg says it waits, and the device is read
    // again once it answers.
    void deviceCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("err");
        // The four commands write 1 to consecutive registers. The frame addresses 0x0577 to 0x057A
        // are 1399 to 1402, that is registers 1400 to 1403.
        QTest::newRow("eeprom-store")
            << "eeprom-store"
            << "0A 06 05 77 00 01"
            << "Команда записи настроек в EEPRom успешно отправлена устройству" << QString();
        QTest::newRow("eeprom-load")
            << "eeprom-load"
            << "0A 06 05 78 00 01"
            << "Команда чтения настроек из EEPRom успешно отправлена устройству" << QString();
        QTest::newRow("factory-defaults")
            << "factory-defaults"
            << "0A 06 05 79 00 01"
            << "Команда сброса до заводских настроек успешно отправлена устройству" << QString();
        QTest::newRow("reboot") << "reboot"
                                << "0A 06 05 7A 00 01"
                                << "Команда на перезагрузку успешно отправлена устройству; "
                                   "устройство снова отвечает, адрес 10"
                                << "Адрес 10: ожидание ответа после перезагрузки (до 30 с)\n";
    }
    void deviceCommand() {
        QFETCH(QString, command);
        QFETCH(QString, frame);
        QFETCH(QString, report);
        QFETCH(QString, err);
        // All four commands are given --yes, since eeprom-load and factory-defaults refuse to run
        // without it even for one device.
        const Run r = run("tcp", {"command", command, "--verbose", "--address", "10", "--yes"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, err);
        QCOMPARE(tableRows(r.out, 1), QStringList{"10 успешно " + report});
        const QStringList writes = writeFrames(readLogFile(logFile()));
        // Exactly one frame that is not a read. For the reboot this also shows that pidcfg waits
        // by reading and does not send the command again.
        QCOMPARE(writes.size(), 1);
        QVERIFY2(writes.at(0).startsWith(frame), qPrintable(writes.at(0)));
    }

    // A device that restarts at once may not finish its answer: after the
    // reboot command that still means the command went out (and the device
    // is read again once back); after any other it is an error.
    void cutAnswer_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("row");
        // The answer never comes, but the device is seen answering again later, which is taken as
        // proof that the command arrived.
        QTest::newRow("reboot")
            << "reboot"
            << "reboot-answer=none" << 0
            << "10 успешно Команда на перезагрузку успешно отправлена устройству; устройство "
               "снова отвечает, адрес 10";
        // The same silence after a store command leaves it unknown whether the settings were
        // stored, so it is reported as an error with status 1.
        QTest::newRow("eeprom-store")
            << "eeprom-store"
            << "no-answer" << 1
            << "10 ошибка Не удалось прочесть данные из порта, прочитано только 0 из 5 байт";
    }
    void cutAnswer() {
        SKIP_WITHOUT_SIM_RTU();
        QFETCH(QString, command);
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, row);
        SimFaults faults;
        QString error;
        QVERIFY2(faults.apply(fault, &error), qPrintable(error));
        device10().setFaults(faults);
        const Run r = run("rtu", {"command", command, "--address", "10"});
        QCOMPARE(r.status, status);
        QCOMPARE(tableRows(r.out, 1), QStringList{row});
    }

    // A new address written and stored takes effect at the reboot: pidcfg
    // finds the device there and says so.
    void rebootFollowsTheStoredAddress() {
        SKIP_WITHOUT_SIM_RTU();
        // The store is essential: after a restart the device takes its address from the EEPROM, so
        // an address written to the working registers alone would be lost. Until then it still
        // answers at 10, where the next command is sent.
        Run r = run("rtu", {"write", "--set", "modbusAddress=30", "--eeprom", "--address", "10"});
        QCOMPARE(r.status, 0);
        r = run("rtu", {"command", "reboot", "--address", "10"});
        QCOMPARE(r.status, 0);
        QCOMPARE(tableRows(r.out, 1),
                 QStringList{"10 успешно Команда на перезагрузку успешно отправлена устройству; "
                             "устройство снова отвечает, адрес 30"});
        // A separate run, so the device must really answer at 30; the message of the reboot
        // command is not taken on trust.
        r = run("rtu", {"read", "--address", "30"});
        QCOMPARE(r.status, 0);
    }

    void silentDevice() {
        SKIP_WITHOUT_SIM_RTU();
        // Nobody is at address 17 on the serial line and there is no gateway to say so. The run
        // ends by time-out, with the reason on standard error and nothing on standard output.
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
        // Builds the row of a command line error: status 2 and a message after the program's name.
        // The two rows about files at the end do without it, because a file refused on reading has
        // another status and no such prefix.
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
        // The list mixes a single address with a range. Each address the range expands to must be
        // checked, since a request to 0 is a broadcast to every device on the line.
        bad("address 0 in a list", {"command", "reboot", "--address", "10,0-3"},
            "--address: значение 0 вне диапазона 1..247");
        bad("address not a number", {"read", "--address", "ten"}, "--address: не число: ten");
        bad("speed outside the list", {"read", "--speed", "14400"},
            "--speed: скорости 14400 нет в списке 9600, 19200, 38400, 57600, 115200");
        bad("scan range reversed", {"scan", "--from", "20", "--to", "10"},
            "--to: последний адрес 10 меньше первого 20");
        bad("check of several devices", {"check", "--address", "10,11"},
            "check: укажите один адрес");
        bad("report of several devices", {"report", "--address", "10,11", "-o", "r.html"},
            "report: укажите один адрес");
        bad("report without a file", {"report"}, "report: укажите файл отчета: -o ФАЙЛ.html");
        bad("report as text", {"report", "-o", "r.txt"},
            "report: файл отчета должен быть .html или .pdf: r.txt");
        bad("check as csv", {"check", "--format", "csv"},
            "--format: ожидается table или json: csv");
        bad("check of no read", {"check", "--count", "0"},
            "--count: значение 0 вне диапазона 1..1000000");
        bad("unknown code name", {"write", "--address", "10", "--set", "pidQ=1"},
            "--set: нет настройки pidQ");
        bad("value that does not parse", {"write", "--address", "10", "--set", "pidP=1e3"},
            "--set: неверное значение 1e3 для настройки pidP");
        bad("value outside the list", {"write", "--address", "10", "--set", "relay2Mode=Никогда"},
            "--set: неверное значение Никогда для настройки relay2Mode");
        bad("read-only setting", {"write", "--address", "10", "--set", "version=2"},
            "--set: настройка version только для чтения");
        bad("unknown device command", {"command", "explode"},
            "неизвестная команда устройства: explode");
        bad("several addresses without a folder", {"read", "--address", "10,11", "-o", "x.dat"},
            "read: для нескольких адресов укажите каталог: -o DIR/");
        bad("modbusAddress above 247", {"write", "--address", "10", "--set", "modbusAddress=248"},
            "--set modbusAddress: адрес Modbus 248 вне диапазона 1..247");
        // Cut to 16 bits, 70000 would become 4464. The message must name 70000, so the range is
        // checked on the number as it was typed.
        bad("modbusAddress a word wraps",
            {"write", "--address", "10", "--set", "modbusAddress=70000"},
            "--set modbusAddress: адрес Modbus 70000 вне диапазона 1..247");
        bad("modbusAddress -1", {"write", "--address", "10", "--set", "modbusAddress=-1"},
            "--set modbusAddress: адрес Modbus -1 вне диапазона 1..247");
        bad("one modbusAddress for several devices",
            {"write", "--address", "10,11", "--yes", "--set", "modbusAddress=12"},
            "--set modbusAddress: один адрес Modbus нельзя задать нескольким устройствам");
        bad("with-modbus for several devices",
            {"write", "x.dat", "--address", "10,11", "--yes", "--with-modbus"},
            "--with-modbus: настройки подключения по Modbus одного устройства нельзя записать "
            "нескольким устройствам");
        bad("write without an address", {"write", "--set", "pidP=1"},
            "write: укажите адрес устройства: --address");
        bad("command without an address", {"command", "reboot"},
            "command: укажите адрес устройства: --address");
        bad("read --eeprom without --yes", {"read", "--eeprom"},
            "read --eeprom заменяет рабочие настройки устройства; подтвердите параметром --yes");
        bad("eeprom-load without --yes", {"command", "eeprom-load", "--address", "10"},
            "command eeprom-load заменяет рабочие настройки устройства; подтвердите параметром "
            "--yes");
        bad("factory-defaults without --yes", {"command", "factory-defaults", "--address", "10"},
            "command factory-defaults заменяет рабочие настройки устройства; подтвердите "
            "параметром --yes");
        bad("a write to several without --yes", {"write", "--set", "pidP=1", "--address", "10,11"},
            "write изменяет несколько устройств (2); подтвердите параметром --yes");
        // The range 10-12 counts as three devices, so the confirmation goes by the addresses it
        // expands to and not by the number of list items.
        bad("a command to several without --yes", {"command", "reboot", "--address", "10-12"},
            "command изменяет несколько устройств (3); подтвердите параметром --yes");
        QTest::newRow("file of another program")
            << QStringList{"write", "other.dat", "--address", "10"} << 1
            << "Файл испорчен или создан другой программой\n";
        // diff's 1 says "differs": a file it cannot read is 3.
        QTest::newRow("damaged file") << QStringList{"diff", "damaged.dat"} << 3
                                      << "Файл испорчен, ошибка проверки контрольной суммы\n";
    }
    void refusedBeforeAnyDevice() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QVERIFY(QDir::setCurrent(dir.path()));
        // The damaged file starts as a genuine one read from the simulator. This happens before
        // the listener is set up and does not concern it.
        QCOMPARE(run("tcp", {"read", "-o", "damaged.dat"}).status, 0);
        QFile damaged(path(QStringLiteral("damaged.dat")));
        // Opened for reading and writing so that the content is kept. One byte at offset 40 is
        // overwritten and the length stays the same, so the file still looks like one of pidcfg's
        // and fails on the checksum.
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
        // The command word must come first and the gateway options go right behind it. For "read
        // --address" the option then ends the line; with the gateway options last, "--tcp" would
        // stand where its value belongs.
        const Run r = pidcfg(arguments.mid(0, 1) + gatewayArguments + arguments.mid(1));
        QCOMPARE(r.status, status);
        QCOMPARE(r.err, message);
        QCOMPARE(r.out, QString());
        // Asked after pidcfg has ended, so no waiting is needed: a connection made during the run
        // would be pending in the listener and be found at once, even if pidcfg had closed it
        // again.
        QVERIFY(!gateway.waitForNewConnection(0));
    }

    void missingConnection() {
        // Calls pidcfg() directly, because run() would add the very connection options whose
        // absence is tested.
        const Run r = pidcfg({"read"});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err,
                 QStringLiteral("pidcfg: не указано подключение: --tcp, --rtu или --rtu-tcp\n"));
    }

    void help_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first");
        QTest::newRow("program") << QStringList{"--help"}
                                 << "Использование: pidcfg КОМАНДА [параметры]";
        // The version macro must be a string literal, since it is joined to the text before it at
        // compile time.
        QTest::newRow("version") << QStringList{"--version"} << "pidcfg " PIDCFG_VERSION;
        // One row for every command listed. A new command has to be added here for its help to be
        // tested.
        for (const char *command : {"scan", "read", "show", "diff", "write", "command", "watch",
                                    "check", "assign", "fleet", "report"})
            QTest::newRow(command) << QStringList{command, "--help"}
                                   << QStringLiteral("Использование: pidcfg %1").arg(command);
        // This command line lacks the address and the connection, either of which would be refused
        // with status 2. The request for help must be recognised before those checks.
        QTest::newRow("short form")
            << QStringList{"write", "--set", "pidP=1", "-h"} << "Использование: pidcfg write";
    }
    void help() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, first);
        const Run r = pidcfg(arguments);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(first), qPrintable(r.out));
    }
};

// Runs the tests with a QCoreApplication and no graphical platform, so no display is needed. The
// moc output included below is required because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestPidcfg)
#include "tst_pidcfg.moc"
