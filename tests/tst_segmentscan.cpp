// The segment scan against devicesim: the scan runs on its own thread and
// reports to a receiver living in the test's (main) thread, which answers
// each message while the scan waits.

#include "tests/support/BlockedLog.h"
#include "tests/support/RecordingMaster.h"
#include "tests/support/SimRtu.h"

#include "procedures/SegmentScan.h"
#include "sim/SimHarness.h"

#include <QPointer>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

using Message = QPair<TScanMessage, int>;
constexpr TScanMessage Maximum = TScanMessage::Maximum;
constexpr TScanMessage Position = TScanMessage::Position;
constexpr TScanMessage Found = TScanMessage::FoundCount;

// Answers Stop to the given message, Continue to the others.
std::function<TScanAnswer(TScanMessage, int)> StopAt(TScanMessage At) {
    // The lambda keeps its own copy of At, because it is called long after StopAt has returned.
    return [At](TScanMessage Message, int) {
        return Message == At ? TScanAnswer::Stop : TScanAnswer::Continue;
    };
}

class Receiver : public TScanProgressReceiver {
public:
    // Each message is noted before it is answered, so the one answered with Stop is the last in
    // the list.
    QList<Message> messages;
    // The thread of the latest call, kept to prove that messages arrive in the receiver's thread
    // and not in the scan's.
    QThread *thread = nullptr;
    // The answer to a message; Stop ends the scan at a Position or a FoundCount.
    std::function<TScanAnswer(TScanMessage, int)> answer;

    TScanAnswer ScanMessage(TScanMessage Message, int Value) override {
        messages << qMakePair(Message, Value);
        thread = QThread::currentThread();
        return answer ? answer(Message, Value) : TScanAnswer::Continue;
    }
};

// A pseudo-terminal takes every line setting and a transport never throws, so
// these two failures need a stand-in: a real RTU master that refuses one
// stop-bit setting, or throws once it has been asked `throwAfter` times.
class FaultyRtu : public Recording<TModbusRTU> {
public:
    using Recording::Recording;
    // The scans here use 1 or 2 stop bits, so 0 refuses nothing.
    int refuseStopBits = 0;
    // The number of transactions let through before the throw; a negative value means none is
    // thrown.
    int throwAfter = -1;
    QString raise = "ours"; // what it throws: ours, bad_alloc, int

    // A refusal sets the error and returns false without reaching the real master, so the port
    // keeps its previous line setting.
    bool DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) override {
        if (Settings.StopBits == refuseStopBits) {
            SetModbusError(TModbusError::mePortSetState,
                           QStringLiteral("Не удалось задать настройки порта"), false);
            return false;
        }
        return Recording::DoSetupPort(Settings, Timeout);
    }
    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override {
        // With 2, the first two transactions lower the counter to 1 and 0 and pass, and the third
        // throws. The counter is then -1, so the throw happens once. It comes before the
        // recording, so that probe leaves no frame.
        if (throwAfter >= 0 && throwAfter-- == 0) {
            if (raise == "bad_alloc")
                throw std::bad_alloc();
            if (raise == "int")
                throw 42;
            throw EReadError(QStringLiteral("Stream read error"));
        }
        return Recording::DoTransaction(Request, Answer, RequestLength, AnswerLength);
    }
};

// One corner of a scan: a pair of these gives the first and last value of every setting. Parity
// runs from 0 to 2, where 2 is even.
TDeviceConnSettings Range(int address, int speed, int parity, int stopBits) {
    return {address, speed, parity, stopBits};
}

// Ends the test program when a step does not return in time: a hang then
// fails with a message instead of waiting for the test runner's limit.
class Watchdog {
public:
    explicit Watchdog(const char *what)
        : FThread([this, what] {
            // The wait gives up the lock while it sleeps. The check of FStop covers both an early
            // wake-up and a destructor that ran before the wait began.
            std::unique_lock lock(FLock);
            if (!FDone.wait_for(lock, std::chrono::seconds(20), [this] { return FStop; }))
                qFatal("hung: %s", what);
        }) {}
    ~Watchdog() {
        {
            // The lock must be released before the join below, because the waiting thread needs it
            // again to leave its wait.
            const std::lock_guard lock(FLock);
            FStop = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FStop = false;
    // Declared last on purpose: members are built in this order, and the thread uses the lock, the
    // condition and the flag as soon as it starts.
    std::thread FThread;
};

} // namespace

class TestSegmentScan : public QObject {
    Q_OBJECT

