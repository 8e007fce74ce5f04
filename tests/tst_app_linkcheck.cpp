// The link check against devicesim over a pseudo-terminal and loopback TCP:
// the figures of a jittered turnaround, the failures counted by kind as the
// simulator's faults make them, a stop that keeps what was measured, and the
// advice drawn from the figures.

#include "sim/SimHarness.h"
#include "tests/support/LogText.h"
#include "tests/support/SessionBlocks.h"
#include "tests/support/SimRtu.h"

#include "app/linkcheck/LinkCheck.h"
#include "share/OrlentaLog.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

using TExceptionCounts = QMap<quint8, int>;

// The counts the table compares: answers, time-outs, CRC, malformed,
// connection lost.
using TCounts = QList<int>;

TCounts Counts(const TLinkTally &Tally) {
    return {Tally.Answers(), Tally.TimeOuts, Tally.CrcErrors, Tally.Malformed,
            Tally.ConnectionLost};
}

TConnectionChoice Rtu(const QString &Port, const TDeviceConnSettings &Device, int TimeoutMs) {
    TConnectionChoice choice;
    choice.Protocol = TProtocol::RTU;
    choice.PortName = Port;
    choice.RtuTimeout = TimeoutMs;
    choice.Device = Device;
    return choice;
}

TConnectionChoice Tcp(quint16 Port, int Address) {
    return LoopbackTcp(Port, 1, {Address, 0, 0, 0});
}

// A tally of answers with the given round trips and the failures after them.
TLinkTally Tally(const QList<double> &RoundTrips, const QList<TModbusFailure> &Failures = {}) {
    TLinkTally tally;
    for (const double ms : RoundTrips)
        tally.Add({}, ms);
    for (const TModbusFailure &failure : Failures)
        tally.Add(failure, 0);
    tally.Planned = tally.Done;
    return tally;
}

QList<TModbusFailure> Times(int Count, TModbusFailureKind Kind, quint8 Code = 0) {
    return QList<TModbusFailure>(Count, TModbusFailure{Kind, Code});
}

} // namespace

Q_DECLARE_METATYPE(TLinkTally)

class TestLinkCheck : public QObject {
    Q_OBJECT

    SimHarness harness;
    QTemporaryDir dir;

    // Runs a check to its end, or stops it once `stopAfter` reads are done.
    TLinkTally Run(const TConnectionChoice &connection, int count, int stopAfter = -1) {
        bool ended = false;
        TLinkCheckThread check(connection, count, [&](QObject *) { ended = true; });
        connect(&check, &TLinkCheckThread::Progress, &check, [&](int done, int) {
            if (stopAfter >= 0 && done >= stopAfter)
                check.Stop();
        });
        check.start();
        if (!QTest::qWaitFor([&] { return ended; }, 120000))
            qWarning("the check did not end");
        return check.Tally();
    }

    // Device 10 on the given line, with the faults; a converter's port too,
    // and the RTU sides echo when told.
    bool StartSim(const TDeviceConnSettings &line, const QStringList &faults, bool echo = false) {
        SimOptions options;
        options.tcpPort = 0;
        options.rtuTcpPort = 0;
        options.echo = echo;
        options.rtu = SimRtuLine::available();
        options.devices = {{{line.Address, line.Speed, line.Parity, line.StopBits}, 0x0102}};
        for (const QString &fault : faults) {
            QString error;
            if (!options.faults[10].apply(fault, &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
        }
        return harness.start(options);
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        OpenLog(dir.filePath(QStringLiteral("check.log")), false);
    }
    void cleanupTestCase() { CloseLog(); }
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        ClearModbusError();
    }

    void jitteredTurnaround();
    void failuresCountedByKind_data();
    void failuresCountedByKind();
    void stopKeepsTheFiguresAndTheLogHasThem();
    void pauseIsNoPartOfTheRoundTrip();
    void answersPointAtTheSettings_data();
    void answersPointAtTheSettings();
    void advice_data();
    void advice();
};

// A pseudo-terminal hands the bytes over at once, so the round trip is the
// device's turnaround (5 to 35 ms here) and the wire time (41 characters of
// 10 bits at 115200 baud, 3.6 ms) is only reckoned. A pacer would hold each
// byte for its wire time, but on a loaded machine its pauses within a frame
// outlast the simulator's 3 ms frame gap, and the device hears noise.
void TestLinkCheck::jitteredTurnaround() {
    SKIP_WITHOUT_SIM_RTU();
    const TDeviceConnSettings device{10, 115200, 0, 1};
    QVERIFY(StartSim(device, {QStringLiteral("delay=20±15")}));
    const TConnectionChoice connection = Rtu(harness.sim->rtuPath(), device, 500);

    const TLinkTally tally = Run(connection, 30);
    QCOMPARE(tally.Done, 30);
    QCOMPARE(Counts(tally), TCounts({30, 0, 0, 0, 0}));
    QVERIFY(!tally.Stopped);
    const TLinkFigures figures = LinkFigures(connection, tally);
    QCOMPARE(qRound(figures.WireMs * 10), 36);
    QVERIFY2(figures.MinMs >= 5, qPrintable(QString::number(figures.MinMs)));
    QVERIFY(figures.MinMs <= figures.MedianMs && figures.MedianMs <= figures.P95Ms &&
            figures.P95Ms <= figures.MaxMs);
    QVERIFY2(figures.SuggestedTimeout > figures.MaxTurnaroundMs + figures.WireMs,
             qPrintable(LinkCheckReport(connection, tally)));
    QCOMPARE(figures.SuggestedTimeout % 10, 0);
    qInfo("%s", qPrintable(LinkCheckReport(connection, tally)));
}

void TestLinkCheck::failuresCountedByKind_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("count");
    QTest::addColumn<TCounts>("counts"); // answers, time-outs, CRC, malformed, lost
    QTest::addColumn<TExceptionCounts>("exceptions");
    QTest::addColumn<int>("longestTimeOutRun");

