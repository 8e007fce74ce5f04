// What a scan says beyond the devices it found, against devicesim and against
// gateways that refuse or never answer: the tallies per line setting, the
// address that looks like two devices, the reason when nothing was found,
// and the early question when the line cannot be used.

#include "sim/SimHarness.h"
#include "tests/support/SimRtu.h"

#include "app/scan/ScanSummary.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuOverTcp.h"
#include "modbus/ModbusTcp.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

namespace {

// Records the link troubles a scan reports and answers them with answerTrouble. Every other
// message gets Continue, so the receiver can end a scan only through a link trouble.
class Receiver : public TScanProgressReceiver {
public:
    QList<int> troubles; // the LinkTrouble messages, by their value
    // A test that wants the scan to go on sets this after init(), which puts Stop back before each
    // row.
    TScanAnswer answerTrouble = TScanAnswer::Stop;

    TScanAnswer ScanMessage(TScanMessage Message, int Value) override {
        if (Message != TScanMessage::LinkTrouble)
            return TScanAnswer::Continue;
        troubles << Value;
        return answerTrouble;
    }
};

// One end of a scan range, not the whole of it: Scan() takes two of these, the first and the last
// setting. Parity is a code: 0 is none, 1 odd, 2 even, in the order the summary names them.
TDeviceConnSettings Range(int address, int speed, int parity, int stopBits) {
    return {address, speed, parity, stopBits};
}

// Left open on purpose: a row adds the line settings under which address 10 came back garbled, and
// the closing bracket.
const QString Twin = QStringLiteral("Адрес 10: возможно, несколько устройств с одним адресом "
                                    "(искажённые ответы при ");

} // namespace

// The harness and the receiver are shared by every row. A row starts its own simulator through
// StartSim(), then runs Scan(), which leaves the number of probes in a member and hands back the
// finished thread for its tallies.
class TestAppScan : public QObject {
    Q_OBJECT

    SimHarness harness;
    // The scan thread gets a pointer to this, so it has to outlive the scan; as a member it does.
    Receiver receiver;
    int probes = 0;

    // Runs one scan and returns its thread object, since the results (Found, Tallies, StoppedFor)
    // are read from there. qWaitFor keeps the event loop turning while it watches the flag that
    // the end callback sets.
    std::unique_ptr<TSegmentScanThread> Scan(std::unique_ptr<TModbusInterface> modbus,
                                             const TDeviceConnSettings &start,
                                             const TDeviceConnSettings &stop) {
        bool ended = false;
        std::unique_ptr<TSegmentScanThread> scan(StartThread<TSegmentScanThread>(
            std::move(modbus), start, stop, 100, [&](QObject *) { ended = true; }, &receiver));
        if (!QTest::qWaitFor([&] { return ended; }, 120000))
            qWarning("the scan did not end");
        // A member that outlives the row, so it is counted from nought. The sum runs over all line
        // settings: three settings with four addresses each give 12.
        probes = 0;
        for (const TScanLineTally &tally : scan->Tallies)
            probes += tally.Probed;
        return scan;
    }
    // Without a path this is the simulator's own line, so StartSim() must have run first. The row
    // for a port that does not exist passes a path instead.
    std::unique_ptr<TModbusInterface> Rtu(const QString &path = {}) {
        return std::make_unique<TModbusRTU>(path.isEmpty() ? harness.sim->rtuPath() : path);
    }
    // The last argument is the time-out of 1 s that the check on elapsed time in
    // lineThatCannotBeUsedEndsEarly() counts on.
    std::unique_ptr<TModbusInterface> Tcp(quint16 port) {
        return std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), port, 1);
    }
    std::unique_ptr<TModbusInterface> Converter(quint16 port) {
        return std::make_unique<TModbusRtuOverTcp>(
            TRtuOverTcpOptions{QStringLiteral("127.0.0.1"), port, 100});
    }
    // Devices 10 and 11 at 9600 baud, even parity, one stop bit; Faults
    // apply to both.
    bool StartSim(const QStringList &faults, bool absentSilent = false) {
        SimOptions options;
        // No fixed port is asked for; the tests take the real ones from tcpPort() and rtuTcpPort()
        // once the simulator runs.
        options.tcpPort = 0;
        options.rtuTcpPort = 0;
        options.rtu = SimRtuLine::available();
        // Decides what an absent address does behind the TCP gateway: by default the gateway
        // answers with exception 11, with this set it says nothing.
        options.absentSilent = absentSilent;
        options.devices = {{{10, 9600, 2, 1}, 0x0102}, {{11, 9600, 2, 1}, 0x0102}};
        // A fault is "address:what". "10:exception=4" splits into 10 and "exception=4", and the
        // second piece is applied to the faults of address 10.
        for (const QString &fault : faults) {
            const QStringList pieces = fault.split(QLatin1Char(':'));
            QString error;
            // A fault the simulator does not accept makes StartSim() return false, so the row
            // fails at its QVERIFY instead of scanning a line without the fault it is about.
            if (!options.faults[pieces[0].toInt()].apply(pieces[1], &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
        }
        return harness.start(options);
    }

private slots:
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        // The Modbus error lives outside this object, so what one row leaves behind would still be
        // there in the next.
        ClearModbusError();
        receiver.troubles.clear();
        receiver.answerTrouble = TScanAnswer::Stop;
    }

    void twoDevicesOnOneAddress_data();
    void twoDevicesOnOneAddress();
    void reasonWhenNothingFound_data();
    void reasonWhenNothingFound();
    void lineThatCannotBeUsedEndsEarly_data();
    void lineThatCannotBeUsedEndsEarly();
};

