// devicesim on the wire: a child process on a loopback port and a
// pseudo-terminal, driven by our own Modbus master and by mbpoll.

#include "sim/SimRegisterMap.h"
#include "sim/SimRequestLog.h"
#include "tests/support/DeviceSimProcess.h"

#include "modbus/ModBusInterface.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"
#include "sim/SimRegisterMap.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <csignal>
#include <memory>

namespace {

// Address, speed, parity and stop bits of a simulator started without a --device option. The
// parity 2 is even, as the mbpoll test uses it for device 10.
const TDeviceConnSettings Factory{10, 9600, 2, 1};
// The delays in the fault rows are chosen around this value: 50 ms lies within it, 400 ms beyond.
// Changing it means going through those rows again.
constexpr int RtuTimeoutMs = 200;

// The port is opened first and then given its line settings; when either fails the reason goes to
// the log and the caller gets null, which it must check before use.
std::unique_ptr<TModbusInterface> openRtu(const QString &path,
                                          const TDeviceConnSettings &line = Factory) {
    auto rtu = std::make_unique<TModbusRTU>(path);
    if (!rtu->DoOpenPort() || !rtu->DoSetupPort(line, RtuTimeoutMs)) {
        qWarning("%s", qPrintable(GetModbusErrorText()));
        return nullptr;
    }
    return rtu;
}

// Just builds the master, so unlike openRtu() it does not return null, and a connection problem
// shows at the first request. The time-out is in whole seconds here, in milliseconds for RTU.
std::unique_ptr<TModbusInterface> openTcp(quint16 port, int timeoutSeconds = 1) {
    return std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), port, timeoutSeconds);
}

// Runs mbpoll once; its stdout, or a failure naming its stderr.
struct Mbpoll {
    // Stays at -1 when mbpoll did not start or did not finish in time, so a check for 0 fails in
    // those cases as well.
    int exitCode = -1;
    QString out;
    QString err;
};

Mbpoll mbpoll(const QStringList &arguments) {
    QProcess p;
    p.start(QStringLiteral("mbpoll"), arguments);
    Mbpoll result;
    if (!p.waitForFinished(15000))
        return result;
    result.exitCode = p.exitCode();
    result.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(p.readAllStandardError());
    return result;
}

// "[1000]: 	258" lines of mbpoll's output, as register number -> text.
QMap<int, QString> mbpollValues(const QString &out) {
    QMap<int, QString> values;
    // The multiline option lets the caret match at each line, so headings and statistics around
    // the values are skipped. The second capture is the first word behind the colon and stays
    // text, because it may be an integer or a float.
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        values.insert(m.captured(1).toInt(), m.captured(2));
    }
    return values;
}

quint32 floatBits(float v) {
    return std::bit_cast<quint32>(v);
}

// devicesim with device 10 under `fault`, serving one transport, and our
// master on it (null when either did not start).
struct FaultySim {
    // The fault is tied to device 10, the one the tests address. Port 0 lets the simulator take a
    // free one, which tcpPort() then tells, so parallel runs do not collide.
    FaultySim(const QString &fault, bool overTcp, const QStringList &more = {})
        : sim(QStringList{QStringLiteral("--fault"), QStringLiteral("10:") + fault} + more +
              (overTcp ? QStringList{QStringLiteral("--tcp"), QStringLiteral("0")}
                       : QStringList{QStringLiteral("--rtu")})) {
        if (sim.error().isEmpty())
            master = overTcp ? openTcp(sim.tcpPort()) : openRtu(sim.rtuPath());
    }
    // The order of the two members matters: the simulator has to be up before the master is opened
    // on it, and on destruction the master goes first, while the other end still exists.
    DeviceSimProcess sim;
    std::unique_ptr<TModbusInterface> master;
};

} // namespace

