// The line and its queue against devicesim over TCP: jobs in the order
// asked, on the port the line keeps while they keep coming.

#include "modbus/ModbusTcp.h"
#include "procedures/Line.h"
#include "sim/SimHarness.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

const SimLineSettings Device{10, 9600, 2, 1};

} // namespace

class TestLine : public QObject {
    Q_OBJECT

    SimHarness FSim;

    TLine::TMakeModbus Gateway() const {
        return [port = FSim.sim->tcpPort()] {
            return std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), port, 2);
        };
    }

    static TPollRequest LiveRead() {
        TPollRequest request;
        request.Device = {10, 9600, 2, 1};
        request.Timeout = 200;
        request.First = 1100;
        request.Count = 14;
        return request;
    }

    // Queues a read that notes its end in Log.
    void Read(TLine &Line, QStringList &Log, const QString &Name) {
        Line.Read(LiveRead(), Gateway(), [&Log, Name](const TPollResult &Result) {
            Log << Name + (Result.Success ? "" : " failed");
        });
    }

    int Connections() const { return FSim.sim->tcpConnections(); }

    // Queues a job that reads on the port it is given, notes whether the
    // port was open already, and reports Fit as its end.
    TLine::TJobId Work(TLine &Line, QStringList &Log, const QString &Name, bool Fit,
                       int SleepMs = 0) {
        auto found = std::make_shared<QString>();
        return Line.Run(
            [found, Fit, SleepMs](TLinePort &Port) {
                *found = Port.IsOpen() ? "open" : "closed";
                TRegisters registers;
                TModbusInterface *modbus = Port.Open({10, 9600, 2, 1}, 200);
                if (!modbus || !modbus->ReadRegisters(10, 1099, 14, registers))
                    *found += " failed";
                QThread::msleep(SleepMs);
                return Fit;
            },
            Gateway(), [&Log, Name, found] { Log << Name + ", port " + *found; });
    }

private slots:
    void initTestCase() { QVERIFY(FSim.start({Device})); }

    // Jobs run in the order asked, each on the port the one before left
    // open when it was already waiting; a job that ends unfit closes the
    // port, and the next one connects afresh.
    void jobsRunInOrderOnTheKeptPort() {
        TLine line;
        const int before = Connections();
        QStringList log;
        Read(line, log, "read 1");
        Work(line, log, "write", true, 300);
        Read(line, log, "read 2");
        Work(line, log, "failed write", false);
        Read(line, log, "read 3");
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        QCOMPARE(log, (QStringList{"read 1", "write, port open", "read 2",
                                   "failed write, port open", "read 3"}));
        QVERIFY(!line.PortOpen());
        QTRY_COMPARE_WITH_TIMEOUT(Connections() - before, 2, 5000);
    }

    // The port stays open while jobs keep coming: with keep-open on, or
    // while the next one already waits. Reads one after another without
    // keep-open each have a connection of their own. Letting go closes the
    // port; the next read connects afresh.
    void portKeptWhileJobsKeepComing_data() {
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<bool>("queuedAtOnce");
        QTest::addColumn<int>("connections"); // for five reads
        QTest::newRow("kept, one after another") << true << false << 1;
        QTest::newRow("not kept, queued at once") << false << true << 1;
        QTest::newRow("not kept, one after another") << false << false << 5;
    }
    void portKeptWhileJobsKeepComing() {
        QFETCH(bool, keepOpen);
        QFETCH(bool, queuedAtOnce);
        QFETCH(int, connections);
        TLine line;
        line.SetKeepOpen(keepOpen);
        QStringList log;
        const int before = Connections();
        for (int i = 0; i < 5; ++i) {
            Read(line, log, "read");
            if (!queuedAtOnce)
                QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        QCOMPARE(log, QStringList(5, "read"));
        QCOMPARE(line.PortOpen(), keepOpen);
        QTRY_COMPARE_WITH_TIMEOUT(Connections() - before, connections, 5000);

        line.Release();
        QVERIFY(!line.PortOpen());
        Read(line, log, "again");
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Connections() - before, connections + 1, 5000);
    }

    // A job taken back while it waits never runs; one taken back on the wire
    // is waited for. Neither's Done comes; the jobs after them run.
    void withdrawnJobs() {
        TLine line;
        QStringList log;
        const TLine::TJobId onWire = Work(line, log, "slow", true, 500);
        const TLine::TJobId waiting = Work(line, log, "waiting", true);
        Read(line, log, "read");
        line.Withdraw(waiting);
        line.Withdraw(onWire);
        QVERIFY(line.Busy());
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        QCOMPARE(log, QStringList{"read"});
    }
};

QTEST_GUILESS_MAIN(TestLine)
#include "tst_line.moc"