    QTest::newRow("RTU, answers 7 then falls silent")
        << false << 10 << QStringList{"answer-first=7", "delay=10±5"} << 12
        << TCounts{7, 5, 0, 0, 0} << TExceptionCounts{} << 5;
    QTest::newRow("RTU, bad CRC") << false << 10 << QStringList{"bad-crc"} << 5
                                  << TCounts{0, 0, 5, 0, 0} << TExceptionCounts{} << 0;
    QTest::newRow("RTU, two devices on the address")
        << false << 10 << QStringList{"twin"} << 5 << TCounts{0, 0, 5, 0, 0} << TExceptionCounts{}
        << 0;
    QTest::newRow("RTU, answer from another address")
        << false << 10 << QStringList{"wrong-address"} << 5 << TCounts{0, 0, 0, 5, 0}
        << TExceptionCounts{} << 0;
    QTest::newRow("TCP, exception 4") << true << 10 << QStringList{"exception=4"} << 5
                                      << TCounts{0, 0, 0, 0, 0} << TExceptionCounts{{4, 5}} << 0;
    QTest::newRow("TCP, no device behind the gateway")
        << true << 12 << QStringList{} << 5 << TCounts{0, 0, 0, 0, 0} << TExceptionCounts{{11, 5}}
        << 0;
    QTest::newRow("TCP, silent device") << true << 10 << QStringList{"no-answer"} << 3
                                        << TCounts{0, 3, 0, 0, 0} << TExceptionCounts{} << 3;
    QTest::newRow("TCP, closed port")
        << true << 0 << QStringList{} << 5 << TCounts{0, 0, 0, 0, 5} << TExceptionCounts{} << 0;
}

void TestLinkCheck::failuresCountedByKind() {
    QFETCH(bool, tcp);
    QFETCH(int, address);
    QFETCH(QStringList, faults);
    QFETCH(int, count);
    QFETCH(TCounts, counts);
    QFETCH(TExceptionCounts, exceptions);
    QFETCH(int, longestTimeOutRun);

    const TDeviceConnSettings device{10, 9600, 2, 1};
    QVERIFY(StartSim(device, faults));
    TConnectionChoice connection;
    if (!tcp) {
        connection = Rtu(harness.sim->rtuPath(), device, 300);
    } else if (address > 0) {
        connection = Tcp(harness.sim->tcpPort(), address);
    } else {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        connection = Tcp(closed.serverPort(), 10);
    }
    const TLinkTally tally = Run(connection, count);
    QCOMPARE(tally.Done, count);
    QCOMPARE(Counts(tally), counts);
    QCOMPARE(tally.Exceptions, exceptions);
    QCOMPARE(tally.LongestTimeOutRun, longestTimeOutRun);
    QVERIFY(!LinkAdvice(connection, tally, LinkFigures(connection, tally)).isEmpty());
}