    SimHarness harness;
    Receiver receiver;
    // Shared with the recording master, which moves into the scan. The test can still read the
    // frames and the count of closes after the master is gone.
    SentFrames wire;
    // Set by the callback handed over at the start. It stays false when the scan is deleted before
    // its end.
    bool ended = false;

    std::unique_ptr<TSegmentScanThread> Start(std::unique_ptr<TModbusInterface> modbus,
                                              const TDeviceConnSettings &start,
                                              const TDeviceConnSettings &stop,
                                              TScanProgressReceiver *to) {
        ended = false;
        // The RTU time-out: the simulator's thread must answer within it also
        // on a loaded machine; each silent probe costs it.
        constexpr int timeoutMs = 300;
        return std::unique_ptr<TSegmentScanThread>(StartThread<TSegmentScanThread>(
            std::move(modbus), start, stop, timeoutMs, [this](QObject *) { ended = true; }, to));
    }
    std::unique_ptr<TSegmentScanThread> Scan(std::unique_ptr<TModbusInterface> modbus,
                                             const TDeviceConnSettings &start,
                                             const TDeviceConnSettings &stop) {
        auto scan = Start(std::move(modbus), start, stop, &receiver);
        // Waiting runs the event loop, and that is what delivers the scan's messages. A plain
        // sleep would leave the scan blocked at its first one.
        if (!QTest::qWaitFor([this] { return ended; }, 60000))
            qWarning("the scan did not end");
        return scan;
    }
    std::unique_ptr<TModbusInterface> Rtu(const QString &path = {}) {
        return std::make_unique<Recording<TModbusRTU>>(wire, path.isEmpty() ? harness.sim->rtuPath()
                                                                            : path);
    }

private slots:
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        // The error code is global, and some tests read it after the scan, so a value from an
        // earlier test must not remain.
        ClearModbusError();
        // Two devices, at addresses 10 and 11, with 9600, even parity and one stop bit. The
        // expected counts in the tests below rest on this.
        QVERIFY(harness.start({{10, 9600, 2, 1}, {11, 9600, 2, 1}}));
        receiver.messages.clear();
        receiver.answer = nullptr;
        wire = std::make_shared<WireRecord>();
    }

    void oneAddressOverTcp();
    void speeds_data();
    void speeds();
    void columnsAndParams_data();
    void columnsAndParams();
    void totalOfAnOpenScanAndStopOnProgress();
    void stopOnFoundKeepsTheDevices();
    void deviceListedForEachLineSettingItAnswers();
    void missingPortSendsNoMessage();
    void refusedLineSettingIsListedAndCounted();
    void exceptionEndsTheScanKeepingTheDevices_data();
    void exceptionEndsTheScanKeepingTheDevices();
    void unwritableLogCostsNoProbe();
    void deletingWhileRunning_data();
    void deletingWhileRunning();
};

void TestSegmentScan::oneAddressOverTcp() {
    auto scan = Scan(std::make_unique<Recording<TModbusTCP>>(wire, QStringLiteral("127.0.0.1"),
                                                             harness.sim->tcpPort(), 1),
                     Range(10, 9600, 0, 1), Range(10, 9600, 0, 1));
    // The total comes first. For an address that answers, FoundCount is sent before the Position
    // that counts the probe.
    QCOMPARE(receiver.messages, QList<Message>({{Maximum, 1}, {Found, 1}, {Position, 1}}));
    // The scan has its own thread, yet the receiver must be called in the one it lives in.
    QCOMPARE(receiver.thread, QThread::currentThread());
    // One request is enough for an address: 0A is address 10, 03 the Modbus function that reads
    // holding registers, 03E7 the register 999 and 0001 the quantity.
    QCOMPARE(hexFrames(wire->frames), QStringList{"0A 03 03 E7 00 01"});
    QCOMPARE(scan->Found.size(), 1);
    QCOMPARE(scan->Found[0].Settings.Address, 10);
    QCOMPARE(scan->Found[0].Version, quint16(0x0102));
    QVERIFY(scan->Errors.isEmpty());
    QCOMPARE(scan->GridColumns(), TIntegerArray({0, 4}));
    QCOMPARE(scan->ScanParams(), QStringLiteral(" в диапазоне адресов с 10 по 10"));
}

