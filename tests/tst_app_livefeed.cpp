// The live feed as a unit of its own, against devicesim over loopback TCP,
// with a visit of the test's making instead of a device session: what polls,
// a read's sample and a new device do to the readings, the history and the
// run of failures, and when a poll is refused.

#include "sim/SimHarness.h"
#include "tests/support/LogText.h"
#include "tests/support/SessionBlocks.h"

#include "app/session/LiveFeed.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "share/OrlentaLog.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The visit a feed polls for, as the test sets it up: the sections from the
// description, the simulator's gateway, an exchange that runs or not, and
// the failures handed over for the journal.
class TTestVisit : public TLiveFeed::TVisit {
public:
    explicit TTestVisit(const TConnectionChoice &Choice)
        : FChoice(Choice) {
        LoadSettingsPatterns(Config);
    }
    TLine &Line() override { return FLine; }
    const TConnectionChoice &Connection() const override { return FChoice; }
    bool Running() const override { return Exchange; }
    TSettingsBlock *LiveSection() const override {
        return WithLiveSection ? SectionByName(Config, QLatin1String(LiveSectionName)) : nullptr;
    }
    void PollFailed(qint64, const QString &Text) override { Journalled << Text; }

    TDeviceConfig Config;
    bool Exchange = false;
    bool WithLiveSection = true;
    QStringList Journalled;

private:
    TConnectionChoice FChoice;
    TLine FLine;
};

// The section's values as registers.
TRegisters SectionRegisters(const TSettingsBlock &Live, qsizetype Count) {
    TRegisters registers(Count);
    qint32 offset = 0;
    for (const auto &setting : Live.Settings)
        setting->ToRegisters(registers, offset);
    return registers;
}

TRegisters Sample(const TLiveHistory &History, qsizetype Index) {
    const quint16 *registers = History.Registers(Index);
    return TRegisters(registers, registers + History.RegisterCount());
}

} // namespace

class TestLiveFeed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void samplesFromPollsAndReads();
    void failureRunReportedOnce_data();
    void failureRunReportedOnce();
    void noPollWhileRefused_data();
    void noPollWhileRefused();

private:
    SimHarness FSim;
    QTemporaryDir FDir;
    QString FLog;
    TConnectionChoice FChoice;
};

void TestLiveFeed::initTestCase() {
    QVERIFY(FDir.isValid());
    FLog = FDir.filePath("program.log");
    OpenLog(FLog, false);
    QVERIFY(FSim.start({{10, 9600, 2, 1}}));
    FChoice = LoopbackTcp(FSim.sim->tcpPort(), 1);
}

void TestLiveFeed::init() {
    FSim.sim->device(10)->setFaults({});
}

void TestLiveFeed::cleanupTestCase() {
    CloseLog();
}

// The readings and an empty history come from the section; a good poll puts
// the device's registers into the section and the history, a read's sample
// is the section as it stands, and a new device forgets them all.
void TestLiveFeed::samplesFromPollsAndReads() {
    TTestVisit visit(FChoice);
    TLiveFeed feed(visit);
    feed.SectionsLoaded();
    TSettingsBlock &live = *visit.LiveSection();
    QCOMPARE(feed.Readings().size(), live.Settings.size());
    QCOMPARE(feed.Readings().first().CodeName, QString("currentPressure"));
    QCOMPARE(feed.History().RegisterCount(), 14);
    QCOMPARE(feed.History().Size(), 0);
    QCOMPARE(feed.LastGoodSampleMs(), qint64(0));

    QSignalSpy polled(&feed, &TLiveFeed::Polled);
    QVERIFY(feed.Poll());
    QVERIFY(feed.PollRunning());
    QVERIFY(!feed.Poll()); // one at a time
    QVERIFY(polled.wait(20000));
    QCOMPARE(polled.count(), 1);
    QVERIFY(!feed.PollRunning());
    const TLivePoll good = polled.first().first().value<TLivePoll>();
    QVERIFY2(good.Success, qPrintable(good.ErrorText));
    QCOMPARE(good.Registers.size(), 14);
    QCOMPARE(SectionRegisters(live, 14), good.Registers);
    QCOMPARE(feed.History().Size(), 1);
    QCOMPARE(Sample(feed.History(), 0), good.Registers);
    QCOMPARE(feed.LastGoodSampleMs(), good.TimeMs);
    QCOMPARE(good.LastGoodMs, good.TimeMs);

    // The section as a full read left it, with values of the test's.
    auto &pressure = dynamic_cast<TFloatSetting &>(*live.SettingByCodeName("currentPressure"));
    auto &error = dynamic_cast<TIntegerSetting &>(*live.SettingByCodeName("errorCode"));
    pressure.Value = pressure.OrigValue = 3.25f;
    error.Value = error.OrigValue = 7;
    feed.TakeSample();
    QCOMPARE(feed.History().Size(), 2);
    const TLiveReadings &readings = feed.Readings();
    const quint16 *sample = feed.History().Registers(1);
    QCOMPARE(ReadingValue(readings[ReadingIndex(readings, "currentPressure")], sample), 3.25);
    QCOMPARE(ReadingValue(readings[ReadingIndex(readings, "errorCode")], sample), 7.0);
    QCOMPARE(feed.History().Time(1), feed.LastGoodSampleMs());
    QVERIFY(feed.LastGoodSampleMs() >= good.TimeMs);

    feed.NewDevice();
    QCOMPARE(feed.History().Size(), 0);
    QCOMPARE(feed.LastGoodSampleMs(), qint64(0));
    QCOMPARE(feed.Readings().size(), live.Settings.size());
}

