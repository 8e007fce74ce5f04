// The fleet run's rules without pidcfg: the manifest's checks, the journal
// read back after a cut, and rows on two simulated gateways at once, each
// with its own failure.

#include "sim/SimHarness.h"

#include "app/commissioning/FleetJournal.h"
#include "app/commissioning/FleetManifest.h"
#include "app/commissioning/FleetRun.h"
#include "app/session/DeviceAction.h"
#include "modbus/ModbusTcp.h"
#include "settings/SettingsFile.h"
#include "share/Exceptions.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Drives manifest reading, the journal and the fleet run through files written to a temporary
// directory and simulated Modbus TCP gateways. Manifest text becomes rows or a refusal naming a
// line. A run turns rows into outcomes, appends them to a journal as records, and keys drawn from
// those records tell a later run what to pass by. The cases share that directory and the settings
// files put there by initTestCase(), which therefore has to succeed first.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, just like an empty one, so a comparison with
// expected bytes fails in either case.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The directory lasts as long as the test object and is removed with it. Cases that write files
// there use names of their own, except that m.csv is rewritten by each call of refusal().
class TestAppFleet : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Reads a manifest with Body under the header; the refusal's text, or
    // empty when it was taken.
    QString refusal(const QByteArray &body, QList<TFleetRow> *rows = nullptr) {
        const QString manifest = path(QStringLiteral("m.csv"));
        writeFile(manifest, "line,address,file,set\n" + body);
        try {
            // The result goes to a local first, so the caller's list stays as it was when the
            // manifest is refused.
            const QList<TFleetRow> read = ReadFleetManifest(manifest);
            if (rows)
                *rows = read;
            return {};
        } catch (const Exception &e) {
            // The message begins with the manifest's path and a separator. Both are cut off, since
            // the temporary path differs from run to run, and trimming drops any blank left in
            // front of a text without a line number.
            return e.message().mid(manifest.size() + 1).trimmed(); // "N: ..."
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // A settings file of the defaults for the rows that name one, and
        // one of another program.
        TDeviceConfig config;
        LoadSettingsPatterns(config);
        // manifestRead() names this file in a row and expects it to be found beside the manifest.
        QVERIFY(SaveSettingsToFile(config, path(QStringLiteral("a.dat"))).Success);
        // The "unreadable file" row points here: the file exists and opens, so the refusal must
        // come from its content.
        writeFile(path(QStringLiteral("broken.dat")), QByteArray(142, 'x'));
    }

    // A damaged row is refused with its manifest line and nothing else is
    // taken; the same wire with another speed is still the same wire.
    void manifestRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The list of accepted forms ends several messages. It is used where the line as a whole
        // has the wrong shape; a recognised shape with one bad part gets a text about that part.
        const QString forms =
            "ожидается tcp:ХОСТ:ПОРТ, rtutcp:ХОСТ:ПОРТ или rtu:ПОРТ:СКОРОСТЬ:ЧЕТНОСТЬ:СТОПБИТЫ";
        QTest::newRow("tcp without a port")
            << QByteArray("tcp:10.0.0.5:502,10,,\ntcp:10.0.0.5,11,,\n")
            << "3: неверная линия «tcp:10.0.0.5»: " + forms;
        QTest::newRow("converter without a port")
            << QByteArray("rtutcp:10.0.0.5,10,,\n")
            << "2: неверная линия «rtutcp:10.0.0.5»: " + forms;
        QTest::newRow("same converter and address")
            << QByteArray("rtutcp:h:4001,10,,\ntcp:h:502,10,,\nRTUTCP:h:4001,10,,\n")
            << "4: адрес 10 на линии rtutcp:h:4001 уже указан в строке 2";
        QTest::newRow("unknown kind")
            << QByteArray("udp:h:1,10,,\n") << "2: неверная линия «udp:h:1»: " + forms;
        QTest::newRow("speed outside the list")
            << QByteArray("rtu:/dev/ttyUSB0:14400:even:1,10,,\n")
            << "2: неверная линия «rtu:/dev/ttyUSB0:14400:even:1»: скорости 14400 нет в списке "
               "9600, 19200, 38400, 57600, 115200";
        QTest::newRow("parity") << QByteArray("rtu:/dev/ttyUSB0:9600:mark:1,10,,\n")
                                << "2: неверная линия «rtu:/dev/ttyUSB0:9600:mark:1»: четность "
                                   "mark: ожидается none, odd или even";
        // What the connection would read otherwise than written.
        const QString ipv6 = "адрес IPv6 пишется в скобках: tcp:[::1]:502";
        // The explicit length of 36 is needed: built from the literal alone, the array would end
        // at the NUL and the row would be cut after ttyUSB0. The message shows the byte as the
        // visible text \x00.
        QTest::newRow("NUL in a port name")
            << QByteArray("rtu:/dev/ttyUSB0\0x:9600:even:1,10,,\n", 36)
            << "2: неверная линия «rtu:/dev/ttyUSB0\\x00x:9600:even:1»: недопустимый символ \\x00";
        // The last colon is taken as the one before the port, which leaves "::1" as the host, and
        // a host without brackets may hold no colon.
        QTest::newRow("IPv6 without brackets")
            << QByteArray("tcp:::1:502,10,,\n")
            << "2: неверная линия «tcp:::1:502»: лишнее двоеточие в «::1»; " + ipv6;
        QTest::newRow("closing bracket alone")
            << QByteArray("tcp:h]:502,10,,\n")
            << "2: неверная линия «tcp:h]:502»: скобка не на месте; " + ipv6;
        QTest::newRow("text after the bracket")
            << QByteArray("tcp:[::1]x:502,10,,\n")
            << "2: неверная линия «tcp:[::1]x:502»: после «]» ожидается :ПОРТ";
        QTest::newRow("bracketed without a port")
            << QByteArray("tcp:[::1],10,,\n") << "2: неверная линия «tcp:[::1]»: " + forms;
        QTest::newRow("space in the host")
            << QByteArray("tcp:10.0 .0.5:502,10,,\n")
            << "2: неверная линия «tcp:10.0 .0.5:502»: пробел в имени хоста";
        QTest::newRow("address 0")
            << QByteArray("tcp:h:502,0,,\n") << "2: адрес «0» вне диапазона 1..247";
        QTest::newRow("same gateway and address")
            << QByteArray("tcp:h:502,10,,\ntcp:h:503,10,,\ntcp:h:502,10,,pidP=1\n")
            << "4: адрес 10 на линии tcp:h:502 уже указан в строке 2";
        QTest::newRow("same port, other speed")
            << QByteArray("rtu:/dev/ttyUSB0:9600:even:1,12,,\nrtu:/dev/ttyUSB0:19200:none:1,12,,\n")
            << "3: адрес 12 на линии rtu:/dev/ttyUSB0 уже указан в строке 2";
        QTest::newRow("new address another row's")
            << QByteArray("tcp:h:502,10,,\ntcp:h:502,11,,modbusAddress=10\n")
            << "3: адрес Modbus 10 на линии tcp:h:502 уже у устройства строки 2";
        // The present addresses 11 and 12 differ, but both devices would end up at 30.
        QTest::newRow("two rows to one new address")
            << QByteArray("tcp:h:502,11,,modbusAddress=30\ntcp:h:502,12,,modbusAddress=30\n")
            << "3: адрес Modbus 30 на линии tcp:h:502 уже у устройства строки 2";
        QTest::newRow("unknown setting")
            << QByteArray("tcp:h:502,10,,pidQ=1\n") << "2: set: нет настройки pidQ";
        // The quotes keep the decimal comma inside the field and the semicolon parts the items.
        // pidP=0,5 is accepted, and the second item is the one refused.
        QTest::newRow("value refused") << QByteArray("tcp:h:502,10,,\"pidP=0,5;relay2Mode=7\"\n")
                                       << "2: set: неверное значение 7 для настройки relay2Mode";
        QTest::newRow("item without =")
            << QByteArray("tcp:h:502,10,,pidP\n") << "2: set: ожидается КОД=ЗНАЧЕНИЕ: pidP";
        QTest::newRow("unreadable file") << QByteArray("tcp:h:502,10,broken.dat,\n")
                                         << "2: файл broken.dat: Файл испорчен или создан "
                                            "другой программой";
        // The error is given at the line where the quote opens, not at the end of the file that
        // the open field runs on to.
        QTest::newRow("unclosed quote")
            << QByteArray("tcp:h:502,10,\"a.dat,\n") << "2: не закрыты кавычки";
        QTest::newRow("too many fields")
            << QByteArray("tcp:h:502,10,,,x\n") << "2: полей 5, а столбцов в заголовке 4";
        // A blank line is no row, so this body amounts to an empty list. There is no line to
        // blame, hence no number in the text.
        QTest::newRow("no rows") << QByteArray("\n") << "в списке нет ни одного устройства";
    }
    void manifestRefused() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // An accepted manifest gives an empty string, which matches none of the expected messages,
        // so a wrongly taken row fails here as well.
        QCOMPARE(refusal(body), message);
    }

    void manifestHeader_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown column") << QByteArray("line,address,speed\n")
                                        << "1: заголовок: столбец «speed»; ожидается "
                                           "line,address,file,set";
        QTest::newRow("no address column")
            << QByteArray("line,file\n") << "1: заголовок: нужны столбцы line и address";
    }
    void manifestHeader() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("h.csv"));
        // A row follows the header so that the list is not empty and the header is what gets
        // refused.
        writeFile(file, manifest + "tcp:h:502,10\n");
        try {
            ReadFleetManifest(file);
            QFAIL("taken");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), file + ":" + message);
        }
    }

    // What a spreadsheet writes: a byte order mark, CR LF, quoted fields,
    // columns in another order; a file relative to the manifest.
    void manifestRead() {
        const QString manifest = path(QStringLiteral("s.csv"));
        writeFile(manifest, "\xEF\xBB\xBFset,line,address,file\r\n"
                            "\"pidP=0,5; pumpRestTime=60\",TCP:[::1]:1502,10,\r\n"
                            "\r\n"
                            ",rtu:/dev/ttyUSB0:19200:N:2,11,\"a.dat\"\r\n"
                            ",rtutcp:conv.local:4001,10,\r\n");
        // These settings have no column in the manifest, so rows can get them only from the base
        // connection passed in.
        TConnectionChoice base;
        base.ConverterTimeout = 900;
        base.Echo = true;
        base.PauseMs = 20;
        const QList<TFleetRow> rows = ReadFleetManifest(manifest, base);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].ManifestLine, 2);
        // The line is kept in one normal form: TCP becomes tcp here, and N becomes none in the
        // second row. The brackets belong to that form but not to the host name handed to the
        // connection.
        QCOMPARE(rows[0].Line, QStringLiteral("tcp:[::1]:1502"));
        QCOMPARE(rows[0].Connection.TcpHost, QStringLiteral("::1"));
        QCOMPARE(rows[0].Address(), 10);
        // The value stays the text that was written, decimal comma included, while the blank after
        // the semicolon is dropped.
        QCOMPARE(rows[0].Sets, (TSettingSets{{"pidP", "0,5"}, {"pumpRestTime", "60"}}));
        QCOMPARE(rows[1].ManifestLine, 4);
        QCOMPARE(rows[1].Line, QStringLiteral("rtu:/dev/ttyUSB0:19200:none:2"));
        // The wire leaves out speed, parity and stop bits, because one port is one wire whatever
        // its settings. This is what lets two rows with different speeds clash.
        QCOMPARE(rows[1].Wire, QStringLiteral("rtu:/dev/ttyUSB0"));
        QCOMPARE(rows[1].Connection.Device, (TDeviceConnSettings{11, 19200, 0, 2}));
        QVERIFY(rows[1].Sets.isEmpty());
        // Both forms are kept: the name as written in the manifest, and the path resolved against
        // the manifest's directory.
        QCOMPARE(rows[1].FileText, QStringLiteral("a.dat"));
        QCOMPARE(rows[1].File, path(QStringLiteral("a.dat")));
        // A converter: the wire is the line; the command line's time-out,
        // echo and pause stay.
        QCOMPARE(rows[2].Line, QStringLiteral("rtutcp:conv.local:4001"));
        QCOMPARE(rows[2].Wire, rows[2].Line);
        TConnectionChoice converter = base;
        converter.Protocol = TProtocol::RtuOverTcp;
        converter.TcpHost = QStringLiteral("conv.local");
        converter.TcpPort = 4001;
        converter.Device.Address = 10;
        // Comparing the whole choice shows that nothing but the protocol, host, port and address
        // departs from the base.
        QCOMPARE(rows[2].Connection, converter);
    }

    // A run killed while writing a line leaves it cut short: reading takes
    // the complete lines, opening for more cuts the tail off first.
    void journalAfterACut() {
        const QString file = path(QStringLiteral("j.jsonl"));
        writeFile(file, "{\"address\":10}\n{\"address\":11}\n{\"addr");
        QCOMPARE(TFleetJournal::Read(file).size(), 2);
        {
            // The scope ends the journal before the file is read back.
            TFleetJournal journal;
            journal.Open(file);
            // Opening has to drop the unfinished {"addr before anything is appended. Otherwise the
            // new record would be joined to it and make one unreadable line.
            QCOMPARE(journal.Append(QJsonObject{{"address", 12}}), QString());
        }
        QCOMPARE(readFile(file),
                 QByteArray("{\"address\":10}\n{\"address\":11}\n{\"address\":12}\n"));
        // A journal that does not exist yet reads as no records rather than as an error, as on a
        // first run.
        QCOMPARE(TFleetJournal::Read(path(QStringLiteral("none.jsonl"))).size(), 0);
    }

    // A row counts as finished by its last record, and only when it was
    // done and verified; another file or set makes another row.
    void finishedRows() {
        TFleetRow row;
        row.Line = QStringLiteral("tcp:h:502");
        row.Connection.Device.Address = 10;
        row.SetText = QStringLiteral("pidP=1");
        TFleetOutcome done;
        done.Result = TFleetResult::Done;
        done.Verified = true;
        // Left at its defaults, an outcome does not count as finished.
        TFleetOutcome failed;
        const QJsonObject doneRecord = FleetRecord(row, done);
        QVERIFY(FinishedRowKeys({doneRecord}).contains(FleetRowKey(row)));
        // The same two records in both orders: a failure after a success takes the row off the
        // finished ones, and a success after a failure puts it back.
        QVERIFY(
            !FinishedRowKeys({doneRecord, FleetRecord(row, failed)}).contains(FleetRowKey(row)));
        QVERIFY(FinishedRowKeys({FleetRecord(row, failed), doneRecord}).contains(FleetRowKey(row)));
        TFleetRow other = row;
        other.SetText = QStringLiteral("pidP=2");
        QVERIFY(!FinishedRowKeys({doneRecord}).contains(FleetRowKey(other)));
    }

    // An exchange's outcome carries the failure of its own thread, even when
    // another line's exchange records one before the handler runs.
    void exchangeReportsItsOwnFailure() {
        SimHarness sim;
        QVERIFY(sim.start({{10, 9600, 2, 1}}));
        TDeviceConfig config;
        LoadSettingsPatterns(config);
        TExchangeOutcome outcome;
        // The thread gets the address of config and the handler refers to outcome, so both have to
        // outlive the exchange. Unit 17 is not simulated, and the gateway answers for it with an
        // exception instead of staying silent.
        auto *thread = StartThread<TReadConfigThread>(
            std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), sim.sim->tcpPort(), 2),
            TDeviceConnSettings{17, 9600, 2, 1}, &config, 200, false, [&](QObject *Thread) {
                outcome = TakeOutcome(TDeviceAction::Read,
                                      *qobject_cast<TDeviceExchangeThread *>(Thread));
            });
        // wait() blocks without running the event loop, which is what holds the handler back until
        // the other error has been recorded.
        QVERIFY(thread->wait(30000));
        // Its handler is still queued: another line fails in the meantime.
        SetModbusError(TModbusError::meTcp, QStringLiteral("ETcpReadTimeout: другая линия"), false);
        // Waiting here does process events, so the handler runs now, after the foreign error. Had
        // the outcome been taken from the latest error recorded, it would show meTcp below.
        QVERIFY(QTest::qWaitFor([&] { return !outcome.ErrorText.isEmpty(); }, 10000));
        QCOMPARE(outcome.Error, TModbusError::meReadException);
        QVERIFY2(outcome.ErrorText.endsWith("Устройство не отвечает, возможно его нет в сети"),
                 qPrintable(outcome.ErrorText));
    }

    // Two gateways at once: each row's outcome is its own, the failure of
    // one line never shows on the other; the journal gets every row.
    void linesAtOnceKeepTheirOwnOutcomes() {
        SimHarness a;
        SimHarness b;
        QVERIFY(a.start({{10, 9600, 2, 1}, {11, 9600, 2, 1}}));
        QVERIFY(b.start({{10, 9600, 2, 1}}));
        QTcpServer closed; // a port nobody serves once it is closed
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The number must be read before close(), as a server that is not listening reports port
        // 0.
        const quint16 nobody = closed.serverPort();
        closed.close();
        const QString manifest = path(QStringLiteral("two.csv"));
        writeFile(manifest, QStringLiteral("line,address,file,set\n"
                                           "tcp:127.0.0.1:%1,10,,pidP=1.5\n"
                                           "tcp:127.0.0.1:%2,17,,pidP=2\n"
                                           "tcp:127.0.0.1:%1,11,,pumpRestTime=61\n"
                                           "tcp:127.0.0.1:%3,10,,pidP=2\n"
                                           "tcp:127.0.0.1:%2,10,,pidP=3\n")
                                .arg(a.sim->tcpPort())
                                .arg(b.sim->tcpPort())
                                .arg(nobody)
                                .toUtf8());
        TConnectionChoice base;
        base.TcpTimeout = 2;
        const QList<TFleetRow> rows = ReadFleetManifest(manifest, base);
        const QString journalFile = path(QStringLiteral("two.jsonl"));
        TFleetJournal journal;
        journal.Open(journalFile);
        TFleetRun run;
        run.Options.EEProm = true;
        run.Journal = &journal;
        QMap<int, QString> reported; // by manifest line
        // Rows on different lines may finish in any order, so reports are kept by manifest line.
        // The message is cut at its first comma, leaving the part the checks below compare.
        run.RowDone = [&](const TFleetRow &Row, const TFleetOutcome &Outcome) {
            reported.insert(Row.ManifestLine, FleetResultKey(Outcome.Result) + " " +
                                                  Outcome.Message.section(QLatin1Char(','), 0, 0));
        };
        const TFleetSummary summary = RunFleet(rows, run);
        QCOMPARE(summary.Done, 3);
        QCOMPARE(summary.Failed, 2);
        QCOMPARE(summary.NotRun, 0);
        QCOMPARE(reported.value(2), "done записаны регистры: main 1029-1030");
        QCOMPARE(reported.value(3), "error Запрос данных не выполнен");
        QCOMPARE(reported.value(4), "done записаны регистры: main 1023");
        // Only the start is compared, as the rest depends on how the connection failed.
        QVERIFY2(reported.value(5).startsWith("error ETcp"), qPrintable(reported.value(5)));
        QCOMPARE(reported.value(6), "done записаны регистры: main 1029-1030");
        // Looks into the simulated device itself, so that the write is confirmed by more than the
        // run's own report.
        QCOMPARE(a.sim->device(11)->reg(1023), quint16(61));
        // The journal is still open here, so appended records must be readable in the file without
        // closing it first.
        const QList<QJsonObject> records = TFleetJournal::Read(journalFile);
        QCOMPARE(records.size(), 5);
        QCOMPARE(FinishedRowKeys(records).size(), 3);

        // Resumed, one line at a time: the finished rows are passed by, the
        // others tried again, every line in its turn.
        run.Finished = FinishedRowKeys(records);
        run.Options.Jobs = 1;
        reported.clear();
        const TFleetSummary again = RunFleet(rows, run);
        QCOMPARE(again.Skipped, 3);
        QCOMPARE(again.Failed, 2);
        // Five records from the first run and two from the rows tried again: a skipped row adds
        // none.
        QCOMPARE(TFleetJournal::Read(journalFile).size(), 7);
    }
};

// No window system is needed, but the application object is: the queued handlers and the waits
// above rely on its event delivery.
QTEST_GUILESS_MAIN(TestAppFleet)
#include "tst_app_fleet.moc"