void TestSegmentScan::speeds_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("next"); // NextSpeed(a)

    QTest::newRow("one speed") << 38400 << 38400 << 1 << 57600;
    // The table runs 9600, 19200, 38400, 57600, 115200, which makes five.
    QTest::newRow("whole table") << 9600 << 115200 << 5 << 19200;
    // The order of the two ends does not matter: 19200, 38400 and 57600 are counted either way.
    QTest::newRow("reversed") << 57600 << 19200 << 3 << 115200;
    QTest::newRow("after the last") << 115200 << 115200 << 1 << 230400;
    // 14400 stands in for 9600 when counting, so up to 38400 there are three speeds. As a starting
    // point for the next speed it gives 230400, the same value as after the last entry.
    QTest::newRow("not in the table counts as the first") << 14400 << 38400 << 3 << 230400;
}

void TestSegmentScan::speeds() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, count);
    QFETCH(int, next);
    QCOMPARE(SpeedCount(a, b), count);
    QCOMPARE(NextSpeed(a), next);
}

void TestSegmentScan::columnsAndParams_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<TDeviceConnSettings>("start");
    QTest::addColumn<TDeviceConnSettings>("stop");
    QTest::addColumn<TIntegerArray>("columns");
    QTest::addColumn<QString>("params");

    QTest::newRow("all open") << false << Range(1, 9600, 0, 1) << Range(247, 115200, 2, 2)
                              << TIntegerArray{0, 1, 2, 3, 4} << " в диапазоне адресов с 1 по 247";
    QTest::newRow("speed fixed") << false << Range(1, 38400, 0, 1) << Range(247, 38400, 2, 2)
                                 << TIntegerArray{0, 2, 3, 4}
                                 << " в диапазоне адресов с 1 по 247, скорость 38400";
    // A setting with one possible value loses its grid column and goes into the text instead. Here
    // speed and stop bits are fixed, so columns 1 and 3 are missing, while the open parity keeps
    // column 2.
    QTest::newRow("parity open") << false << Range(1, 19200, 0, 1) << Range(247, 19200, 2, 1)
                                 << TIntegerArray{0, 2, 4}
                                 << " в диапазоне адресов с 1 по 247, скорость 19200, стоп битов 1";
    QTest::newRow("all fixed") << false << Range(5, 9600, 2, 2) << Range(9, 9600, 2, 2)
                               << TIntegerArray{0, 4}
                               << " в диапазоне адресов с 5 по 9, скорость 9600, четность "
                                  "Четный (EVEN), стоп битов 2";
    // Over TCP there are no line settings, so the fixed 9600 is neither a column nor part of the
    // text.
    QTest::newRow("tcp") << true << Range(1, 9600, 0, 1) << Range(247, 9600, 0, 1)
                         << TIntegerArray{0, 4} << " в диапазоне адресов с 1 по 247";
}

void TestSegmentScan::columnsAndParams() {
    QFETCH(bool, tcp);
    QFETCH(TDeviceConnSettings, start);
    QFETCH(TDeviceConnSettings, stop);
    QFETCH(TIntegerArray, columns);
    QFETCH(QString, params);

    std::unique_ptr<TModbusInterface> modbus;
    if (tcp)
        modbus = std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), 502, 1);
    else
        modbus = std::make_unique<TModbusRTU>(QStringLiteral("COM3"));
    // Not started: the ranges alone decide.
    TSegmentScanThread scan(std::move(modbus), start, stop, 200, {}, nullptr);
    QCOMPARE(scan.GridColumns(), columns);
    QCOMPARE(scan.ScanParams(), params);
}

void TestSegmentScan::totalOfAnOpenScanAndStopOnProgress() {
    SKIP_WITHOUT_SIM_RTU();
    receiver.answer = StopAt(Position);
    auto scan = Scan(Rtu(), Range(1, 9600, 0, 1), Range(247, 115200, 2, 2));
    // The total is 247 addresses x 5 speeds x 3 parities x 2 stop-bit settings = 7410. The first
    // Position is answered with Stop, so one frame is sent and the port is still closed.
    QCOMPARE(receiver.messages, QList<Message>({{Maximum, 7410}, {Position, 1}}));
    QCOMPARE(wire->frames.size(), 1);
    QCOMPARE(wire->closes, 1);
    QVERIFY(scan->Found.isEmpty());
}

