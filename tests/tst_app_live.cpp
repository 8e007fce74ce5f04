// The live readings without a window, against devicesim over loopback TCP:
// polls and the user's exchanges take turns on the line (the simulator's
// request log shows the order), a failed poll says why and changes nothing
// else, and the history keeps the newest samples and exports exactly those.

#include "sim/SimHarness.h"
#include "sim/SimRequestLog.h"
#include "tests/support/LogText.h"
#include "tests/support/SessionBlocks.h"
#include "tests/support/SimRtu.h"

#include "app/session/DeviceSession.h"
#include "modbus/ModbusRtu.h"
#include "procedures/ModBusProceduresTesting.h"
#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"
#include "share/OrlentaLog.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The registers of a sample with the given readings, through the settings.
TRegisters Sample(TSettingsBlock &Live, const QHash<QString, QString> &Values) {
    TRegisters registers(14);
    qint32 offset = 0;
    for (const auto &setting : Live.Settings) {
        setting->ParseValue(Values.value(setting->CodeName, QStringLiteral("0")));
        setting->ToRegisters(registers, offset);
    }
    return registers;
}

} // namespace

class TestLiveReadings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void pollsAndExchangesTakeTurns_data();
    void pollsAndExchangesTakeTurns();
    void failedPollThenGoodOne();
    void rtuPortHeldWhilePollingAndGivenBack();
    void readsTakeSamples_data();
    void readsTakeSamples();
    void historyWrapsAndExportsWhatItHolds();

private:
    // A session that has read the device.
    std::unique_ptr<TDeviceSession> OpenSession();

    SimHarness FSim;
    QTemporaryDir FDir;
    QString FRequestLog;
    QString FLog;
    TConnectionChoice FChoice;
};

void TestLiveReadings::initTestCase() {
    QVERIFY(FDir.isValid());
    FRequestLog = FDir.filePath("requests.log");
    FLog = FDir.filePath("program.log");
    OpenLog(FLog, false);
    SetRebootRetryPause(100);
    SimOptions options;
    options.tcpPort = 0;
    options.silentPeriodMs = 300;
    options.rtu = SimRtuLine::available();
    options.devices.append({{10, 9600, 2, 1}, 0x0102});
    options.requestLog = FRequestLog;
    QVERIFY(FSim.start(options));
    FChoice = LoopbackTcp(FSim.sim->tcpPort(), 1);
}

void TestLiveReadings::init() {
    SKIP_RTU_ROW_WITHOUT_SIM();
    FSim.sim->device(10)->setFaults({});
}

void TestLiveReadings::cleanupTestCase() {
    CloseLog();
}

std::unique_ptr<TDeviceSession> TestLiveReadings::OpenSession() {
    auto session = std::make_unique<TDeviceSession>();
    session->LoadPatterns();
    session->SetConnection(FChoice);
    const TExchangeOutcome read = RunExchange(*session, TDeviceAction::Read);
    if (!read.Success)
        qWarning("read: %s", qPrintable(read.ErrorText));
    return session;
}

// Polling as fast as it can while the device answers slowly: an exchange
// asked for during a poll goes out right after that poll, its requests
// follow each other with no poll between them, and polling goes on after it,
// all on the one connection the line keeps.
void TestLiveReadings::pollsAndExchangesTakeTurns_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("edit");  // setting=value typed first, if any
    QTest::addColumn<int>("liveReads"); // reads of the live section among the exchange's requests
    QTest::newRow("write") << int(TDeviceAction::Write) << "pumpRestTime=33" << 0;
    QTest::newRow("write and store") << int(TDeviceAction::WriteAndStore) << "pidP=0,4" << 0;
    QTest::newRow("read again") << int(TDeviceAction::ReadAgain) << "" << 1;
    QTest::newRow("store") << int(TDeviceAction::StoreEEProm) << "" << 0;
}

