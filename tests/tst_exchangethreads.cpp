// The device exchange threads against devicesim: real worker threads, the
// simulator's TCP and pseudo-terminal transports, and the test's event loop
// carrying the termination handlers to the main thread.

#include "tests/support/BlockedLog.h"
#include "tests/support/RecordingMaster.h"
#include "tests/support/SimRtu.h"

#include "procedures/ModBusProcedures.h"
#include "procedures/ModBusProceduresTesting.h"
#include "settings/SettingKinds.h"
#include "sim/SimHarness.h"

#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <new>

namespace {

// The simulated device and the masters must agree on these four values. The first, address 10, is
// the 0A that opens each expected frame.
const SimLineSettings Device{10, 9600, 2, 1};
const TDeviceConnSettings Conn{10, 9600, 2, 1};

// What the termination handler saw.
struct Outcome {
    // Wait() polls this flag, so Record() sets it after all the other fields.
    bool handled = false;
    bool result = false;
    QString failure;
    // Stays 0 unless the sender is a TReadConfigAfterRebootThread.
    int attempts = 0;
    QObject *sender = nullptr;
    QThread *handlerThread = nullptr;
};

// Builds a handler that copies the results out while the thread object still exists, since the
// thread frees itself afterwards. The closure holds a reference, so the Outcome must outlive the
// exchange.
TNotifyEvent Record(Outcome &out) {
    return [&out](QObject *sender) {
        auto *thread = static_cast<TDeviceExchangeThread *>(sender);
        out.result = thread->Result;
        out.failure = thread->FailureText;
        if (auto *reboot = qobject_cast<TReadConfigAfterRebootThread *>(thread))
            out.attempts = reboot->Attempts;
        out.sender = sender;
        out.handlerThread = QThread::currentThread();
        out.handled = true;
    };
}

// Searches the sections in order and returns the first match, or null if no section knows the
// name. Callers use the result directly, so the name must be one from the patterns.
TSetting *Find(const TDeviceConfig &config, const QString &name) {
    for (const auto &block : config) {
        if (TSetting *s = block->SettingByCodeName(name))
            return s;
    }
    return nullptr;
}

// A master whose transactions raise what no transport raises.
class Throwing : public Recording<TModbusTCP> {
public:
    using Recording::Recording;
    // The very first request throws, at a point where the port is already open. The
    // "std::bad_alloc" row relies on this to see the port closed once all the same.
    bool DoTransaction(TModbusBuffer &, TModbusBuffer &, int, int &) override {
        throw std::bad_alloc();
    }
};

bool AnyChanges(const TDeviceConfig &config) {
    return std::any_of(config.begin(), config.end(),
                       [](const auto &block) { return block->HasChanges(); });
}

} // namespace

class TestExchangeThreads : public QObject {
    Q_OBJECT

    SimHarness harness;
    // Worker threads get a pointer to this object and work on it directly, so a test touches it
    // only before a start or after Wait() has returned.
    TDeviceConfig config;
    // Shared by every master made within one test. Assigning an empty record through the pointer
    // clears the frames in place, which lets a test drop the traffic of its preparation.
    SentFrames wire;

    std::unique_ptr<TModbusInterface> Tcp() {
        return std::make_unique<Recording<TModbusTCP>>(wire, QStringLiteral("127.0.0.1"),
                                                       harness.sim->tcpPort(), 1);
    }
    // Without a path this opens the simulator's own line; a path is given only to name a port that
    // does not exist.
    std::unique_ptr<TModbusInterface> Rtu(const QString &path = {}) {
        return std::make_unique<Recording<TModbusRTU>>(wire, path.isEmpty() ? harness.sim->rtuPath()
                                                                            : path);
    }
    // Processes events while it waits, which the termination handler needs to run on this thread.
    // Returns false if 30 seconds pass without it.
    static bool Wait(const Outcome &out) {
        return QTest::qWaitFor([&out] { return out.handled; }, 30000);
    }
    // Reads all sections over TCP and reports whether that worked. Its frames and its close land
    // in wire too, so tests that compare traffic clear the record afterwards.
    bool Read(TDeviceConfig &into) {
        Outcome out;
        StartThread<TReadConfigThread>(Tcp(), Conn, &into, 200, false, Record(out));
        return Wait(out) && out.result;
    }

private slots:
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        // The last Modbus error outlives a test, and several tests expect code 0.
        ClearModbusError();
        QVERIFY(harness.start({Device}, 400));
        config.clear();
        LoadSettingsPatterns(config);
        wire = std::make_shared<WireRecord>();
    }

    void readsEverySectionAndHandsOverOnTheMainThread();
    void writesOnlyTheChangedStretches_data();
    void writesOnlyTheChangedStretches();
    void readFromEepromSendsTheCommandFirst();
    void commands_data();
    void commands();
    void rereadAfterRebootWaitsForTheDevice();
    void rereadGivesUpAfterTenAttempts();
    void portThatCannotBeOpened();
    void nonModbusErrorEndsTheWork();
    void unwritableLogEndsNothing_data();
    void unwritableLogEndsNothing();
};