// A run of failed polls is journalled and logged once; another failure, a
// good poll, a read's sample or a new device ends the run. Steps: "ex4" and
// "ex6" polls answered with that exception, "good" a good poll, "sample" a
// read's sample, "new" a new device.
void TestLiveFeed::failureRunReportedOnce_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("reported");
    QTest::newRow("one run") << "ex6 ex6 ex6" << 1;
    QTest::newRow("another failure") << "ex6 ex6 ex4 ex4" << 2;
    QTest::newRow("good poll between") << "ex6 good ex6" << 2;
    QTest::newRow("read between") << "ex6 sample ex6" << 2;
    QTest::newRow("new device between") << "ex6 new ex6" << 2;
    QTest::newRow("good polls only") << "good good" << 0;
}

void TestLiveFeed::failureRunReportedOnce() {
    QFETCH(QString, steps);
    QFETCH(int, reported);
    TTestVisit visit(FChoice);
    TLiveFeed feed(visit);
    feed.SectionsLoaded();
    const QString logLine = QStringLiteral("Показания устройства не прочитаны: ");
    const qsizetype loggedBefore = readLogFile(FLog).count(logLine);

    for (const QString &step : steps.split(' ')) {
        if (step == "sample") {
            feed.TakeSample();
            continue;
        }
        if (step == "new") {
            feed.NewDevice();
            continue;
        }
        SimFaults faults;
        faults.exceptionCode = step == "good" ? 0 : step.mid(2).toInt();
        FSim.sim->device(10)->setFaults(faults);
        const qint64 lastGood = feed.LastGoodSampleMs();
        const TLivePoll poll = RunPoll(feed);
        QCOMPARE(poll.Success, step == "good");
        if (!poll.Success) {
            QCOMPARE(poll.Error, TModbusError::meReadException);
            QCOMPARE(poll.LastGoodMs, lastGood);
        }
    }
    QCOMPARE(visit.Journalled.size(), reported);
    QCOMPARE(readLogFile(FLog).count(logLine) - loggedBefore, reported);
    if (reported == 2)
        QCOMPARE(visit.Journalled[0] == visit.Journalled[1], !steps.contains("ex4"));
}

// While an exchange runs, or without the live section, the feed asks for
// no poll, and polling on does not either; once that ends, polling goes on
// by itself.
void TestLiveFeed::noPollWhileRefused_data() {
    QTest::addColumn<bool>("exchange");
    QTest::newRow("exchange runs") << true;
    QTest::newRow("no live section") << false;
}

void TestLiveFeed::noPollWhileRefused() {
    QFETCH(bool, exchange);
    TTestVisit visit(FChoice);
    TLiveFeed feed(visit);
    feed.SectionsLoaded();
    const auto refuse = [&](bool On) {
        if (exchange)
            visit.Exchange = On;
        else
            visit.WithLiveSection = !On;
    };
    refuse(true);
    QSignalSpy polled(&feed, &TLiveFeed::Polled);

    QVERIFY(!feed.Poll());
    QVERIFY(!feed.PollRunning());
    const TLivePoll refused = RunPoll(feed);
    QVERIFY(!refused.Success);
    QVERIFY(!refused.ErrorText.isEmpty());
    feed.SetPollInterval(1);
    feed.SetPolling(true);
    QTest::qWait(100);
    QCOMPARE(polled.count(), 0);
    QVERIFY(visit.Line().KeepOpen());

    refuse(false);
    QVERIFY(QTest::qWaitFor([&] { return polled.count() >= 2; }, 20000));
    feed.SetPolling(false);
    QVERIFY(!visit.Line().KeepOpen());
    QVERIFY(QTest::qWaitFor([&] { return !feed.PollRunning(); }, 20000));
    QVERIFY(polled.last().first().value<TLivePoll>().Success);
    QCOMPARE(feed.History().Size(), polled.count());
}

QTEST_GUILESS_MAIN(TestLiveFeed)
#include "tst_app_livefeed.moc"