void TestLiveReadings::pollsAndExchangesTakeTurns() {
    QFETCH(int, action);
    QFETCH(QString, edit);
    QFETCH(int, liveReads);
    auto session = OpenSession();
    if (!edit.isEmpty()) {
        const QString code = edit.section('=', 0, 0);
        TSettingsBlock *block = BlockOf(*session, code);
        EditSettingText(*block, *block->SettingByCodeName(code), edit.section('=', 1));
        session->Edited();
    }
    SimFaults slow;
    slow.delayMs = 60;
    FSim.sim->device(10)->setFaults(slow);
    const qsizetype earlier = simReadRequestLog(FRequestLog).size();

    const int connections = FSim.sim->tcpConnections();
    QSignalSpy polled(&session->Live(), &TLiveFeed::Polled);
    session->Live().SetPollInterval(1);
    session->Live().SetPolling(true);
    QVERIFY(QTest::qWaitFor([&] { return polled.count() >= 2 && session->Live().PollRunning(); },
                            20000));
    const int pollsBefore = int(polled.count());
    const TExchangeOutcome outcome = RunExchange(*session, TDeviceAction(action));
    QVERIFY2(outcome.Success, qPrintable(outcome.ErrorText));
    QCOMPARE(int(polled.count()), pollsBefore + 1); // the one on the wire, no other
    QVERIFY(QTest::qWaitFor([&] { return polled.count() >= pollsBefore + 3; }, 20000));
    session->Live().SetPolling(false);
    QVERIFY(QTest::qWaitFor([&] { return !session->Live().PollRunning(); }, 20000));
    QCOMPARE(FSim.sim->tcpConnections() - connections, 1);

    // "r1099x14" is a poll (or the re-read's own read of the section).
    QStringList requests;
    for (const SimLoggedRequest &r : simReadRequestLog(FRequestLog).mid(earlier))
        requests << QStringLiteral("%1%2%3%4")
                        .arg(r.function == 3 ? "r" : "w")
                        .arg(r.address)
                        .arg(r.function == 6 ? "=" : "x")
                        .arg(r.function == 6 ? r.value : r.count);
    const QString poll = QStringLiteral("r1099x14");
    qsizetype first = 0;
    while (first < requests.size() && requests[first] == poll)
        ++first;
    qsizetype last = requests.size() - 1;
    while (last > first && requests[last] == poll)
        --last;
    const QStringList exchange = requests.mid(first, last - first + 1);
    const QString all = requests.join(' ');
    QVERIFY2(!exchange.isEmpty() && exchange.first() != poll, qPrintable(all));
    QVERIFY2(exchange.count(poll) == liveReads, qPrintable(all));
    QCOMPARE(first, pollsBefore + 1);
    QVERIFY2(requests.size() - last - 1 >= 2, qPrintable(all)); // polling went on
}

// A failed poll says why and when the last good sample came, and leaves the
// readings, the history, the flags and the process-wide Modbus error alone;
// the next good poll takes its sample. A run of failures is logged once.
void TestLiveReadings::failedPollThenGoodOne() {
    auto session = OpenSession();
    TSettingsBlock *main = BlockOf(*session, "pidP");
    EditSettingText(*main, *main->SettingByCodeName("pidP"), "0,7");
    session->Edited();
    const QString pidShown = main->SettingByCodeName("pidP")->GetDisplayValue();
    const TMainWindowState state = session->State();
    const QString status = session->StatusText({});
    TSettingsBlock *live = BlockOf(*session, "currentPressure");
    const QString pidFile = main->SettingByCodeName("pidP")->GetDisplayFile();

    QSignalSpy polled(&session->Live(), &TLiveFeed::Polled);
    const auto pollOnce = [&]() -> TLivePoll {
        const qsizetype before = polled.count();
        if (!session->Live().Poll())
            return {};
        if (!QTest::qWaitFor([&] { return polled.count() > before; }, 20000))
            return {};
        return polled.last().first().value<TLivePoll>();
    };

    QCOMPARE(session->Live().History().Size(), 1); // the read's sample
    const TLivePoll good = pollOnce();
    QVERIFY2(good.Success, qPrintable(good.ErrorText));
    QCOMPARE(good.LastGoodMs, good.TimeMs);
    QCOMPARE(session->Live().History().Size(), 2);
    const QString pressure = live->SettingByCodeName("currentPressure")->GetDisplayValue();

    SimFaults silent;
    silent.noAnswer = true;
    FSim.sim->device(10)->setFaults(silent);
    for (int i = 0; i < 2; ++i) {
        const TLivePoll failed = pollOnce();
        QVERIFY(!failed.Success);
        QCOMPARE(failed.Error, TModbusError::meTcp);
        QVERIFY2(failed.ErrorText.startsWith("ETcpReadTimeout"), qPrintable(failed.ErrorText));
        QCOMPARE(failed.LastGoodMs, good.TimeMs);
    }
    QCOMPARE(session->Live().History().Size(), 2);
    QCOMPARE(live->SettingByCodeName("currentPressure")->GetDisplayValue(), pressure);
    QCOMPARE(GetModbusErrorCode(), quint8(0));
    QCOMPARE(readLogFile(FLog).count("Показания устройства не прочитаны: ETcpReadTimeout"), 1);
    QCOMPARE(session->Journal().Errors().size(), 1);
    QVERIFY(session->Journal().Errors().first().Text.contains("ETcpReadTimeout"));

    FSim.sim->device(10)->setFaults({});
    const TLivePoll back = pollOnce();
    QVERIFY2(back.Success, qPrintable(back.ErrorText));
    QCOMPARE(back.LastGoodMs, back.TimeMs);
    QCOMPARE(session->Live().History().Size(), 3);
    QCOMPARE(session->Live().History().Time(2), back.TimeMs);

    // Nothing but the live readings moved.
    QCOMPARE(session->State(), state);
    QCOMPARE(session->StatusText({}), status);
    QVERIFY(main->SettingByCodeName("pidP")->HasChanged());
    QCOMPARE(main->SettingByCodeName("pidP")->GetDisplayValue(), pidShown);
    QCOMPARE(main->SettingByCodeName("pidP")->GetDisplayFile(), pidFile);
    for (const auto &block : session->Config())
        QCOMPARE(block->HasChanges(), block.get() == main);
}