// Each test starts its own devicesim process and talks to it in real time. Requests take wire
// addresses, one below the register number, so 999 is register 1000.
class TestSimWire : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and data row. The error the tests compare is kept outside the
    // master objects, so one left by an earlier row could otherwise be taken for a result of this
    // one.
    void init() { ClearModbusError(); }

    // The register map with its factory values, read through our master over
    // both transports of one simulator; a block written over TCP reads back
    // over RTU, because both serve the same devices.
    void registerMapReadsBackOverBothTransports() {
        DeviceSimProcess sim(
            {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--rtu")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        const SimRegisterMap map = SimRegisterMap::fromEmbeddedDescription();
        auto tcp = openTcp(sim.tcpPort());
        auto rtu = openRtu(sim.rtuPath());
        QVERIFY(rtu);
        for (const SimRegisterRange &range : map.ranges()) {
            if (range.block == QLatin1String("currentData"))
                continue; // live, checked below
            TRegisters viaTcp, viaRtu;
            const int count = int(range.factory.size());
            QVERIFY2(tcp->ReadRegisters(10, range.first - 1, count, viaTcp),
                     qPrintable(GetModbusErrorText()));
            QVERIFY2(rtu->ReadRegisters(10, range.first - 1, count, viaRtu),
                     qPrintable(GetModbusErrorText()));
            // The map holds the description's defaults. Two registers depend on how the device was
            // configured, so the copy is corrected for them before it is compared.
            TRegisters expected = range.factory;
            if (range.first == 1000)
                expected[0] = 0x0102; // the version register
            if (range.first == 1500)
                expected[3] = 1; // one stop bit
            QCOMPARE(viaTcp, expected);
            QCOMPARE(viaRtu, expected);
        }
        TRegisters live;
        QVERIFY(rtu->ReadRegisters(10, 1099, 14, live));
        const float pressure = std::bit_cast<float>(quint32(live[0]) | (quint32(live[1]) << 16));
        // Right after the start the pump has not had time to leave the pressure band, so the
        // bounds can be tight.
        QVERIFY2(pressure >= 0.15f && pressure <= 0.25f, qPrintable(QString::number(pressure)));

        // 1.0 is 0x3F800000, sent as 0x0000 and 0x3F80; 100.0 is 0x42C80000, sent as 0x0000 and
        // 0x42C8. The four words fill registers 1025 to 1028.
        const quint32 one = floatBits(1.0f);
        const TRegisters block{quint16(one & 0xFFFF), quint16(one >> 16), 0, 0x42C8}; // 1.0, 100.0
        QVERIFY2(tcp->WriteRegisters(10, 1024, 4, block), qPrintable(GetModbusErrorText()));
        QVERIFY2(tcp->WriteRegister(10, 1022, 7), qPrintable(GetModbusErrorText()));
        TRegisters back;
        // Starts at register 1023 and covers six: the 7 written singly, the untouched lightMode
        // with its factory 1, and the block.
        QVERIFY(rtu->ReadRegisters(10, 1022, 6, back));
        QCOMPARE(back, (TRegisters{7, 1} + block));
        tcp->DoClosePort();
        rtu->DoClosePort();
        QVERIFY(sim.stop());
    }

    // mbpoll, an independent master, over TCP and over the pseudo-terminal.
    void mbpollReadsAndWrites() {
        if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
            QSKIP("mbpoll not installed (scripts/setup installs it)");
        // The fields after the second address are the speed, the parity, the stop bits and the
        // version. Two devices with different line settings share the one pseudo-terminal.
        DeviceSimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--rtu"),
                              QStringLiteral("--device"), QStringLiteral("10"),
                              QStringLiteral("--device"), QStringLiteral("20:19200:N:2:2.7")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        // The option -1 makes mbpoll poll once and exit; without it mbpoll would go on until the
        // time limit.
        const QStringList tcp{QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"),
                              QString::number(sim.tcpPort()), QStringLiteral("-1")};
        // mbpoll counts registers from 1 by default, so it takes 1007 where our master would take
        // 1006.
        Mbpoll r = mbpoll(
            tcp + QStringList{"-a", "10", "-r", "1007", "-c", "2", "-t", "4:float", "127.0.0.1"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(mbpollValues(r.out).value(1007), QStringLiteral("0.15"));

        r = mbpoll(tcp +
                   QStringList{"-a", "10", "-r", "1029", "-t", "4:float", "127.0.0.1", "2.5"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        TRegisters back;
        auto master = openTcp(sim.tcpPort());
        // Wire address 1028 is the register 1029 mbpoll has just written. Comparing the bits shows
        // that both masters agree on the word order.
        QVERIFY(master->ReadRegisters(10, 1028, 2, back));
        QCOMPARE(quint32(back[0]) | (quint32(back[1]) << 16), floatBits(2.5f));

        r = mbpoll(tcp + QStringList{"-a", "20", "-r", "1000", "127.0.0.1"});
        // Version 2.7 has 2 in the high byte and 7 in the low one, which mbpoll prints as 519.
        QCOMPARE(mbpollValues(r.out).value(1000), QString::number(0x0207));
        r = mbpoll(tcp + QStringList{"-a", "10", "-r", "1000", "127.0.0.1", "5"});
        QVERIFY(r.exitCode != 0); // read-only

        const QStringList rtu{QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-1"),
                              QStringLiteral("-o"), QStringLiteral("0.3")};
        r = mbpoll(rtu + QStringList{"-b", "19200", "-P", "none", "-s", "2", "-a", "20", "-r",
                                     "1500", "-c", "4", sim.rtuPath()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QMap<int, QString> line = mbpollValues(r.out);
        // QMap gives its values in key order, so these are registers 1500 to 1503: address 20,
        // speed index 1 for 19200, no parity, two stop bits.
        QCOMPARE(line.values(), (QList<QString>{"20", "1", "0", "2"}));
        r = mbpoll(rtu + QStringList{"-b", "9600", "-P", "even", "-a", "10", "-r", "1003",
                                     sim.rtuPath(), "1"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Written over the pseudo-terminal and read over TCP, which shows once more that both
        // transports reach the same device.
        QVERIFY(master->ReadRegisters(10, 1002, 1, back));
        QCOMPARE(back, TRegisters{1});
        // Device 20 listens at 19200 with two stop bits: at 9600 it is silent.
        r = mbpoll(rtu + QStringList{"-b", "9600", "-P", "none", "-s", "2", "-a", "20", "-r",
                                     "1000", sim.rtuPath()});
        QVERIFY(r.exitCode != 0);
        master->DoClosePort();
    }

    // A device answers only when the master's speed and stop bits are its own.
    void lineSettingsMustMatch_data() {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("error");
        // The error column is the master's own code: 9 is its time-out over RTU, 0 is success.
        QTest::newRow("device 10 at its settings") << 9600 << 1 << 10 << 0;
        QTest::newRow("device 10 at 19200") << 19200 << 1 << 10 << 9;
        QTest::newRow("device 10 with 2 stop bits") << 9600 << 2 << 10 << 9;
        QTest::newRow("device 30 at its settings") << 115200 << 2 << 30 << 0;
        QTest::newRow("device 30 at 9600") << 9600 << 1 << 30 << 9;
    }
    void lineSettingsMustMatch() {
        QFETCH(int, speed);
        QFETCH(int, stopBits);
        QFETCH(int, address);
        QFETCH(int, error);
        DeviceSimProcess sim({QStringLiteral("--rtu"), QStringLiteral("--device"),
                              QStringLiteral("10"), QStringLiteral("--device"),
                              QStringLiteral("30:115200:O:2")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        // The parity is 2 in each row, even for device 30, which is configured with O and still
        // has to answer. So the simulator does not compare the parity.
        auto rtu = openRtu(sim.rtuPath(), {address, speed, 2, stopBits});
        QVERIFY(rtu);
        TRegisters version;
        QCOMPARE(rtu->ReadRegisters(address, 999, 1, version), error == 0);
        QCOMPARE(int(GetModbusErrorCode()), error);
        rtu->DoClosePort();
    }

    // Each fault shows as the error our master reports for it.
    void faultsGiveTheMastersErrors_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("overTcp");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("error");
        // The codes as this table uses them: 9 is no answer over RTU and 20 over TCP, 10 a wrong
        // checksum, 11 an answer from another address, 14 an exception to a read and 15 to a
        // write.
        QTest::newRow("rtu no-answer") << "no-answer" << false << false << 9;
        QTest::newRow("rtu delay past the time-out") << "delay=400" << false << false << 9;
        QTest::newRow("rtu delay within") << "delay=50" << false << false << 0;
        QTest::newRow("rtu bad-crc") << "bad-crc" << false << false << 10;
        // The RTU read ends with the answer: what follows it is not taken.
        QTest::newRow("rtu garbage") << "garbage" << false << false << 0;
        QTest::newRow("rtu wrong-address") << "wrong-address" << false << true << 11;
        QTest::newRow("rtu exception on read") << "exception=4" << false << false << 14;
        QTest::newRow("rtu exception on write") << "exception=4" << false << true << 15;
        // The RTU answer to a read of three registers has 11 bytes, so six pieces with five gaps
        // of 30 ms: about 150 ms, still inside the 200 ms.
        QTest::newRow("rtu chunks within the time-out") << "chunks=2/30" << false << false << 0;
        QTest::newRow("rtu late duplicate") << "duplicate=40" << false << false << 0;
        QTest::newRow("rtu delay with jitter") << "delay=40±30" << false << false << 0;
        // On the shared line the two answers overlap and mix their bits, so what arrives fails the
        // checksum. TCP has no such line, and the same fault there leaves the request untouched.
        QTest::newRow("rtu twin") << "twin" << false << false << 10;
        QTest::newRow("rtu twin on write") << "twin" << false << true << 10;
        // The write goes to registers 1023 and 1024, so the refused one is hit by the second value
        // of the block.
        QTest::newRow("rtu refused write") << "refuse-write=1024" << false << true << 15;
        QTest::newRow("rtu read under refused writes")
            << "refuse-write=1000" << false << false << 0;
        QTest::newRow("rtu past the first answers") << "answer-first=0" << false << false << 9;
        QTest::newRow("tcp no-answer") << "no-answer" << true << false << 20;
        QTest::newRow("tcp twin, no line to share") << "twin" << true << false << 0;
        QTest::newRow("tcp refused write") << "refuse-write=1023-1030:2" << true << true << 15;
        QTest::newRow("tcp past the first answers") << "answer-first=0" << true << false << 20;
        QTest::newRow("tcp wrong-address") << "wrong-address" << true << false << 11;
        QTest::newRow("tcp exception on read") << "exception=2" << true << false << 14;
        QTest::newRow("tcp exception on write") << "exception=6" << true << true << 15;
        QTest::newRow("tcp stale answer first") << "duplicate" << true << false << 0;
        QTest::newRow("tcp chunks") << "chunks=3/30" << true << true << 0;
    }
    void faultsGiveTheMastersErrors() {
        QFETCH(QString, fault);
        QFETCH(bool, overTcp);
        QFETCH(bool, write);
        QFETCH(int, error);
        FaultySim faulty(fault, overTcp);
        QVERIFY2(faulty.master, qPrintable(faulty.sim.error()));
        auto &master = faulty.master;
        TRegisters values;
        // The write takes registers 1023 and 1024, the read 1000 to 1002. Rows that name a
        // register range are chosen against these two requests.
        const bool ok = write ? master->WriteRegisters(10, 1022, 2, {3, 1})
                              : master->ReadRegisters(10, 999, 3, values);
        QCOMPARE(int(GetModbusErrorCode()), error);
        QCOMPARE(ok, error == 0);
        if (ok && !write)
            QCOMPARE(values, (TRegisters{0x0102, 0, 0}));
        master->DoClosePort();
    }

    void absentUnitOverTcp_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("error");
        // 14 is the master's code for an exception to a read; which exception it was can be told
        // from the error text, checked at the end of the test.
        QTest::newRow("gateway exception") << false << 14;
        QTest::newRow("silence") << true << 20;
    }
    void absentUnitOverTcp() {
        QFETCH(bool, silent);
        QFETCH(int, error);
        QStringList arguments{QStringLiteral("--tcp"), QStringLiteral("0")};
        if (silent)
            arguments << QStringLiteral("--absent-silent");
        DeviceSimProcess sim(arguments);
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        auto tcp = openTcp(sim.tcpPort());
        TRegisters values;
        // Unit 11 does not exist, since without a --device option the simulator has device 10.
        QVERIFY(!tcp->ReadRegisters(11, 999, 1, values));
        QCOMPARE(int(GetModbusErrorCode()), error);
        if (!silent)
            QVERIFY(GetModbusErrorText().endsWith(ModbusExceptionText(0x0B)));
        tcp->DoClosePort();
    }

    // New address and speed, stored and rebooted: the echo, silence, then the
    // device answers at its new address and speed only.
    void rebootMovesTheDevice() {
        DeviceSimProcess sim(
            {QStringLiteral("--rtu"), QStringLiteral("--silent-period"), QStringLiteral("1000")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        auto rtu = openRtu(sim.rtuPath());
        QVERIFY(rtu);
        // One block for registers 1500 and 1501, the speed as index 1. Nothing has been stored or
        // rebooted yet, so the read below must still succeed at the old address.
        QVERIFY(rtu->WriteRegisters(10, 1499, 2, {12, 1})); // address 12, 19200 baud
        TRegisters values;
        QVERIFY(rtu->ReadRegisters(10, 999, 1, values)); // not in effect yet
        QVERIFY(rtu->WriteRegister(10, 1399, 1));        // store
        // The clock starts before the reboot command is sent, so it runs a little ahead of the
        // silent period. A reading below 1000 afterwards proves that the failed read fell inside
        // that period.
        QElapsedTimer since;
        since.start();
        QVERIFY(rtu->WriteRegister(10, 1402, 1)); // reboot: answered
        QVERIFY(!rtu->ReadRegisters(10, 999, 1, values));
        QCOMPARE(int(GetModbusErrorCode()), 9);
        QVERIFY2(since.elapsed() < 1000, "the silent period ended before it was checked");
        // Waits for what is left up to 1100 ms, which is 100 ms past the end of the silence. After
        // 250 ms spent on the checks above, this would be 850.
        QTest::qWait(int(1100 - since.elapsed()));
        QVERIFY(!rtu->ReadRegisters(10, 999, 1, values));
        // The new address alone is not enough: the port is still at 9600 while the device now
        // listens at 19200.
        QVERIFY(!rtu->ReadRegisters(12, 999, 1, values));
        QVERIFY(rtu->DoSetupPort({12, 19200, 2, 1}, RtuTimeoutMs));
        QVERIFY2(rtu->ReadRegisters(12, 1499, 4, values), qPrintable(GetModbusErrorText()));
        // The parity 2 and the single stop bit were not written and come through the reboot
        // unchanged.
        QCOMPARE(values, (TRegisters{12, 1, 2, 1}));
        rtu->DoClosePort();
    }

    // The reboot command's answer under the reboot-answer fault: the master
    // sees its time-out or the exception, and the device reboots all the
    // same, coming back at the address it had stored.
    void rebootAnswerVariants_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("overTcp");
        QTest::addColumn<int>("error");
        // The echo comes after 400 ms, twice the master's time-out, so the master gives up
        // although the command was taken.
        QTest::newRow("rtu echo too late") << "reboot-answer=late:400" << false << 9;
        QTest::newRow("rtu no echo") << "reboot-answer=none" << false << 9;
        QTest::newRow("tcp no answer") << "reboot-answer=none" << true << 20;
        QTest::newRow("tcp gateway exception") << "reboot-answer=exception:11" << true << 15;
    }
    void rebootAnswerVariants() {
        QFETCH(QString, fault);
        QFETCH(bool, overTcp);
        QFETCH(int, error);
        FaultySim faulty(fault, overTcp,
                         {QStringLiteral("--silent-period"), QStringLiteral("500")});
        QVERIFY2(faulty.master, qPrintable(faulty.sim.error()));
        auto &master = faulty.master;
        // Just the address is changed, so the same port settings reach the device before and after
        // the reboot and the master need not be set up again.
        QVERIFY(master->WriteRegister(10, 1499, 12));
        QVERIFY(master->WriteRegister(10, 1399, 1));  // store
        QVERIFY(!master->WriteRegister(10, 1402, 1)); // reboot
        QCOMPARE(int(GetModbusErrorCode()), error);
        if (error == 15)
            QVERIFY(GetModbusErrorText().endsWith(ModbusExceptionText(0x0B)));
        QTest::qWait(1000); // the silent period and the late echo are over
        TRegisters values;
        // Nothing answers at the old address any more, which proves the reboot even though the
        // master was told that its command had failed.
        QVERIFY(!master->ReadRegisters(10, 1499, 1, values));
        QVERIFY2(master->ReadRegisters(12, 1499, 1, values), qPrintable(GetModbusErrorText()));
        QCOMPARE(values, TRegisters{12});
        master->DoClosePort();
    }

    // --request-log: a line per request, out before its answer, in order and
    // with the device that took it, behind what the file held; a file that
    // cannot be written stops the start.
    void requestLogTellsEachDevicesRequests() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("requests.log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A line that is no request. It must survive at the top of the file and must not be
        // counted among the logged requests.
        file.write("from an earlier run\n");
        file.close();
        DeviceSimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--rtu"),
                              QStringLiteral("--device"), QStringLiteral("10"),
                              QStringLiteral("--device"), QStringLiteral("11"),
                              QStringLiteral("--request-log"), path});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        auto tcp = openTcp(sim.tcpPort());
        auto rtu = openRtu(sim.rtuPath());
        QVERIFY(rtu);
        TRegisters values;
        QVERIFY(tcp->ReadRegisters(10, 999, 3, values));
        QVERIFY(rtu->WriteRegister(11, 1022, 7));
        QVERIFY(tcp->WriteRegisters(10, 1022, 2, {3, 1}));
        QVERIFY(rtu->ReadRegisters(11, 1499, 4, values));
        QVERIFY(!tcp->ReadRegisters(12, 999, 1, values)); // no such device
        // Read while the simulator is still running and without waiting. This works because each
        // line is written before its answer goes out, and the master has already seen the five
        // answers.
        const QList<SimLoggedRequest> log = simReadRequestLog(path);
        // Renders the requests of one device as text, in the order of the log, so that a failed
        // comparison shows whole lines.
        auto of = [&log](int device) {
            QStringList out;
            for (const SimLoggedRequest &r : log) {
                if (r.device == device)
                    out << QStringLiteral("%1 %2 %3 x%4 %5")
                               .arg(r.transport)
                               .arg(r.function)
                               .arg(r.address)
                               .arg(r.count)
                               .arg(r.outcome);
            }
            return out;
        };
        // The sizes are those of the answer without address and checksum: function, byte count and
        // three registers make 8 bytes, the answer to a block write 5. The addresses are wire
        // addresses, as the master sent them.
        QCOMPARE(of(10), (QStringList{"tcp 3 999 x3 8 bytes", "tcp 16 1022 x2 5 bytes"}));
        QCOMPARE(of(11), (QStringList{"rtu 6 1022 x1 5 bytes", "rtu 3 1499 x4 10 bytes"}));
        // A request for a unit that does not exist is logged under device -1, together with the
        // exception 11 it was answered with.
        QCOMPARE(of(-1), QStringList{"tcp 3 999 x1 exception 11"});
        QCOMPARE(log.size(), 5);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine(), QByteArray("from an earlier run\n"));
        tcp->DoClosePort();
        rtu->DoClosePort();

        QProcess refused;
        refused.start(DeviceSimProcess::executable(),
                      {QStringLiteral("--tcp"), QStringLiteral("0"),
                       QStringLiteral("--request-log"),
                       dir.filePath(QStringLiteral("no/such/folder/requests.log"))});
        QVERIFY(refused.waitForFinished(5000));
        // Exit code 1 stands for a start that failed on a file; badCommandLines() expects 2 for
        // arguments that cannot be accepted.
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY(refused.readAllStandardError().contains("no/such/folder"));
    }

    // The EEPROM outlives the process; a damaged state file stops the start.
    void stateFileAcrossRuns() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sim-state.json"));
        const QStringList arguments{QStringLiteral("--tcp"), QStringLiteral("0"),
                                    QStringLiteral("--state"), path};
        {
            // The braces end the first process before the second one starts on the same state
            // file.
            DeviceSimProcess sim(arguments);
            QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
            auto tcp = openTcp(sim.tcpPort());
            QVERIFY(tcp->WriteRegister(10, 1023, 2)); // lightMode
            QVERIFY(tcp->WriteRegister(10, 1399, 1)); // store
            QVERIFY(tcp->WriteRegister(10, 1022, 9)); // not stored
            tcp->DoClosePort();
            QVERIFY(sim.stop());
        }
        {
            DeviceSimProcess sim(arguments);
            QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
            auto tcp = openTcp(sim.tcpPort());
            TRegisters values;
            QVERIFY(tcp->ReadRegisters(10, 1022, 2, values));
            // Register 1023 is back at the factory 10, since the 9 was not stored, and register
            // 1024 has kept its 2.
            QCOMPARE(values, (TRegisters{10, 2}));
            tcp->DoClosePort();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Starts like valid JSON and then goes wrong, so a reader that stopped at the first
        // closing bracket would be caught.
        file.write("[]garbage");
        file.close();
        QProcess broken;
        broken.start(DeviceSimProcess::executable(), arguments);
        QVERIFY(broken.waitForFinished(5000));
        QCOMPARE(broken.exitCode(), 1);
        QVERIFY(broken.readAllStandardError().contains(path.toLocal8Bit()));
    }

    // --leak starts with the sensor fired; SIGUSR1 switches it while running.
    void leakSwitches() {
        DeviceSimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0"),
                              QStringLiteral("--leak"), QStringLiteral("10")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        auto tcp = openTcp(sim.tcpPort());
        // Reads registers 1110 and 1111 and takes the first, the leak sensor. A failed request
        // gives -1, so it cannot pass for a sensor that is off.
        auto isLeak = [&tcp] {
            TRegisters values;
            return tcp->ReadRegisters(10, 1109, 2, values) ? int(values[0]) : -1;
        };
        QCOMPARE(isLeak(), 1);
        QVERIFY(::kill(pid_t(sim.process().processId()), SIGUSR1) == 0);
        // The signal is delivered asynchronously, so the reading is repeated until it changes or
        // the time runs out; a single read could come too early.
        QTRY_COMPARE(isLeak(), 0);
        tcp->DoClosePort();
        QVERIFY(sim.stop());
    }

    void badCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing to serve") << QStringList{};
        QTest::newRow("address 248") << QStringList{"--tcp", "0", "--device", "248"};
        QTest::newRow("speed not in the list")
            << QStringList{"--tcp", "0", "--device", "1:4800:N:1"};
        // The two entries differ in their line settings, but the address alone has to be unique.
        QTest::newRow("same address twice")
            << QStringList{"--tcp", "0", "--device", "5", "--device", "5:19200:N:1"};
        // The fault names device 11 while the simulator would have just device 10, so the item
        // could not take effect.
        QTest::newRow("fault for no device") << QStringList{"--tcp", "0", "--fault", "11:bad-crc"};
        QTest::newRow("bad version") << QStringList{"--tcp", "0", "--device", "5:9600:E:1:1.2.3"};
    }
    void badCommandLines() {
        QFETCH(QStringList, arguments);
        QProcess p;
        p.start(DeviceSimProcess::executable(), arguments);
        QVERIFY(p.waitForFinished(5000));
        // The process has to end by itself with code 2. If it accepted the arguments it would keep
        // serving, and the wait above would fail.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().startsWith("devicesim: "));
    }
};

// The test needs no display, just an event loop for the child processes and the timed waits.
QTEST_GUILESS_MAIN(TestSimWire)
#include "tst_sim_wire.moc"