void TestSegmentScan::stopOnFoundKeepsTheDevices() {
    SKIP_WITHOUT_SIM_RTU();
    receiver.answer = StopAt(Found);
    auto scan = Scan(Rtu(), Range(9, 9600, 2, 1), Range(12, 9600, 2, 1));
    // Address 9 is silent and only counted. Address 10 answers, and the Stop given to its
    // FoundCount ends the scan before Position 2, with the device already in the list.
    QCOMPARE(receiver.messages, QList<Message>({{Maximum, 4}, {Position, 1}, {Found, 1}}));
    QCOMPARE(scan->Found.size(), 1);
    QCOMPARE(scan->Found[0].Settings.Address, 10);
    QCOMPARE(wire->closes, 1);
}

void TestSegmentScan::deviceListedForEachLineSettingItAnswers() {
    SKIP_WITHOUT_SIM_RTU();
    // A pseudo-terminal carries no parity, so the device answers under all
    // three; under two stop bits it stays silent.
    auto scan = Scan(Rtu(), Range(11, 9600, 0, 1), Range(11, 9600, 2, 2));
    // One address at one speed, with 3 parities and 2 stop-bit settings, makes 6 probes.
    QCOMPARE(receiver.messages.first(), Message(Maximum, 6));
    QCOMPARE(receiver.messages.last(), Message(Position, 6));
    QCOMPARE(scan->Found.size(), 3);
    for (int parity = 0; parity < 3; ++parity) {
        const TDeviceConnSettings &s = scan->Found[parity].Settings;
        QCOMPARE(s.Address, 11);
        QCOMPARE(s.Parity, parity);
        QCOMPARE(s.StopBits, 1);
    }
    QVERIFY(scan->Errors.isEmpty());
}

void TestSegmentScan::missingPortSendsNoMessage() {
    auto scan = Scan(Rtu(QStringLiteral("/dev/no-such-port")), Range(1, 9600, 0, 1),
                     Range(247, 115200, 2, 2));
    // A port that cannot be opened ends the scan before even the total is sent. The reason is left
    // in the global error code, not in the scan's own list, and there is nothing to close.
    QVERIFY(receiver.messages.isEmpty());
    QVERIFY(scan->Found.isEmpty());
    QVERIFY(scan->Errors.isEmpty());
    QCOMPARE(GetModbusErrorCode(), quint8(1));
    QCOMPARE(wire->closes, 0);
}

void TestSegmentScan::refusedLineSettingIsListedAndCounted() {
    SKIP_WITHOUT_SIM_RTU();
    auto rtu = std::make_unique<FaultyRtu>(wire, harness.sim->rtuPath());
    rtu->refuseStopBits = 1;
    const QString port = harness.sim->rtuPath();
    auto scan = Scan(std::move(rtu), Range(10, 9600, 2, 1), Range(11, 9600, 2, 2));
    // The two refused probes are counted at the next probe that is sent.
    QCOMPARE(receiver.messages, QList<Message>({{Maximum, 4}, {Position, 3}, {Position, 4}}));
    QCOMPARE(scan->Errors,
             QStringList{QStringLiteral("Не удалось настроить %1 на скорость 9600 четность "
                                        "Четный (EVEN) стоп биты 1")
                             .arg(port)});
    QVERIFY(scan->Found.isEmpty()); // the devices listen with one stop bit only
}

void TestSegmentScan::exceptionEndsTheScanKeepingTheDevices_data() {
    QTest::addColumn<QString>("raise");
    QTest::addColumn<QString>("error");
    QTest::newRow("ours") << "ours"
                          << "EReadError: Stream read error";
    // The text after the prefix is the exception's own what(), which is the type's name in the GCC
    // and Clang libraries.
    QTest::newRow("standard") << "bad_alloc"
                              << "std::exception: std::bad_alloc";
    QTest::newRow("not even standard") << "int"
                                       << "UnknownException: исключение неизвестного типа";
}