// On a serial line, polling keeps the port between polls (nobody else can
// open it then), and gives it back for each exchange, after a failed poll,
// and when polling stops; a single poll never keeps it.
void TestLiveReadings::rtuPortHeldWhilePollingAndGivenBack() {
    SKIP_WITHOUT_SIM_RTU();
    TConnectionChoice rtu;
    rtu.PortName = FSim.sim->rtuPath();
    rtu.Device = FChoice.Device;
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(rtu);
    QCOMPARE(RunSessionStep(session, "read"), QString("ok"));
    const auto portFree = [&] {
        TModbusRTU other(rtu.PortName);
        const bool opened = other.DoOpenPort();
        other.DoClosePort();
        return opened;
    };
    QSignalSpy polled(&session.Live(), &TLiveFeed::Polled);
    const auto pollOnce = [&] {
        const qsizetype before = polled.count();
        return session.Live().Poll() &&
               QTest::qWaitFor([&] { return polled.count() > before; }, 20000) &&
               polled.last().first().value<TLivePoll>().Success;
    };

    QVERIFY(pollOnce()); // polling off: a single poll
    QVERIFY(portFree());
    // On, with the timer far off: the polls here are the test's.
    session.Live().SetPollInterval(600000);
    session.Live().SetPolling(true);
    QVERIFY(pollOnce());
    QVERIFY(!portFree());
    QVERIFY(pollOnce());
    QCOMPARE(RunSessionStep(session, "edit:pumpRestTime=41"), QString("ok"));
    QCOMPARE(RunSessionStep(session, "write"), QString("ok"));
    QVERIFY(pollOnce());
    QVERIFY(!portFree());

    SimFaults silent;
    silent.noAnswer = true;
    FSim.sim->device(10)->setFaults(silent);
    QVERIFY(!pollOnce());
    QVERIFY(portFree());
    FSim.sim->device(10)->setFaults({});
    QVERIFY(pollOnce());
    QVERIFY(!portFree());
    session.Live().SetPolling(false);
    QVERIFY(portFree());
    QCOMPARE(RunSessionStep(session, "read-again"), QString("ok"));
    QCOMPARE(BlockOf(session, "pumpRestTime")->SettingByCodeName("pumpRestTime")->GetDisplayValue(),
             QString("41"));
}

// Every good read of all sections adds a sample; a read of a device (not a
// re-read) starts a new history with it. A session that has read and polled
// once holds two samples.
void TestLiveReadings::readsTakeSamples_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("samples");
    QTest::newRow("read") << int(TDeviceAction::Read) << 1;
    QTest::newRow("read again") << int(TDeviceAction::ReadAgain) << 3;
    QTest::newRow("read eeprom") << int(TDeviceAction::ReadEEProm) << 3;
    QTest::newRow("write") << int(TDeviceAction::Write) << 2;
}

