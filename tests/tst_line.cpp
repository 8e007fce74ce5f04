// The line and its queue against devicesim over TCP: reads on the port the
// line keeps, turns that take the wire away from them, and the order of both.

#include "modbus/ModbusTcp.h"
#include "procedures/Line.h"
#include "sim/SimHarness.h"

#include <QTimer>
#include <QtTest>

#include <stdexcept>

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

private slots:
    void initTestCase() { QVERIFY(FSim.start({Device})); }

    // Jobs run in the order asked: a read asked for during a turn waits for
    // the turn to give the wire back, and the turn begins on a closed port.
    void jobsRunInOrder() {
        TLine line;
        line.SetKeepOpen(true);
        QStringList log;
        Read(line, log, "read 1");
        bool portOpenInTurn = true;
        line.Take([&](TLine::TGiveBack GiveBack) {
            log << "turn";
            portOpenInTurn = line.PortOpen();
            // The turn's own worker would run now; it ends a while later.
            QTimer::singleShot(300, &line, [&log, GiveBack] {
                log << "turn over";
                GiveBack();
            });
        });
        Read(line, log, "read 2");
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        QCOMPARE(log, (QStringList{"read 1", "turn", "turn over", "read 2"}));
        QVERIFY(!portOpenInTurn);
        QVERIFY(line.PortOpen());
    }

    // While reads keep coming the port stays open: one connection for many
    // reads. Letting go closes it; the next read connects afresh. Without
    // keep-open every read has a connection of its own.
    void portKeptBetweenReads_data() {
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<int>("connections"); // for five reads
        QTest::newRow("kept") << true << 1;
        QTest::newRow("not kept") << false << 5;
    }
    void portKeptBetweenReads() {
        QFETCH(bool, keepOpen);
        QFETCH(int, connections);
        TLine line;
        line.SetKeepOpen(keepOpen);
        QStringList log;
        const int before = Connections();
        for (int i = 0; i < 5; ++i)
            Read(line, log, "read");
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

    // Hold waits for the read on the wire, has the line to itself, and gives
    // it back even when its work fails.
    void holdGivesTheLineBack() {
        TLine line;
        line.SetKeepOpen(true);
        QStringList log;
        Read(line, log, "read 1");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, line.Hold([&] {
            log << QStringLiteral("hold, port %1").arg(line.PortOpen() ? "open" : "closed");
            Read(line, log, "read 2"); // asked for meanwhile: waits
            throw std::runtime_error("work failed");
        }));
        QTRY_VERIFY_WITH_TIMEOUT(!line.Busy(), 20000);
        QCOMPARE(log, (QStringList{"read 1", "hold, port closed", "read 2"}));
    }
};

QTEST_GUILESS_MAIN(TestLine)
#include "tst_line.moc"