// "found" counts a device once for each line setting it answered under, not once per address.
void TestAppScan::twoDevicesOnOneAddress_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("suspects");
    QTest::addColumn<QString>("reason");

    // A pseudo-terminal carries no parity: both answer under all three.
    const QString everyParity = Twin + "9600, Без проверки, 1; 9600, Нечетный (ODD), 1; 9600, "
                                       "Четный (EVEN), 1)";
    // Address 11 answers under each of the three parities, which makes 3 found, while address 10
    // is garbled under all three and is named with each of them.
    QTest::newRow("beside a device that answers")
        << QStringList{"10:twin"} << 3 << everyParity << QString();
    // Only address 10 gives any sign of life, and that garbled. One garbled address among silent
    // ones still points at the address, so both the suspect and the reason are expected.
    QTest::newRow("alone on the line") << QStringList{"10:twin", "11:no-answer"} << 0 << everyParity
                                       << "Искажённые ответы приходят только с отдельных адресов";
    // With 10 and 11 both garbled and nobody answering cleanly, the fault is put down to the line
    // and no address is suspected.
    QTest::newRow("every answer garbled: the line, not the address")
        << QStringList{"10:twin", "11:bad-crc"} << 0 << QString()
        << "Ответы искажены (ошибка CRC или неполный ответ) при всех настройках линии";
}

void TestAppScan::twoDevicesOnOneAddress() {
    SKIP_WITHOUT_SIM_RTU();
    QFETCH(QStringList, faults);
    QFETCH(int, found);
    QFETCH(QString, suspects);
    QFETCH(QString, reason);
    QVERIFY(StartSim(faults));
    // Speed and stop bits are the same at both ends, so only parity varies: three line settings,
    // each over the four addresses 9 to 12.
    auto scan = Scan(Rtu(), Range(9, 9600, 0, 1), Range(12, 9600, 2, 1));
    QCOMPARE(scan->Found.size(), found);
    QCOMPARE(scan->Tallies.size(), 3);
    for (const TScanLineTally &tally : scan->Tallies) {
        QCOMPARE(tally.Probed, 4);
        QCOMPARE(tally.Garbled.first(), 10);
        // Each probe lands in exactly one tally. In the first row, 9 and 12 are silent, 11 answers
        // and 10 is garbled: 2 + 1 + 1 = 4.
        QCOMPARE(tally.Silent + tally.Answered.size() + tally.Garbled.size(), 4);
    }
    const TScanSummary summary = SummarizeScan(*scan);
    QCOMPARE(summary.Suspects.join('\n'), suspects);
    QVERIFY2(summary.Reason.startsWith(reason), qPrintable(summary.Reason));
    QCOMPARE(summary.Rows.size(), 3);
}

