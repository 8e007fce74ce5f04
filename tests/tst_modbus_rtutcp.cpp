// RTU over TCP (a serial converter in transparent mode), the adapter's echo
// and the pause between exchanges: against the simulator, small loopback
// peers for what the simulator cannot do wrong, and pymodbus as an
// independent slave.

#include "modbus/ModbusCrc.h"
#include "modbus/ModbusFailure.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuOverTcp.h"
#include "modbus/ModbusTcp.h"
#include "sim/SimHarness.h"
#include "tests/support/DeviceSimProcess.h"
#include "tests/support/Frames.h"
#include "tests/support/SimRtu.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int TimeoutMs = 1000;
// Long enough for a request's answer on a loaded machine, short enough to
// wait out a few times.
constexpr int ShortTimeoutMs = 400;
const SimLineSettings Line{10, 9600, 2, 1};
const TDeviceConnSettings LineSettings{10, 9600, 2, 1};

enum class Transport { Rtu, RtuOverTcp, Tcp };

// The simulator with one device (10, 9600 8E1) on every transport.
struct Sim {
    explicit Sim(const std::function<void(SimOptions &)> &adjust = {}) {
        SimOptions options;
        options.tcpPort = 0;
        options.rtuTcpPort = 0;
        options.rtu = SimRtuLine::available();
        options.devices.append({Line, 0x0102});
        if (adjust)
            adjust(options);
        started = harness.start(options);
    }
    std::unique_ptr<TModbusInterface> master(Transport transport, int timeoutMs = TimeoutMs) {
        switch (transport) {
        case Transport::Rtu: {
            auto rtu = std::make_unique<TModbusRTU>(harness.sim->rtuPath());
            if (!rtu->DoOpenPort() || !rtu->DoSetupPort(LineSettings, timeoutMs))
                return {};
            return rtu;
        }
        case Transport::RtuOverTcp:
            return std::make_unique<TModbusRtuOverTcp>(
                TRtuOverTcpOptions{"127.0.0.1", harness.sim->rtuTcpPort(), timeoutMs});
        case Transport::Tcp:
            return std::make_unique<TModbusTCP>("127.0.0.1", harness.sim->tcpPort(),
                                                (timeoutMs + 999) / 1000);
        }
        return {};
    }
    SimHarness harness;
    bool started = false;
};

struct Reply {
    QByteArray bytes;
    bool close = false;
};

// A converter (or gateway) on loopback with an event loop of its own. It
// takes requests of RequestSize bytes and answers each with the handler's
// reply; the handler sees the request and its number, counted from 0.
class Peer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<Reply(const QByteArray &request, int index)>;

    Peer(int requestSize, Handler handler)
        : FSize(requestSize)
        , FHandler(std::move(handler)) {}

    quint16 listen() {
        auto *server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                FConnections.fetchAndAddRelaxed(1);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        server->listen(QHostAddress::LocalHost);
        return server->serverPort();
    }
    int connections() const { return FConnections.loadRelaxed(); }