void TestExchangeThreads::readsEverySectionAndHandsOverOnTheMainThread() {
    // An unsaved edit that the read must overwrite: pidP goes from 5 back to the device's 0.10.
    Find(config, QStringLiteral("pidP"))->ValueFromString(QStringLiteral("5"));
    Outcome out;
    QPointer<TReadConfigThread> thread =
        StartThread<TReadConfigThread>(Tcp(), Conn, &config, 200, false, Record(out));
    QObject *raw = thread.data();
    QVERIFY(Wait(out));

    QVERIFY(out.result);
    QCOMPARE(out.sender, raw);
    QCOMPARE(out.handlerThread, QThread::currentThread());
    QTRY_VERIFY(thread.isNull()); // freed after the handler
    // One request for each section: address, function 3, first register, register count. The first
    // frame asks for 0x2B = 43 registers from 0x03E7 = 999, the others for 14 from 1099 and 4 from
    // 1499.
    QCOMPARE(hexFrames(wire->frames),
             QStringList({"0A 03 03 E7 00 2B", "0A 03 04 4B 00 0E", "0A 03 05 DB 00 04"}));
    QCOMPARE(wire->closes, 1);
    QCOMPARE(Find(config, QStringLiteral("version"))->GetDisplayValue(), QStringLiteral("1.2"));
    QCOMPARE(Find(config, QStringLiteral("pidP"))->GetDisplayValue(), QStringLiteral("0.10"));
    QCOMPARE(Find(config, QStringLiteral("modbusAddress"))->GetDisplayValue(),
             QStringLiteral("10"));
    QVERIFY(!AnyChanges(config)); // the edit in progress gave way to the device
}

void TestExchangeThreads::writesOnlyTheChangedStretches_data() {
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("eeprom");
    QTest::addColumn<QStringList>("heads"); // first six bytes of each request

    QTest::newRow("nothing changed") << QStringList{} << false << QStringList{};
    // The EEPROM command does not depend on there being changes: function 6 writes 1 to register
    // 0x0577 = 1399.
    QTest::newRow("nothing changed, store in EEPROM")
        << QStringList{} << true << QStringList{"0A 06 05 77 00 01"};
    // Register 0x05DB = 1499 gets 0x0B = 11. The check afterwards still uses address 10, so the
    // test counts on the new address not taking effect at once.
    QTest::newRow("one register goes out as function 6")
        << QStringList{"modbusAddress=11"} << false << QStringList{"0A 06 05 DB 00 0B"};
    // A float fills two registers, so even a single one needs function 16 (0x10), here with count
    // 2 from 0x0400 = 1024.
    QTest::newRow("one float") << QStringList{"pumpPercentMin=1"} << false
                               << QStringList{"0A 10 04 00 00 02"};
    // One request spans from the first changed register to the last: 0x29 = 41 registers from
    // 0x03E9 = 1001, thus up to 1041. The unchanged values between them go out again with it.
    QTest::newRow("unchanged values in between")
        << QStringList{"leakSensorExists=1", "relay2SecondPumpDelayTime=7"} << false
        << QStringList{"0A 10 03 E9 00 29"};
    // Each section gets its own request, and the EEPROM command comes last, so that what is stored
    // already includes both edits.
    QTest::newRow("two sections, then EEPROM")
        << QStringList{"pidP=0.5", "modbusParity=1"} << true
        << QStringList{"0A 10 04 04 00 02", "0A 06 05 DD 00 01", "0A 06 05 77 00 01"};
}