void TestSegmentScan::exceptionEndsTheScanKeepingTheDevices() {
    SKIP_WITHOUT_SIM_RTU();
    QFETCH(QString, raise);
    QFETCH(QString, error);
    auto rtu = std::make_unique<FaultyRtu>(wire, harness.sim->rtuPath());
    // Addresses 10 and 11 are probed normally and the third probe, address 12, throws.
    rtu->throwAfter = 2;
    rtu->raise = raise;
    auto scan = Scan(std::move(rtu), Range(10, 9600, 2, 1), Range(20, 9600, 2, 1));
    QCOMPARE(scan->Found.size(), 2);
    QCOMPARE(scan->Errors, QStringList{error});
    QCOMPARE(wire->closes, 1);
    // The probe that threw is not counted, and the eight addresses after it are not tried.
    QCOMPARE(receiver.messages.last(), Message(Position, 2));
}

void TestSegmentScan::unwritableLogCostsNoProbe() {
    SKIP_WITHOUT_SIM_RTU();
    // Declared outside the block so that the results outlive the blocked log, which has to cover
    // the whole scan.
    std::unique_ptr<TSegmentScanThread> scan;
    {
        const BlockedLog log;
        // Addresses 9 and 12 are silent: their errors go to the log.
        scan = Scan(Rtu(), Range(9, 9600, 2, 1), Range(12, 9600, 2, 1));
    }
    QCOMPARE(receiver.messages, QList<Message>({{Maximum, 4},
                                                {Position, 1},
                                                {Found, 1},
                                                {Position, 2},
                                                {Found, 2},
                                                {Position, 3},
                                                {Position, 4}}));
    QCOMPARE(scan->Found.size(), 2);
    QVERIFY(scan->Errors.isEmpty());
    QCOMPARE(GetModbusErrorCode(), quint8(9));
    QCOMPARE(wire->closes, 1);
}

void TestSegmentScan::deletingWhileRunning_data() {
    QTest::addColumn<bool>("deleteScan"); // or else the receiver
    QTest::newRow("the scan") << true;
    QTest::newRow("the receiver") << false;
}

// The scan waits for the main thread at every message; whichever of the two
// goes first, nothing hangs and nothing is called on a deleted object.
void TestSegmentScan::deletingWhileRunning() {
    QFETCH(bool, deleteScan);
    // The receiver is made on the heap so that the test can delete it in the middle of the scan.
    QPointer<Receiver> to = new Receiver;
    auto scan = Start(std::make_unique<Recording<TModbusTCP>>(wire, QStringLiteral("127.0.0.1"),
                                                              harness.sim->tcpPort(), 1),
                      Range(1, 9600, 0, 1), Range(247, 9600, 0, 1), to);
    // Runs the event loop until three messages have been answered, so the scan is certainly under
    // way before anything is deleted.
    QTRY_VERIFY(to->messages.size() >= 3);
    if (deleteScan) {
        // Unanswered, the scan now waits for its next message.
        QThread::msleep(200);
        // The sleep above ran no event loop, so this number cannot have grown meanwhile and serves
        // as the mark for the check after the deletion.
        const qsizetype sent = to->messages.size();
        {
            // A deadlock in reset() would block the main thread, and with it QTest's own waiting,
            // so another thread has to keep the time.
            const Watchdog watchdog("deleting a running scan");
            scan.reset();
        }
        // By the time the deletion returns the port has been closed, although the scan never
        // reached its end.
        QCOMPARE(wire->closes, 1);
        QTest::qWait(200); // the message left queued goes with the scan
        QCOMPARE(to->messages.size(), sent);
        // A scan that is deleted does not report its end, so the callback must not have run.
        QVERIFY(!ended);
        delete to;
    } else {
        // The scan may be waiting for this very object's answer, so deleting it has to release the
        // wait. Without a receiver the scan then carries on unasked.
        delete to;
        QVERIFY(QTest::qWaitFor([this] { return ended; }, 60000));
        QCOMPARE(scan->Found.size(), 2); // 10 and 11: the scan went on to the end
        // One frame per address, so no probe was lost or repeated when the receiver went away.
        QCOMPARE(wire->frames.size(), 247);
        QCOMPARE(wire->closes, 1);
    }
}

// No widgets are used, so an application object without a GUI is enough. It still provides the
// event loop through which the messages arrive.
QTEST_GUILESS_MAIN(TestSegmentScan)
#include "tst_segmentscan.moc"