void TestLinkCheck::stopKeepsTheFiguresAndTheLogHasThem() {
    QVERIFY(StartSim({10, 9600, 2, 1}, {}));
    const TConnectionChoice connection = Tcp(harness.sim->tcpPort(), 10);
    const TLinkTally tally = Run(connection, 100000, 5);
    QVERIFY(tally.Stopped);
    QVERIFY(tally.Done >= 5 && tally.Done < 100000);
    QCOMPARE(tally.Answers(), tally.Done);
    const QString report = LinkCheckReport(connection, tally);
    QVERIFY(report.contains(QStringLiteral(" (остановлена), ответов: %1").arg(tally.Done)));
    // Written by the check's thread before it ended.
    const QString log = readLogFile(dir.filePath(QStringLiteral("check.log")));
    QCOMPARE(missingInOrder(log, report.split(QLatin1Char('\n'))), QString());
}

// The pause between exchanges is kept, and left out of the round trips: the
// time-out advised is the line's, not the line's plus the pause.
void TestLinkCheck::pauseIsNoPartOfTheRoundTrip() {
    constexpr int PauseMs = 400;
    QVERIFY(StartSim({10, 9600, 2, 1}, {}));
    TConnectionChoice connection = Tcp(harness.sim->rtuTcpPort(), 10);
    connection.Protocol = TProtocol::RtuOverTcp;
    connection.PauseMs = PauseMs;
    QElapsedTimer clock;
    clock.start();
    const TLinkTally tally = Run(connection, 3);
    QVERIFY(clock.elapsed() >= 2 * PauseMs);
    QCOMPARE(tally.Answers(), 3);
    const double slowest =
        *std::max_element(tally.RoundTripsMs.cbegin(), tally.RoundTripsMs.cend());
    QVERIFY2(slowest < PauseMs, qPrintable(QString::number(slowest)));
    QVERIFY(LinkCheckReport(connection, tally).contains(QStringLiteral(", пауза 400 мс")));
}

Q_DECLARE_METATYPE(TProtocol)
using TLooksLikeCounts = QMap<TAnswerLooksLike, int>;

void TestLinkCheck::answersPointAtTheSettings_data() {
    QTest::addColumn<TProtocol>("protocol"); // what the check is told
    QTest::addColumn<bool>("toGateway"); // over TCP: the simulator's gateway, else its converter
    QTest::addColumn<bool>("lineEchoes");
    QTest::addColumn<bool>("echoAwaited");
    QTest::addColumn<TLooksLikeCounts>("looksLike");
    QTest::addColumn<QString>("advice"); // the one paragraph of advice has this

    const QString echoOn = QStringLiteral("Отметьте «Адаптер возвращает отправленное (эхо)»");
    QTest::newRow("RTU, the line echoes, echo not set")
        << TProtocol::RTU << false << true << false
        << TLooksLikeCounts{{TAnswerLooksLike::OwnRequest, 3}} << echoOn;
    QTest::newRow("converter echoes, echo not set")
        << TProtocol::RtuOverTcp << false << true << false
        << TLooksLikeCounts{{TAnswerLooksLike::OwnRequest, 3}} << echoOn;
    QTest::newRow("converter without echo, echo set")
        << TProtocol::RtuOverTcp << false << false << true
        << TLooksLikeCounts{{TAnswerLooksLike::WrongEcho, 3}}
        << "снимите отметку «Адаптер возвращает отправленное (эхо)»";
    // The gateway takes the frames for headers announcing 14 bytes more: it
    // has them by the third request, and answers.
    QTest::newRow("converter chosen, a gateway answers")
        << TProtocol::RtuOverTcp << true << false << false
        << TLooksLikeCounts{{TAnswerLooksLike::ModbusTcp, 1}} << "Выберите «Шлюз Modbus TCP»";
    // A converter hands the headers to the line, where no device answers.
    QTest::newRow("gateway chosen, a converter is there")
        << TProtocol::TCP << false << false << false << TLooksLikeCounts{}
        << "выберите «RTU через TCP (прозрачный преобразователь)»";
}

// The answers the master can name, or their absence, lead to the setting
// that is wrong, instead of blaming noise or the line's speed.
void TestLinkCheck::answersPointAtTheSettings() {
    QFETCH(TProtocol, protocol);
    QFETCH(bool, toGateway);
    QFETCH(bool, lineEchoes);
    QFETCH(bool, echoAwaited);
    QFETCH(TLooksLikeCounts, looksLike);
    QFETCH(QString, advice);

    const TDeviceConnSettings device{10, 115200, 0, 1};
    QVERIFY(StartSim(device, {}, lineEchoes));
    TConnectionChoice connection =
        protocol == TProtocol::RTU
            ? Rtu(harness.sim->rtuPath(), device, 300)
            : Tcp(toGateway ? harness.sim->tcpPort() : harness.sim->rtuTcpPort(), 10);
    connection.Protocol = protocol;
    connection.ConverterTimeout = 300;
    connection.Echo = echoAwaited;
    const TLinkTally tally = Run(connection, 3);
    QCOMPARE(tally.Done, 3);
    QCOMPARE(tally.Answers(), 0);
    QCOMPARE(tally.LooksLike, looksLike);
    const QStringList said = LinkAdvice(connection, tally, LinkFigures(connection, tally));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(advice), qPrintable(said.first()));
}