void TestExchangeThreads::writesOnlyTheChangedStretches() {
    QFETCH(QStringList, edits);
    QFETCH(bool, eeprom);
    QFETCH(QStringList, heads);

    // Change tracking compares with what the device holds, so the configuration is read first and
    // the traffic of that read is dropped.
    QVERIFY(Read(config));
    *wire = {};
    for (const QString &edit : edits) {
        const QStringList kv = edit.split(u'=');
        Find(config, kv[0])->ValueFromString(kv[1]);
    }
    // Guards the table itself: an edit equal to the device's value would change nothing and the
    // row would prove little.
    QCOMPARE(AnyChanges(config), !edits.isEmpty());

    Outcome out;
    StartThread<TWriteConfigThread>(Tcp(), Conn, &config, 200, eeprom, Record(out));
    QVERIFY(Wait(out));
    QVERIFY2(out.result, qPrintable(GetModbusErrorText()));
    // Six bytes cover address, function, first register and count for function 16, and the
    // complete request for function 6. The data of longer writes is checked by reading it back.
    QCOMPARE(hexFrames(wire->frames, 6), heads);
    QVERIFY(!AnyChanges(config));

    // The device holds what was written.
    TDeviceConfig check;
    // A fresh set of patterns, so that the values compared below come from the device and not from
    // the edited copy.
    LoadSettingsPatterns(check);
    QVERIFY(Read(check));
    for (const QString &edit : edits) {
        const QString name = edit.section(u'=', 0, 0);
        QCOMPARE(Find(check, name)->GetDisplayValue(), Find(config, name)->GetDisplayValue());
    }
}

void TestExchangeThreads::readFromEepromSendsTheCommandFirst() {
    // The working value differs from the EEPROM, which still has the factory one.
    QVERIFY(Read(config));
    Find(config, QStringLiteral("pidP"))->ValueFromString(QStringLiteral("0.5"));
    Outcome write;
    // Written without the EEPROM command, so 0.5 exists only in the working registers.
    StartThread<TWriteConfigThread>(Tcp(), Conn, &config, 200, false, Record(write));
    QVERIFY(Wait(write) && write.result);
    *wire = {};

    Outcome out;
    StartThread<TReadConfigThread>(Tcp(), Conn, &config, 200, true, Record(out));
    QVERIFY(Wait(out));
    QVERIFY(out.result);
    // The load command at register 0x0578 = 1400 has to precede the three reads. Sent after them,
    // it would leave 0.5 in the result instead of the stored 0.10.
    QCOMPARE(hexFrames(wire->frames), QStringList({"0A 06 05 78 00 01", "0A 03 03 E7 00 2B",
                                                   "0A 03 04 4B 00 0E", "0A 03 05 DB 00 04"}));
    QCOMPARE(Find(config, QStringLiteral("pidP"))->GetDisplayValue(), QStringLiteral("0.10"));
}

// The four commands write 1 to neighbouring registers, 0x0577 to 0x057A. The table carries them as
// int and commands() casts them back.
void TestExchangeThreads::commands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("frame");
    QTest::newRow("store in EEPROM") << int(dcWriteToEEPRom) << "0A 06 05 77 00 01";
    QTest::newRow("load from EEPROM") << int(dcReadFromEEPRom) << "0A 06 05 78 00 01";
    QTest::newRow("factory defaults") << int(dcFactoryDefaults) << "0A 06 05 79 00 01";
    QTest::newRow("reboot") << int(dcReboot) << "0A 06 05 7A 00 01";
}

void TestExchangeThreads::commands() {
    QFETCH(int, command);
    QFETCH(QString, frame);
    Outcome out;
    StartThread<TExecCommandThread>(Tcp(), Conn, TDeviceCommand(command), 200, Record(out));
    QVERIFY(Wait(out));
    QVERIFY2(out.result, qPrintable(GetModbusErrorText()));
    QCOMPARE(hexFrames(wire->frames), QStringList{frame});
}