private:
    void serve(QTcpSocket *socket) {
        QByteArray &pending = FPending[socket];
        pending += socket->readAll();
        while (pending.size() >= FSize) {
            const QByteArray request = pending.left(FSize);
            pending.remove(0, FSize);
            const Reply reply = FHandler(request, FIndex++);
            socket->write(reply.bytes);
            if (reply.close) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    int FSize;
    Handler FHandler;
    int FIndex = 0;
    QAtomicInt FConnections;
    QHash<QTcpSocket *, QByteArray> FPending;
};

class PeerRunner {
public:
    PeerRunner(int requestSize, Peer::Handler handler)
        : FPeer(new Peer(requestSize, std::move(handler))) {
        FPeer->moveToThread(&FThread);
        QObject::connect(&FThread, &QThread::finished, FPeer, &QObject::deleteLater);
        FThread.start();
        QMetaObject::invokeMethod(
            FPeer, [this] { return FPeer->listen(); }, Qt::BlockingQueuedConnection, &FPort);
    }
    ~PeerRunner() {
        FThread.quit();
        FThread.wait();
    }
    quint16 port() const { return FPort; }
    int connections() const { return FPeer->connections(); }

private:
    QThread FThread;
    Peer *FPeer;
    quint16 FPort = 0;
};

// A read of one register of device 10 as RTU and its answer, value 7.
const QByteArray ReadRequest = withCrc(hexBytes("0A 03 03 E7 00 01"));
const QByteArray ReadAnswer = withCrc(hexBytes("0A 03 02 00 07"));
constexpr int RtuReadSize = 8;
constexpr int MbapReadSize = 12;

TModbusFailureKind lastKind() {
    return LastModbusFailure().Kind;
}

// A python3 that has pymodbus, or empty.
QString pythonWithPymodbus(const QString &script) {
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3"))};
    // pyenv and virtual environments come first on PATH and rarely have it;
    // the system's own python is where the Debian package goes.
    candidates.append(QStringLiteral("/usr/bin/python3"));
    for (const QString &python : candidates) {
        if (python.isEmpty() || !QFileInfo::exists(python))
            continue;
        QProcess check;
        check.start(python, {script, QStringLiteral("--check")});
        if (check.waitForFinished(30000) && check.exitStatus() == QProcess::NormalExit &&
            check.exitCode() == 0)
            return python;
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Transport)

class TestModbusRtuOverTcp : public QObject {
    Q_OBJECT
private slots:
    void init() { ClearModbusError(); }
    void readsAndWrites_data();
    void readsAndWrites();
    void echo_data();
    void echo();
    void damagedEcho();
    void writeAnswerIsNoEcho();
    void pauseLetsSlowDeviceAnswer();
    void pauseKeptAcrossMasters_data();
    void pauseKeptAcrossMasters();
    void pauseOnEveryTransport_data();
    void pauseOnEveryTransport();
    void wrongProtocol();
    void connectionDroppedMidFrame();
    void garbageBeforeAnswer();
    void devicesimCommandLine();
    void pymodbusPeer();
};

void TestModbusRtuOverTcp::readsAndWrites_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("clean") << QStringList() << 0;
    QTest::newRow("answer in 3-byte chunks") << QStringList{"chunks=3/30"} << 0;
    QTest::newRow("garbage behind the answer") << QStringList{"garbage=5"} << 0;
    // What still trickles in after an answer would come before the next one
    // (as on a serial line, where it spoils that answer): the pause lets it
    // pass, and what came is dropped before the request.
    QTest::newRow("late copy of the answer, pause") << QStringList{"duplicate=20"} << 150;
    QTest::newRow("garbage in chunks, pause") << QStringList{"chunks=4/10", "garbage=6"} << 150;
}

void TestModbusRtuOverTcp::readsAndWrites() {
    QFETCH(QStringList, faults);
    QFETCH(int, pauseMs);
    Sim sim([&](SimOptions &options) {
        for (const QString &fault : faults)
            QVERIFY(options.faults[10].apply(fault, nullptr));
    });
    QVERIFY(sim.started);
    auto master = sim.master(Transport::RtuOverTcp);
    master->SetExchangePauseMs(pauseMs);
    TRegisters values;
    QVERIFY2(master->ReadRegisters(10, 999, 3, values), qPrintable(GetModbusErrorText()));
    QCOMPARE(values.size(), 3);
    QCOMPARE(values[0], quint16(0x0102)); // the firmware version
    QVERIFY2(master->WriteRegisters(10, 1024, 4, {1, 2, 3, 4}), qPrintable(GetModbusErrorText()));
    QVERIFY2(master->WriteRegister(10, 1022, 7), qPrintable(GetModbusErrorText()));
    for (int round = 0; round < 3; ++round) {
        QVERIFY2(master->ReadRegisters(10, 1022, 6, values), qPrintable(GetModbusErrorText()));
        QCOMPARE(values.mid(0, 1), TRegisters{7});
        QCOMPARE(values.mid(2), (TRegisters{1, 2, 3, 4}));
    }
    master->DoClosePort();
}

void TestModbusRtuOverTcp::echo_data() {
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<bool>("simEchoes");
    QTest::addColumn<bool>("masterExpects");
    for (const Transport transport : {Transport::Rtu, Transport::RtuOverTcp}) {
        const char *name = transport == Transport::Rtu ? "RTU" : "RTU over TCP";
        for (const bool simEchoes : {false, true}) {
            for (const bool masterExpects : {false, true}) {
                QTest::addRow("%s, echo %s, expected %s", name, simEchoes ? "on" : "off",
                              masterExpects ? "yes" : "no")
                    << transport << simEchoes << masterExpects;
            }
        }
    }
}

// Expected and present: the exchanges work. Otherwise the echo's absence or
// presence is named, never read as data.
void TestModbusRtuOverTcp::echo() {
    QFETCH(Transport, transport);
    QFETCH(bool, simEchoes);
    QFETCH(bool, masterExpects);
    if (transport == Transport::Rtu)
        SKIP_WITHOUT_SIM_RTU();
    Sim sim([&](SimOptions &options) { options.echo = simEchoes; });
    QVERIFY(sim.started);
    auto master = sim.master(transport, ShortTimeoutMs);
    QVERIFY(master);
    static_cast<TModbusRtuStream &>(*master).SetEcho(masterExpects);
    TRegisters values;
    for (int round = 0; round < 2; ++round) {
        ClearModbusError();
        const bool read = master->ReadRegisters(10, 999, 1, values);
        const TModbusFailure readFailure = LastModbusFailure();
        const quint8 readError = GetModbusErrorCode();
        const bool write = master->WriteRegisters(10, 1024, 2, {5, 6});
        if (simEchoes == masterExpects) {
            QVERIFY2(read && write, qPrintable(GetModbusErrorText()));
            QCOMPARE(values, TRegisters{0x0102});
        } else {
            // An echo missing or unexpected; the answer to this read is never
            // taken for the echo nor the echo for it, though its CRC is good.
            QVERIFY(!read && !write);
            QCOMPARE(readError, quint8(TModbusError::meEcho));
            QCOMPARE(readFailure.Kind, TModbusFailureKind::Malformed);
        }
    }
    // Nobody at 11: no echo when one is awaited is silence, as is an echo
    // with no answer behind it.
    ClearModbusError();
    QVERIFY(!master->ReadRegisters(11, 999, 1, values));
    if (simEchoes && !masterExpects) {
        QCOMPARE(GetModbusErrorCode(), quint8(TModbusError::meEcho));
    } else {
        QCOMPARE(GetModbusErrorText(), TModbusRtuStream::SilenceText());
        QCOMPARE(lastKind(), TModbusFailureKind::TimeOut);
    }
    master->DoClosePort();
}

void TestModbusRtuOverTcp::damagedEcho() {
    PeerRunner peer(RtuReadSize, [](const QByteArray &request, int index) {
        QByteArray echo = request;
        if (index == 0)
            echo[3] = char(echo[3] ^ 0x10); // a bit flipped on the way back
        return Reply{echo + ReadAnswer};
    });
    TModbusRtuOverTcp master({"127.0.0.1", peer.port(), TimeoutMs, true});
    QVERIFY(master.Echo());
    TRegisters values;
    QVERIFY(!master.ReadRegisters(10, 999, 1, values));
    QCOMPARE(GetModbusErrorCode(), quint8(TModbusError::meEcho));
    QVERIFY2(GetModbusErrorText().contains("эхо не совпадает с запросом"),
             qPrintable(GetModbusErrorText()));
    QVERIFY(GetModbusErrorText().contains(QString::fromLatin1(ReadRequest.toHex(' ').toUpper())));
    QCOMPARE(lastKind(), TModbusFailureKind::Malformed);
    // The answer behind the bad echo is no answer to the next request.
    QVERIFY2(master.ReadRegisters(10, 999, 1, values), qPrintable(GetModbusErrorText()));
    QCOMPARE(values, TRegisters{7});
    QCOMPARE(peer.connections(), 1);
    master.DoClosePort();
}

// A write of many registers is answered with its request's first six bytes
// and their CRC. Where that CRC happens to equal the request's next two bytes
// (the byte count and the first data byte), the answer is the request's
// start to the byte, and still no echo: the write succeeded.
void TestModbusRtuOverTcp::writeAnswerIsNoEcho() {
    int first = -1;
    quint16 crc = 0;
    for (int start = 0; start < 0x10000 && first < 0; ++start) {
        const QByteArray head =
            hexBytes("0A 10") + char(start >> 8) + char(start) + hexBytes("00 02");
        crc = ModbusCrc16(reinterpret_cast<const quint8 *>(head.constData()), int(head.size()));
        if ((crc & 0xFF) == 4) // two registers: their byte count
            first = start;
    }
    QVERIFY(first >= 0);
    const auto value = quint16((crc & 0xFF00) | 0x34); // its first byte is the CRC's second
    constexpr int RequestSize = 7 + 2 * 2 + 2;
    PeerRunner peer(RequestSize,
                    [](const QByteArray &request, int) { return Reply{withCrc(request.left(6))}; });
    TModbusRtuOverTcp master({"127.0.0.1", peer.port(), TimeoutMs});
    QVERIFY2(master.WriteRegisters(10, first, 2, TRegisters{value, 1}),
             qPrintable(GetModbusErrorText()));
    master.DoClosePort();
}

// A device deaf for 150 ms after each answer: back to back, some requests
// go unanswered; with the master's pause above it, none.
void TestModbusRtuOverTcp::pauseLetsSlowDeviceAnswer() {
    constexpr int DeafMs = 150;
    constexpr int Requests = 6;
    Sim sim([](SimOptions &options) { options.minPauseMs = DeafMs; });
    QVERIFY(sim.started);
    auto master = sim.master(Transport::RtuOverTcp, ShortTimeoutMs);
    TRegisters values;
    int failed = 0;
    for (int i = 0; i < Requests; ++i) {
        if (!master->ReadRegisters(10, 999, 1, values)) {
            ++failed;
            QCOMPARE(lastKind(), TModbusFailureKind::TimeOut);
        }
    }
    QVERIFY(failed > 0);
    master->SetExchangePauseMs(DeafMs + 100);
    QCOMPARE(master->ExchangePauseMs(), DeafMs + 100);
    for (int i = 0; i < Requests; ++i)
        QVERIFY2(master->ReadRegisters(10, 999, 1, values), qPrintable(GetModbusErrorText()));
    master->DoClosePort();
}

void TestModbusRtuOverTcp::pauseKeptAcrossMasters_data() {
    QTest::addColumn<Transport>("transport");
    QTest::newRow("RTU") << Transport::Rtu;
    QTest::newRow("RTU over TCP") << Transport::RtuOverTcp;
}

// The pause belongs to the line: a master made for it right after another
// (a port reopened, the next command of a script) still waits it out, and a
// device deaf for a while after each answer hears its first request.
void TestModbusRtuOverTcp::pauseKeptAcrossMasters() {
    QFETCH(Transport, transport);
    if (transport == Transport::Rtu)
        SKIP_WITHOUT_SIM_RTU();
    constexpr int DeafMs = 150;
    constexpr int PauseMs = DeafMs + 150;
    Sim sim([](SimOptions &options) { options.minPauseMs = DeafMs; });
    QVERIFY(sim.started);
    TRegisters values;
    QElapsedTimer sinceFirst;
    {
        auto first = sim.master(transport, ShortTimeoutMs);
        first->SetExchangePauseMs(PauseMs);
        QVERIFY2(first->ReadRegisters(10, 999, 1, values), qPrintable(GetModbusErrorText()));
        sinceFirst.start();
        first->DoClosePort();
    }
    auto next = sim.master(transport, ShortTimeoutMs);
    next->SetExchangePauseMs(PauseMs);
    QVERIFY2(next->ReadRegisters(10, 999, 1, values), qPrintable(GetModbusErrorText()));
    QVERIFY(sinceFirst.elapsed() >= PauseMs);
    next->DoClosePort();
}

void TestModbusRtuOverTcp::pauseOnEveryTransport_data() {
    QTest::addColumn<Transport>("transport");
    QTest::newRow("RTU") << Transport::Rtu;
    QTest::newRow("RTU over TCP") << Transport::RtuOverTcp;
    QTest::newRow("TCP") << Transport::Tcp;
}

// The pause follows failed exchanges too: device 11 is not there.
void TestModbusRtuOverTcp::pauseOnEveryTransport() {
    QFETCH(Transport, transport);
    if (transport == Transport::Rtu)
        SKIP_WITHOUT_SIM_RTU();
    constexpr int PauseMs = 300;
    Sim sim([](SimOptions &options) { options.absentSilent = true; });
    QVERIFY(sim.started);
    auto master = sim.master(transport, ShortTimeoutMs);
    QVERIFY(master);
    master->SetExchangePauseMs(PauseMs);
    TRegisters values;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(master->ReadRegisters(10, 999, 1, values)); // no pause before the first
    QVERIFY(clock.elapsed() < PauseMs);
    QVERIFY(master->ReadRegisters(10, 999, 1, values));
    QVERIFY(clock.elapsed() >= PauseMs);
    QVERIFY(!master->ReadRegisters(11, 999, 1, values));
    const qint64 failedAt = clock.elapsed();
    QVERIFY(master->ReadRegisters(10, 999, 1, values));
    QVERIFY(clock.elapsed() - failedAt >= PauseMs);
    master->DoClosePort();
}

void TestModbusRtuOverTcp::wrongProtocol() {
    // RTU frames to a Modbus TCP gateway: its MBAP answer is named, whether
    // it hands back the header it seemed to get (the register in the protocol
    // id) or puts protocol id 0 there. Its header: a length of 2, unit id and
    // function from the CRC; it answers with its exception 0x0B.
    Sim sim;
    QVERIFY(sim.started);
    TModbusRtuOverTcp rtu({"127.0.0.1", sim.harness.sim->tcpPort(), TimeoutMs});
    TRegisters values;
    for (const int first : {999, 0}) {
        ClearModbusError();
        QVERIFY(!rtu.ReadRegisters(10, first, 2, values));
        QVERIFY2(GetModbusErrorCode() == quint8(TModbusError::meTcp),
                 qPrintable(GetModbusErrorText()));
        QCOMPARE(GetModbusErrorText(), QStringLiteral("ETcpWrongProtocol: Ответ не в формате "
                                                      "RTU: похоже на шлюз Modbus TCP"));
        QCOMPARE(lastKind(), TModbusFailureKind::Malformed);
    }
    rtu.DoClosePort();

    // Modbus TCP to a converter that answers in RTU: a read's answer (its
    // header would announce too much) and an exception (too short for a header).
    for (const QByteArray &answer : {ReadAnswer, withCrc(hexBytes("0A 83 02"))}) {
        ClearModbusError();
        PeerRunner converter(MbapReadSize,
                             [answer](const QByteArray &, int) { return Reply{answer}; });
        TModbusTCP tcp("127.0.0.1", converter.port(), 1);
        QVERIFY(!tcp.ReadRegisters(10, 999, 1, values));
        QCOMPARE(GetModbusErrorText(), QStringLiteral("ETcpWrongProtocol: Ответ не в формате "
                                                      "Modbus TCP: похоже на преобразователь RTU "
                                                      "через TCP"));
        QCOMPARE(lastKind(), TModbusFailureKind::Malformed);
        tcp.DoClosePort();
    }
}

void TestModbusRtuOverTcp::connectionDroppedMidFrame() {
    PeerRunner converter(RtuReadSize, [](const QByteArray &, int index) {
        return index == 0 ? Reply{ReadAnswer.left(4), true} : Reply{ReadAnswer};
    });
    TModbusRtuOverTcp master({"127.0.0.1", converter.port(), TimeoutMs});
    TRegisters values;
    QVERIFY(!master.ReadRegisters(10, 999, 1, values));
    QCOMPARE(GetModbusErrorCode(), quint8(TModbusError::meTcp));
    QCOMPARE(GetModbusErrorText(),
             QStringLiteral("ETcpConnectionClosed: Преобразователь закрыл соединение"));
    QCOMPARE(lastKind(), TModbusFailureKind::ConnectionLost);
    QVERIFY2(master.ReadRegisters(10, 999, 1, values), qPrintable(GetModbusErrorText()));
    QCOMPARE(values, TRegisters{7});
    QCOMPARE(converter.connections(), 2);
    master.DoClosePort();
}

// As on a serial line: the answer is refused, never read past the garbage.
void TestModbusRtuOverTcp::garbageBeforeAnswer() {
    PeerRunner converter(RtuReadSize, [](const QByteArray &, int) {
        return Reply{hexBytes("A5 5A FF 00") + ReadAnswer};
    });
    TModbusRtuOverTcp master({"127.0.0.1", converter.port(), TimeoutMs});
    TRegisters values;
    QVERIFY(!master.ReadRegisters(10, 999, 1, values));
    QCOMPARE(GetModbusErrorCode(), quint8(TModbusError::meAnswerCrc));
    master.DoClosePort();
}

// The executable's options: RTU over TCP printed where it listens, with echo.
void TestModbusRtuOverTcp::devicesimCommandLine() {
    DeviceSimProcess sim({"--rtu-tcp", "0", "--echo", "--min-pause", "10", "--device", "10"});
    QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
    TModbusRtuOverTcp master({"127.0.0.1", sim.rtuTcpPort(), TimeoutMs, true, 30});
    QCOMPARE(master.ExchangePauseMs(), 30);
    TRegisters values;
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(master.ReadRegisters(10, 999, 1, values), qPrintable(GetModbusErrorText()));
        QCOMPARE(values, TRegisters{0x0102});
    }
    master.DoClosePort();
    // The simulator's own end on a signal is tst_sim_wire's; under Wine the
    // signal is a kill.
}