void TestAppScan::reasonWhenNothingFound_data() {
    QTest::addColumn<QString>("transport"); // rtu, tcp, converter, missing port
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<TDeviceConnSettings>("start");
    QTest::addColumn<TDeviceConnSettings>("stop");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("row"); // of the first line setting in the summary
    QTest::addColumn<QString>("quietNote");

    // Two speeds by three parities make the six settings in the note. Settings where nobody
    // answered get no row in the summary, only this count.
    QTest::newRow("RTU, nothing answers")
        << "rtu" << QStringList{} << Range(1, 19200, 0, 1) << Range(5, 38400, 2, 1)
        << "Ни один адрес не ответил ни при одной настройке линии" << QStringList{}
        << "Ни при одной настройке линии (6) не ответил ни один адрес";
    // The cells after the line setting: 4 probed, 2 silent (9 and 12), 2 garbled (10 and 11). The
    // silent setting at 19200 is the one the note counts.
    QTest::newRow("RTU, garbled at one speed of two")
        << "rtu" << QStringList{"10:bad-crc", "11:bad-crc"} << Range(9, 9600, 2, 1)
        << Range(12, 19200, 2, 1)
        << "Ответы искажены (ошибка CRC или неполный ответ) только при "
           "скорости 9600"
        << QStringList{"9600, Четный (EVEN), 1", "4", "0", "2", "2", "0", "0"}
        << "Остальные настройки линии (1): не ответил ни один адрес";
    // An exception from the gateway is an answer of a kind, so the three absent addresses stand
    // under exceptions and not under silence.
    QTest::newRow("TCP, the gateway hears no device")
        << "tcp" << QStringList{} << Range(20, 9600, 0, 1) << Range(22, 9600, 0, 1)
        << "Шлюз отвечает, но устройства за ним не ответили (исключение 11)"
        << QStringList{"3", "0", "0", "0", "3 (код 11: за шлюзом по адресу никто не ответил)", "0"}
        << QString();
    // Each code is said in words: the gateway's for the absent addresses,
    // the device's own for the one that refuses.
    QTest::newRow("TCP, a device refuses among absent ones")
        << "tcp" << QStringList{"10:exception=4"} << Range(8, 9600, 0, 1) << Range(10, 9600, 0, 1)
        << "На запросы пришли исключения (коды 11, 4)"
        << QStringList{"3",
                       "0",
                       "0",
                       "0",
                       "3 (код 11: за шлюзом по адресу никто не ответил; код 4: Ошибка при "
                       "выполнении запроса)",
                       "0"}
        << QString();
    // Through a converter the line is not ours: one row, no line settings.
    QTest::newRow("converter, nothing answers")
        << "converter" << QStringList{} << Range(1, 9600, 0, 1) << Range(4, 9600, 0, 1)
        << "Ни один адрес не ответил: проверьте скорость, четность и стоп-биты в настройках "
           "преобразователя"
        << QStringList{"4", "0", "4", "0", "0", "0"} << QString();
    QTest::newRow("converter, every answer garbled")
        << "converter" << QStringList{"10:bad-crc", "11:bad-crc"} << Range(9, 9600, 0, 1)
        << Range(12, 9600, 0, 1)
        << "Ответы искажены (ошибка CRC или неполный ответ): скорее всего, скорость или "
           "четность в настройках преобразователя"
        << QStringList{"4", "0", "2", "2", "0", "0"} << QString();
    // The range is the widest here, yet the reason is the port itself, and the user is not asked
    // about it.
    QTest::newRow("RTU, no such port")
        << "missing port" << QStringList{} << Range(1, 9600, 0, 1) << Range(247, 115200, 2, 2)
        << "Порт не удалось открыть или настроить (Не удалось открыть порт." << QStringList{}
        << QString();
}

void TestAppScan::reasonWhenNothingFound() {
    QFETCH(QString, transport);
    QFETCH(QStringList, faults);
    QFETCH(TDeviceConnSettings, start);
    QFETCH(TDeviceConnSettings, stop);
    QFETCH(QString, reason);
    QFETCH(QStringList, row);
    QFETCH(QString, quietNote);
    QVERIFY(StartSim(faults));
    // Any transport not named here falls through to the port that does not exist.
    auto scan = Scan(transport == "tcp"         ? Tcp(harness.sim->tcpPort())
                     : transport == "converter" ? Converter(harness.sim->rtuTcpPort())
                     : transport == "rtu"       ? Rtu()
                                                : Rtu("/dev/no-such-port"),
                     start, stop);
    QVERIFY(scan->Found.isEmpty());
    const TScanSummary summary = SummarizeScan(*scan);
    QVERIFY2(summary.Reason.startsWith(reason), qPrintable(summary.Reason));
    QVERIFY(NothingFoundText(summary).startsWith("Устройства не найдены. " + reason));
    // value(0) gives an empty list when the summary has no rows, which is what the rows for a
    // silent line and an unusable port expect.
    QCOMPARE(summary.Rows.value(0), row);
    QCOMPARE(summary.QuietNote, quietNote);
    // The seventh column is the line setting. Behind a gateway or a converter the scan does not
    // set the line, so there is none.
    QCOMPARE(summary.Headers.size(), transport == "tcp" || transport == "converter" ? 6 : 7);
    QVERIFY(receiver.troubles.isEmpty());
}