void TestExchangeThreads::rereadAfterRebootWaitsForTheDevice() {
    SKIP_WITHOUT_SIM_RTU();
    Outcome reboot;
    StartThread<TExecCommandThread>(Rtu(), Conn, dcReboot, 100, Record(reboot));
    QVERIFY(Wait(reboot) && reboot.result);

    Outcome out;
    // Has to be set before the thread starts, as the attempts begin at once.
    SetRebootRetryPause(100);
    StartThread<TReadConfigAfterRebootThread>(Rtu(), Conn, &config, 100, false, Record(out));
    QVERIFY(Wait(out));
    QVERIFY2(out.result, qPrintable(GetModbusErrorText()));
    // More than one attempt shows that the first met a device still rebooting; fewer than the
    // maximum shows that the thread stopped as soon as a read worked.
    QVERIFY2(out.attempts > 1 && out.attempts < TReadConfigAfterRebootThread::MaxAttempts,
             qPrintable(QString::number(out.attempts)));
    // The failed attempts before it leave no error behind.
    QCOMPARE(GetModbusErrorCode(), quint8(0));
    QCOMPARE(GetModbusErrorText(), QString());
    QCOMPARE(Find(config, QStringLiteral("version"))->GetDisplayValue(), QStringLiteral("1.2"));
    QCOMPARE(wire->closes, 2); // the reboot's port, then the re-read's, once each
}

void TestExchangeThreads::rereadGivesUpAfterTenAttempts() {
    SKIP_WITHOUT_SIM_RTU();
    SimFaults silent;
    silent.noAnswer = true;
    // The device stays silent for the whole test, so no attempt can succeed.
    harness.sim->device(10)->setFaults(silent);

    Outcome out;
    SetRebootRetryPause(5);
    // With the limit at 0, the number of attempts alone decides when the thread gives up.
    SetRebootWaitLimit(0);
    // The limit is not part of this object and would carry over into later tests. The guard puts
    // 30000 back even when a check below returns early.
    const auto restore = qScopeGuard([] { SetRebootWaitLimit(30000); });
    StartThread<TReadConfigAfterRebootThread>(Rtu(), Conn, &config, 30, false, Record(out));
    QVERIFY(Wait(out));
    QVERIFY(!out.result);
    QCOMPARE(out.attempts, 10);
    QCOMPARE(GetModbusErrorCode(), quint8(9));
    // Every attempt starts again with the first section and fails there.
    QCOMPARE(hexFrames(wire->frames), QStringList(10, QStringLiteral("0A 03 03 E7 00 2B")));
    // All ten attempts share one open port, which is closed once at the end.
    QCOMPARE(wire->closes, 1);
}

void TestExchangeThreads::portThatCannotBeOpened() {
    Outcome out;
    StartThread<TReadConfigThread>(Rtu(QStringLiteral("/dev/no-such-port")), Conn, &config, 100,
                                   false, Record(out));
    QVERIFY(Wait(out));
    QVERIFY(!out.result);
    QCOMPARE(GetModbusErrorCode(), quint8(1));
    QVERIFY(wire->frames.isEmpty());
    // A port that never opened must not be closed either.
    QCOMPARE(wire->closes, 0);
}

void TestExchangeThreads::nonModbusErrorEndsTheWork() {
    QVERIFY(Read(config));
    *wire = {};
    // A file's version applied over the device's puts a changed read-only
    // setting before the writable ones edited after it.
    Find(config, QStringLiteral("version"))->ValueFromString(QStringLiteral("5"));
    // Shares a section with version, so the changed stretch holds a read-only and a writable
    // register. The address edited next lies in a later section, which must not be reached.
    Find(config, QStringLiteral("leakSensorExists"))->ValueFromString(QStringLiteral("1"));
    Find(config, QStringLiteral("modbusAddress"))->ValueFromString(QStringLiteral("12"));

    Outcome out;
    // EEPROM storing is asked for so that a thread carrying on after the failure would show up as
    // an extra frame.
    StartThread<TWriteConfigThread>(Tcp(), Conn, &config, 200, true, Record(out));
    QVERIFY(Wait(out));
    QVERIFY(!out.result);
    QCOMPARE(out.failure,
             QStringLiteral("Exception: Internal error, invalid settings block, mix of RO and RW "
                            "registers"));
    // The two ways of failing stay apart: this error is reported in FailureText, while the Modbus
    // code remains 0.
    QCOMPARE(GetModbusErrorCode(), quint8(0));
    QVERIFY(wire->frames.isEmpty()); // neither later sections nor the EEPROM command
    QCOMPARE(wire->closes, 1);
    // The edit still counts as changed because it was never sent, so a later write can pick it up.
    QVERIFY(Find(config, QStringLiteral("modbusAddress"))->HasChanged());
}