void TestModbusRtuOverTcp::pymodbusPeer() {
    const QString script = QStringLiteral(PEERS_DIR "/pymodbus_rtu_tcp.py");
    const QString python = pythonWithPymodbus(script);
    if (python.isEmpty())
        QSKIP("no python3 with pymodbus (scripts/setup installs python3-pymodbus)");
    QProcess peer;
    peer.start(python, {script});
    QByteArray out;
    while (!out.contains('\n') && peer.waitForReadyRead(30000))
        out += peer.readAllStandardOutput();
    QVERIFY2(out.startsWith("PORT "), qPrintable(peer.readAllStandardError()));
    const auto port = quint16(out.mid(5).trimmed().toUInt());

    TModbusRtuOverTcp master({"127.0.0.1", port, 2000});
    TRegisters values;
    QVERIFY2(master.ReadRegisters(10, 0, 5, values), qPrintable(GetModbusErrorText()));
    QCOMPARE(values, (TRegisters{1000, 1001, 1002, 1003, 1004}));
    QVERIFY2(master.WriteRegister(10, 1, 42), qPrintable(GetModbusErrorText()));
    QVERIFY2(master.WriteRegisters(10, 10, 3, {7, 8, 9}), qPrintable(GetModbusErrorText()));
    QVERIFY2(master.ReadRegisters(10, 0, 13, values), qPrintable(GetModbusErrorText()));
    QCOMPARE(values.mid(0, 3), (TRegisters{1000, 42, 1002}));
    QCOMPARE(values.mid(10), (TRegisters{7, 8, 9}));
    // A unit pymodbus does not serve.
    QVERIFY(!master.ReadRegisters(11, 0, 1, values));
    master.DoClosePort();
    peer.kill();
    peer.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestModbusRtuOverTcp)
#include "tst_modbus_rtutcp.moc"