void TestLinkCheck::advice_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("timeout"); // milliseconds for RTU, seconds for TCP
    QTest::addColumn<TLinkTally>("tally");
    QTest::addColumn<int>("suggested");
    QTest::addColumn<QStringList>("starts"); // the advice's paragraphs begin so

    const QList<double> quick{20, 22, 25, 30};
    // 19200 8N1: 21.4 ms on the wire; 1.5 x (30 - 21.4) < 8.6 + 10: 40 ms.
    QTest::newRow("time-out wastes time")
        << false << 1000 << Tally(quick) << 50 << QStringList{"Таймаут 1000 мс больше нужного"};
    QTest::newRow("time-out fits")
        << false << 80 << Tally(quick) << 50 << QStringList{"Таймаут 80 мс подходит"};
    QTest::newRow("time-out too tight")
        << false << 50 << Tally({40, 45, 60}, Times(2, TModbusFailureKind::TimeOut)) << 80
        << QStringList{"Таймаут 50 мс слишком мал", "Отдельные запросы остались без ответа (2)"};
    QTest::newRow("answers lost in a run")
        << false << 200 << Tally(quick, Times(4, TModbusFailureKind::TimeOut)) << 50
        << QStringList{"Таймаут 200 мс больше нужного", "Ответы пропадали подряд, до 4"};
    QTest::newRow("never answered")
        << false << 200 << Tally({}, Times(5, TModbusFailureKind::TimeOut)) << 0
        << QStringList{"Устройство 10 не ответило ни разу"};
    QTest::newRow("every answer garbled")
        << false << 200 << Tally({}, Times(5, TModbusFailureKind::Crc)) << 0
        << QStringList{"Все ответы искажены"};
    QTest::newRow("some answers garbled")
        << false << 80 << Tally(quick, Times(1, TModbusFailureKind::Malformed)) << 50
        << QStringList{"Таймаут 80 мс подходит", "Искажено ответов: 1 из 5"};
    QTest::newRow("gateway's device silent")
        << true << 1 << Tally({}, Times(3, TModbusFailureKind::Exception, 11)) << 0
        << QStringList{"Шлюз ответил исключением 11"};
    QTest::newRow("TCP, slow answers")
        << true << 1 << Tally({300, 900, 1200}) << 2 << QStringList{"Таймаут 1 с слишком мал"};
    // Whether absent addresses behind a gateway are silent or answered with
    // exception 11 at once, one device's figures do not tell.
    QTest::newRow("TCP, time-out wastes time")
        << true << 5 << Tally({30, 40, 60}) << 1
        << QStringList{"Таймаут 5 с больше нужного, хватит 1 с. Лишнее время ждёт каждый запрос"};
}

void TestLinkCheck::advice() {
    QFETCH(bool, tcp);
    QFETCH(int, timeout);
    QFETCH(TLinkTally, tally);
    QFETCH(int, suggested);
    QFETCH(QStringList, starts);

    TConnectionChoice connection =
        tcp ? Tcp(502, 10) : Rtu(QStringLiteral("/dev/ttyUSB0"), {10, 19200, 0, 1}, timeout);
    connection.TcpTimeout = timeout;
    const TLinkFigures figures = LinkFigures(connection, tally);
    QCOMPARE(figures.SuggestedTimeout, suggested);
    const QStringList advice = LinkAdvice(connection, tally, figures);
    QCOMPARE(advice.size(), starts.size());
    for (int i = 0; i < starts.size(); ++i)
        QVERIFY2(advice[i].startsWith(starts[i]), qPrintable(advice[i]));
    // A scan's time is reckoned only where absent addresses are known to be
    // silent: on our own line.
    const bool scanTime = advice.join('\n').contains("сканирование 247 адресов");
    QCOMPARE(scanTime, !tcp && advice.first().contains("больше нужного"));
    // The report says once whether there were failures.
    const QString report = LinkCheckReport(connection, tally);
    QCOMPARE(report.count(QStringLiteral("Сбо")), 1);
}

QTEST_GUILESS_MAIN(TestLinkCheck)
#include "tst_app_linkcheck.moc"