void TestLiveReadings::readsTakeSamples() {
    QFETCH(int, action);
    QFETCH(int, samples);
    auto session = OpenSession();
    QVERIFY(RunPoll(session->Live()).Success);
    QCOMPARE(session->Live().History().Size(), 2);
    const TExchangeOutcome outcome = RunExchange(*session, TDeviceAction(action));
    QVERIFY2(outcome.Success, qPrintable(outcome.ErrorText));
    QCOMPARE(session->Live().History().Size(), samples);
    const TLiveHistory &history = session->Live().History();
    QCOMPARE(session->Live().LastGoodSampleMs(), history.Time(history.Size() - 1));
}

// A ring of three: five samples in, the last three kept in order, and the
// CSV has its header and exactly those three rows, numbers in the C locale.
void TestLiveReadings::historyWrapsAndExportsWhatItHolds() {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    TSettingsBlock &live = *config.at(1);
    QCOMPARE(live.Name, QString(LiveSectionName));
    const TLiveReadings readings = LiveReadingsOf(live);
    const QLocale oldLocale;
    QLocale::setDefault(QLocale(QLocale::Russian)); // decimal comma on screen, not in files

    TLiveHistory history(14, 3);
    const qint64 t0 = 1715943787250; // 2024-05-17, 11:03:07.250 UTC
    for (int i = 0; i < 5; ++i)
        history.Append(t0 + 1000 * i, Sample(live, {{"currentPressure", QString("2,%1").arg(i)},
                                                    {"currentPower", "47,5"},
                                                    {"waterValue", "1234,5"},
                                                    {"instantWaterValue", "-0,25"},
                                                    {"pumpWorkingTime", QString::number(3600 + i)},
                                                    {"isWorking", QString::number(i % 2)},
                                                    {"errorCode", i == 4 ? "7" : "0"}}));
    history.Append(t0 + 9000, TRegisters(13)); // not a sample of this section
    QCOMPARE(history.Size(), 3);
    QCOMPARE(history.Time(0), t0 + 2000);
    QCOMPARE(history.Time(2), t0 + 4000);
    QCOMPARE(history.IndexAt(t0 + 2500), 1);
    QCOMPARE(history.IndexAt(t0 + 9000), 3);
    QVERIFY(history.MemoryBytes() <= 3 * (8 + 2 * 14));

    const QByteArray csv = LiveCsv(history, readings);
    QLocale::setDefault(oldLocale);
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 5); // header, three rows, the empty rest after the last break
    QCOMPARE(lines[0], QByteArray("time,currentPressure,currentPower,waterValue,instantWaterValue,"
                                  "pumpWorkingTime,isLeak,isWorking,errorCode"));
    for (int row = 0; row < 3; ++row) {
        const QList<QByteArray> cells = lines[row + 1].split(',');
        QCOMPARE(cells.size(), 9);
        const QDateTime time =
            QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODateWithMs);
        QCOMPARE(time.toMSecsSinceEpoch(), t0 + 1000 * (row + 2));
        QVERIFY2(QRegularExpression("T\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$")
                     .match(QString::fromLatin1(cells[0]))
                     .hasMatch(),
                 cells[0].constData());
        QCOMPARE(cells.mid(1),
                 (QList<QByteArray>{"2." + QByteArray::number(row + 2), "47.5", "1234.5", "-0.25",
                                    QByteArray::number(3600 + row + 2), "0",
                                    QByteArray::number(row % 2), row == 2 ? "7" : "0"}));
    }
    QCOMPARE(lines[4], QByteArray());

    // The file holds the same, and a file that cannot be made says why.
    const QString name = QDir::temp().filePath("tst_app_live.csv");
    QCOMPARE(SaveLiveCsv(history, readings, name), QString());
    QFile saved(name);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), csv);
    saved.remove();
    QVERIFY(SaveLiveCsv(history, readings, "/nonexistent-folder/x.csv").startsWith("Не удалось"));
}

QTEST_GUILESS_MAIN(TestLiveReadings)
#include "tst_app_live.moc"