void TestAppScan::lineThatCannotBeUsedEndsEarly_data() {
    QTest::addColumn<QString>("gateway");    // closed, silent, sim
    QTest::addColumn<TScanAnswer>("answer"); // to the question
    QTest::addColumn<QList<int>>("troubles");
    QTest::addColumn<int>("probed");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("reason");

    const int refused = int(TScanLinkTrouble::ConnectionFailed);
    const int silent = int(TScanLinkTrouble::GatewaySilent);
    // The first refused connection raises the question, and Stop ends the scan after that single
    // probe.
    QTest::newRow("closed port, stop") << "closed" << TScanAnswer::Stop << QList<int>{refused} << 1
                                       << 0 << "Шлюз недоступен (ETcpConnectError: ";
    // Going on probes all 247 addresses, but the trouble is reported once and the reason stays the
    // same.
    QTest::newRow("closed port, go on: asked once")
        << "closed" << TScanAnswer::Continue << QList<int>{refused} << 247 << 0
        << "Шлюз недоступен (ETcpConnectError: ";
    // One silent address proves nothing; the question comes after five silent requests in a row,
    // hence 5 probed out of 247.
    QTest::newRow("gateway that never answers, stop")
        << "silent" << TScanAnswer::Stop << QList<int>{silent} << 5 << 0
        << "Шлюз принял соединение, но не ответил ни на один из 5 запросов подряд "
           "(ETcpReadTimeout: ";
    // Silent units after one that answered are no sign of a dead gateway.
    QTest::newRow("gateway silent for absent units only")
        << "sim" << TScanAnswer::Stop << QList<int>{} << 9 << 2 << QString();
}

void TestAppScan::lineThatCannotBeUsedEndsEarly() {
    QFETCH(QString, gateway);
    QFETCH(TScanAnswer, answer);
    QFETCH(QList<int>, troubles);
    QFETCH(int, probed);
    QFETCH(int, found);
    QFETCH(QString, reason);
    receiver.answerTrouble = answer;

    QTcpServer server; // takes connections (the system does) and never answers
    quint16 port = 0;
    TDeviceConnSettings first = Range(1, 9600, 0, 1);
    TDeviceConnSettings last = Range(247, 9600, 0, 1);
    if (gateway == "sim") {
        QVERIFY(StartSim({}, true));
        port = harness.sim->tcpPort();
        // Addresses 8 to 16 are nine probes. 10 and 11 answer, then 12 to 16 are silent: five in a
        // row, which would raise the question had nothing answered before.
        first.Address = 8;
        last.Address = 16;
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Read before the server may be closed, as a closed one reports port 0. Closing it then
        // leaves a port number that nobody listens on, so the connection is refused.
        port = server.serverPort();
        if (gateway == "closed")
            server.close();
    }
    // Started after the set-up, so that only the scan is timed. Five time-outs of 1 s stay well
    // under the limit of 15 s; one for each of 247 addresses would not.
    QElapsedTimer clock;
    clock.start();
    auto scan = Scan(Tcp(port), first, last);
    QCOMPARE(receiver.troubles, troubles);
    QCOMPARE(probes, probed);
    QCOMPARE(scan->Found.size(), found);
    // Only the beginning is compared, because the text of the socket error follows it.
    QCOMPARE(SummarizeScan(*scan).Reason.left(reason.size()), reason);
    // In the simulator row Stop stands ready but is never asked for, so the scan must report None.
    if (answer == TScanAnswer::Stop)
        QCOMPARE(scan->StoppedFor,
                 troubles.isEmpty() ? TScanLinkTrouble::None : TScanLinkTrouble(troubles.first()));
    // The time-out is 1 s: a few of them, not one per address.
    if (gateway != "sim")
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestAppScan)
#include "tst_app_scan.moc"