// The work column picks the thread and transport below. A Modbus failure shows as a code with an
// empty failure text, any other error as a text with code 0, and closes is 0 only where the port
// never opened.
void TestExchangeThreads::unwritableLogEndsNothing_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("error"); // last Modbus error code
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("closes");

    QTest::newRow("port that cannot be opened") << "no port" << false << 1 << "" << 0;
    QTest::newRow("device silent over RTU") << "silent" << false << 9 << "" << 1;
    QTest::newRow("error that is no Modbus failure")
        << "read-only mix" << false << 0
        << "Exception: Internal error, invalid settings block, mix of RO and RW registers" << 1;
    // An exception from outside the program's own classes is reported under the name
    // std::exception, followed by its what() text.
    QTest::newRow("std::bad_alloc")
        << "bad_alloc" << false << 0 << "std::exception: std::bad_alloc" << 1;
    QTest::newRow("success over RTU") << "read" << true << 0 << "" << 1;
    QTest::newRow("verbose success over RTU") << "verbose rtu" << true << 0 << "" << 1;
    QTest::newRow("verbose success over TCP") << "verbose tcp" << true << 0 << "" << 1;
}

// Every way an exchange ends writes to the log or may; with a log that cannot
// be written the exchange ends the same way, the port is closed and the
// termination handler runs.
void TestExchangeThreads::unwritableLogEndsNothing() {
    QFETCH(QString, work);
    QFETCH(bool, result);
    QFETCH(int, error);
    QFETCH(QString, failure);
    QFETCH(int, closes);

    if (work == "read-only mix") {
        QVERIFY(Read(config));
        *wire = {};
        // Here version is the only edit in its section, and the write must still end with the same
        // message.
        Find(config, QStringLiteral("version"))->ValueFromString(QStringLiteral("5"));
        Find(config, QStringLiteral("modbusAddress"))->ValueFromString(QStringLiteral("12"));
    } else if (work == "silent") {
        SimFaults silent;
        silent.noAnswer = true;
        harness.sim->device(10)->setFaults(silent);
    }
    // Blocks the log from here to the end of the row. The preparation above comes first, so it
    // still runs with the log as it was.
    const BlockedLog log;
    const bool verbose = work.startsWith(QStringLiteral("verbose"));
    SetVerboseLog(verbose);
    // Locals are destroyed in reverse order, so verbose logging is switched off again before the
    // log is released.
    const auto quiet = qScopeGuard([] { SetVerboseLog(false); });

    Outcome out;
    // The last branch serves both "read" and "verbose rtu", which differ only in the verbose
    // switch set above.
    if (work == "no port")
        StartThread<TReadConfigThread>(Rtu(QStringLiteral("/dev/no-such-port")), Conn, &config, 100,
                                       false, Record(out));
    else if (work == "silent")
        StartThread<TReadConfigThread>(Rtu(), Conn, &config, 30, false, Record(out));
    else if (work == "read-only mix")
        StartThread<TWriteConfigThread>(Tcp(), Conn, &config, 200, false, Record(out));
    else if (work == "bad_alloc")
        StartThread<TReadConfigThread>(std::make_unique<Throwing>(wire, QStringLiteral("127.0.0.1"),
                                                                  harness.sim->tcpPort(), 1),
                                       Conn, &config, 200, false, Record(out));
    else if (work == "verbose tcp")
        StartThread<TReadConfigThread>(Tcp(), Conn, &config, 200, false, Record(out));
    else
        StartThread<TReadConfigThread>(Rtu(), Conn, &config, 100, false, Record(out));
    QVERIFY(Wait(out));
    // The expected values are those of an exchange with a working log: the silent device gives
    // code 9 and the missing port code 1, as in the tests above.
    QCOMPARE(out.result, result);
    QCOMPARE(GetModbusErrorCode(), quint8(error));
    QCOMPARE(out.failure, failure);
    QCOMPARE(wire->closes, closes);
}

QTEST_GUILESS_MAIN(TestExchangeThreads)
#include "tst_exchangethreads.moc"
