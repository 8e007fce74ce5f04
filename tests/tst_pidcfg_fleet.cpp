// pidcfg fleet and assign as an installer runs them (and write beside the
// fleet where both must agree): the built executable against devicesim
// processes (a gateway each, or a controller each on its pseudo-terminal),
// what reached each controller read from the simulators' request logs and
// state files.

#include "tests/support/DeviceSimProcess.h"
#include "tests/support/ProcessSignal.h"
#include "tests/support/SimRtu.h"

#include "sim/SimRequestLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run finish(QProcess &p, int ms = 120000) {
    Run run;
    if (!p.waitForFinished(ms))
        return run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

Run pidcfg(const QStringList &arguments) {
    QProcess p;
    p.start(QStringLiteral(PIDCFG_EXECUTABLE), arguments);
    return finish(p);
}

QList<QJsonObject> jsonLines(const QString &text) {
    QList<QJsonObject> objects;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    return objects;
}

QList<QJsonObject> journal(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? jsonLines(QString::fromUtf8(file.readAll()))
                                          : QList<QJsonObject>();
}

bool isCommand(const SimLoggedRequest &r) {
    return r.address >= 1399 && r.address <= 1402;
}

// Per device of a request log: how many writes of settings it took, and how
// many store commands.
QMap<int, QPair<int, int>> writesPerDevice(const QString &requestLog) {
    QMap<int, QPair<int, int>> writes;
    for (const SimLoggedRequest &r : simReadRequestLog(requestLog)) {
        if (r.device < 0 || (r.function != 6 && r.function != 16))
            continue;
        if (!isCommand(r))
            ++writes[r.device].first;
        else if (r.address == 1399)
            ++writes[r.device].second;
    }
    return writes;
}

// The stored Modbus section (address, speed index, parity, stop bits) and
// pidP's registers of a device in a devicesim state file.
QJsonArray storedSection(const QString &stateFile, int device, int section) {
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue &d : QJsonDocument::fromJson(file.readAll())["devices"].toArray())
        if (d["address"].toInt() == device)
            return d["eeprom"].toArray().at(section).toArray();
    return {};
}

} // namespace

class TestPidcfgFleet : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    QStringList logOption() const { return {"--log", path("pidcfg.log")}; }

    void writeManifest(const QString &name, const QStringList &rows) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("line,address,file,set\n" + rows.join('\n') + '\n').toUtf8());
    }

    // A gateway with the devices given, each answering Delay ms late.
    std::unique_ptr<DeviceSimProcess> gateway(const QString &requestLog, const QList<int> &devices,
                                              int delay = 0) {
        QStringList arguments{"--tcp", "0", "--request-log", path(requestLog)};
        for (const int device : devices) {
            arguments << "--device" << QString::number(device);
            if (delay > 0)
                arguments << "--fault" << QStringLiteral("%1:delay=%2").arg(device).arg(delay);
        }
        auto sim = std::make_unique<DeviceSimProcess>(arguments);
        return sim;
    }

private slots:
    void init() { SKIP_RTU_ROW_WITHOUT_SIM(); }
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Two gateways, one controller absent: its row fails, the others are
    // written once, stored, read back and found as meant; exit 1.
    void twoGatewaysOneAbsent() {
        auto a = gateway("a.log", {10, 11});
        auto b = gateway("b.log", {10});
        QVERIFY2(a->error().isEmpty() && b->error().isEmpty(), qPrintable(a->error() + b->error()));
        const QString ga = QStringLiteral("tcp:127.0.0.1:%1").arg(a->tcpPort());
        const QString gb = QStringLiteral("tcp:127.0.0.1:%1").arg(b->tcpPort());
        writeManifest("two.csv", {ga + ",10,,pidP=1.5", gb + ",12,,pidP=4", ga + ",11,,pidP=2",
                                  gb + ",10,,pidP=3"});
        const Run r = pidcfg(QStringList{"fleet", path("two.csv"), "--yes", "--eeprom", "--format",
                                         "jsonl", "--journal", path("two.jsonl")} +
                             logOption());
        QCOMPARE(r.status, 1);
        QMap<QString, QString> rows; // "line address": result verified
        for (const QJsonObject &row : jsonLines(r.out))
            rows.insert(row["line"].toString() + " " + QString::number(row["address"].toInt()),
                        row["result"].toString() + " " +
                            (row["verified"].toBool() ? "verified" : "unverified"));
        QCOMPARE(rows, (QMap<QString, QString>{{ga + " 10", "done verified"},
                                               {ga + " 11", "done verified"},
                                               {gb + " 10", "done verified"},
                                               {gb + " 12", "error unverified"}}));
        QVERIFY2(r.err.endsWith("выполнено: 3, ошибок: 1, пропущено: 0\n"), qPrintable(r.err));
        QCOMPARE(journal(path("two.jsonl")).size(), 4);
        const QPair<int, int> once{1, 1};
        QCOMPARE(writesPerDevice(path("a.log")),
                 (QMap<int, QPair<int, int>>{{10, once}, {11, once}}));
        QCOMPARE(writesPerDevice(path("b.log")), (QMap<int, QPair<int, int>>{{10, once}}));
        // One gateway's rows one after the other, in manifest order: no
        // request of 11's row before 10's row is over.
        QList<int> turns;
        for (const SimLoggedRequest &request : simReadRequestLog(path("a.log")))
            if (turns.isEmpty() || turns.last() != request.unit)
                turns << request.unit;
        QCOMPARE(turns, (QList<int>{10, 11}));
    }

    // A controller behind a serial converter that echoes: the row's line
    // reaches it with the command line's echo, written once and verified.
    void converterLine() {
        DeviceSimProcess sim(
            {"--rtu-tcp", "0", "--echo", "--device", "10", "--request-log", path("conv.log")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        const QString line = QStringLiteral("rtutcp:127.0.0.1:%1").arg(sim.rtuTcpPort());
        writeManifest("conv.csv", {line + ",10,,pidP=1.5"});
        const Run r =
            pidcfg(QStringList{"fleet", path("conv.csv"), "--yes", "--echo", "--format", "jsonl"} +
                   logOption());
        QCOMPARE(r.status, 0);
        const QList<QJsonObject> rows = jsonLines(r.out);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["line"].toString(), line);
        QCOMPARE(rows[0]["result"].toString(), QStringLiteral("done"));
        QVERIFY(rows[0]["verified"].toBool());
        QCOMPARE(writesPerDevice(path("conv.log")),
                 (QMap<int, QPair<int, int>>{{10, QPair<int, int>{1, 0}}}));
    }

    // Killed at some moment of the run, or stopped by SIGTERM (the rows in
    // progress are finished and recorded, status 130), then resumed: every
    // row ends done, and every controller took its settings exactly once.
    void killedThenResumed_data() {
        QTest::addColumn<TStop>("stop");
        QTest::newRow("kill") << TStop::Kill;
        QTest::newRow("terminate") << TStop::Terminate;
    }
    void killedThenResumed() {
        QFETCH(TStop, stop);
        for (const char *name : {"ka.log", "kb.log", "kill.jsonl"})
            QFile::remove(path(QLatin1String(name)));
        auto a = gateway("ka.log", {10, 11, 12}, 100);
        auto b = gateway("kb.log", {10, 11, 12}, 100);
        QVERIFY2(a->error().isEmpty() && b->error().isEmpty(), qPrintable(a->error() + b->error()));
        QStringList rows;
        for (const auto &sim : {a.get(), b.get()})
            for (const int device : {10, 11, 12})
                rows << QStringLiteral("tcp:127.0.0.1:%1,%2,,pidP=%3")
                            .arg(sim->tcpPort())
                            .arg(device)
                            .arg(device - 8);
        writeManifest("kill.csv", rows);
        const QString journalFile = path("kill.jsonl");
        const QStringList arguments =
            QStringList{"fleet",     path("kill.csv"), "--yes",    "--eeprom",
                        "--journal", journalFile,      "--format", "jsonl"} +
            logOption();
        QProcess p;
        prepareToStop(p);
        p.start(QStringLiteral(PIDCFG_EXECUTABLE), arguments);
        QVERIFY(QTest::qWaitFor([&] { return journal(journalFile).size() >= 2; }, 60000));
        STOP_PROCESS(p, stop);
        const Run stopped = finish(p, 30000);
        if (stop == TStop::Terminate) {
            QCOMPARE(stopped.status, 130);
            QVERIFY2(stopped.err.contains("прервано; выполнено: "), qPrintable(stopped.err));
            // Every row printed is in the journal.
            QCOMPARE(jsonLines(stopped.out).size(), journal(journalFile).size());
        }
        const qsizetype before = journal(journalFile).size();
        QVERIFY2(before < 6, "the run ended before it was killed");

        const Run resumed = pidcfg(arguments + QStringList{"--resume"});
        QCOMPARE(resumed.status, 0);
        const QList<QJsonObject> out = jsonLines(resumed.out);
        QCOMPARE(out.size(), 6);
        const auto skipped = std::count_if(
            out.begin(), out.end(), [](const QJsonObject &o) { return o["result"] == "skipped"; });
        QCOMPARE(skipped, before);
        // The journal is whole line by line, and each row is done once in it.
        QMap<QString, int> done;
        for (const QJsonObject &record : journal(journalFile)) {
            QVERIFY(!record.isEmpty());
            if (record["result"] == "done")
                ++done[record["line"].toString() + QString::number(record["address"].toInt())];
        }
        QCOMPARE(done.size(), 6);
        QCOMPARE(done.values(), QList<int>(6, 1));
        for (const char *log : {"ka.log", "kb.log"}) {
            const QMap<int, QPair<int, int>> writes = writesPerDevice(path(QLatin1String(log)));
            QCOMPARE(writes.keys(), (QList<int>{10, 11, 12}));
            for (const auto &[settings, stores] : writes.values()) {
                QCOMPARE(settings, 1);
                QVERIFY(stores >= 1);
            }
        }
    }

    // A set value the setting's validator corrects is told once on standard
    // error, by write as by a manifest's row (with its line), whatever the
    // controller or the empty sections held before; the fleet's journal
    // keeps the row's corrections. What the controller then holds is the
    // corrected value.
    void correctionsTold_data() {
        QTest::addColumn<bool>("fleet");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("told"); // empty: no correction
        QTest::addColumn<QString>("held");
        for (const bool fleet : {false, true}) {
            const char *command = fleet ? "fleet" : "write";
            QTest::addRow("%s: above the maximum", command) << fleet << "pumpRestTime=70000"
                                                            << "pumpRestTime: 70000 → 10800"
                                                            << "10800";
            // The empty sections hold 0 already: still the text is corrected.
            QTest::addRow("%s: 0 below the minimum", command) << fleet << "consumptionClicks=0"
                                                              << "consumptionClicks: 0 → 1"
                                                              << "1";
            QTest::addRow("%s: 0.00 below the minimum", command) << fleet << "pidTime=0.00"
                                                                 << "pidTime: 0.00 → 0.01"
                                                                 << "0.01";
            QTest::addRow("%s: in range", command)
                << fleet << "pumpRestTime=60" << QString() << "60";
        }
    }
    void correctionsTold() {
        QFETCH(bool, fleet);
        QFETCH(QString, set);
        QFETCH(QString, told);
        QFETCH(QString, held);
        auto sim = gateway("corrected.log", {10});
        QVERIFY2(sim->error().isEmpty(), qPrintable(sim->error()));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort());
        const QString code = set.section('=', 0, 0);
        const QString journalFile = path("corrected.jsonl");
        QFile::remove(journalFile);
        Run r;
        QString where; // what the correction is told after
        if (fleet) {
            writeManifest("corrected.csv", {"tcp:" + host + ",10,," + set});
            r = pidcfg(
                QStringList{"fleet", path("corrected.csv"), "--yes", "--journal", journalFile} +
                logOption());
            where = path("corrected.csv") + ":2: ";
        } else {
            r = pidcfg(QStringList{"write", "--tcp", host, "--address", "10", "--set", set} +
                       logOption());
        }
        QCOMPARE(r.status, 0);
        const QStringList lines = r.err.split('\n').filter(code + ": ");
        QCOMPARE(lines, told.isEmpty() ? QStringList() : QStringList{where + told});
        if (fleet) {
            const QList<QJsonObject> records = journal(journalFile);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0]["corrections"].toArray(),
                     told.isEmpty() ? QJsonArray() : QJsonArray{told});
            QVERIFY(records[0]["verified"].toBool());
        }
        const Run read =
            pidcfg(QStringList{"read", "--tcp", host, "--address", "10", "--format", "jsonl"} +
                   logOption());
        QCOMPARE(read.status, 0);
        QString value;
        for (const QJsonObject &row : jsonLines(read.out))
            if (row["name"].toString() == code)
                value = row["value"].toVariant().toString();
        QCOMPARE(value, held);
    }

    // A damaged line of the manifest: named, and nothing goes out, not even
    // to the rows before it. The lines below would reach the listener, or
    // another port of it, if they were taken. %1 is the listener's port.
    void damagedManifestSendsNothing_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("address") << "tcp:127.0.0.1:%1,1O,,"
                                 << "адрес «1O» вне диапазона 1..247";
        QTest::newRow("NUL in the host")
            << "tcp:127.0.0.1" + QString(QChar(0)) + "x:%1,12,,"
            << "неверная линия «tcp:127.0.0.1\\x00x:%1»: недопустимый символ \\x00";
        QTest::newRow("stray colon") << "tcp:127.0.0.1:%1:5,12,,"
                                     << "неверная линия «tcp:127.0.0.1:%1:5»: лишнее двоеточие в "
                                        "«127.0.0.1:%1»; адрес IPv6 пишется в скобках: "
                                        "tcp:[::1]:502";
        QTest::newRow("unclosed bracket") << "tcp:[::1:%1,12,,"
                                          << "неверная линия «tcp:[::1:%1»: не закрыта скобка «[»; "
                                             "адрес IPv6 пишется в скобках: tcp:[::1]:502";
    }
    void damagedManifestSendsNothing() {
        QFETCH(QString, row);
        QFETCH(QString, message);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QString port = QString::number(listener.serverPort());
        const QString line = "tcp:127.0.0.1:" + port;
        writeManifest("bad.csv",
                      {line + ",10,,pidP=1", line + ",11,,pidP=1", row.replace("%1", port)});
        QVERIFY(QDir::setCurrent(dir.path()));
        const Run r = pidcfg(QStringList{"fleet", "bad.csv", "--yes"} + logOption());
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, "pidcfg: bad.csv:4: " + message.replace("%1", port) + "\n");
        QCOMPARE(r.out, QString());
        QVERIFY(!listener.waitForNewConnection(300));
    }

    // --no-wait with no controller at the factory settings: said, status 1,
    // and nothing written to the one that is there.
    void assignWithoutAController() {
        SKIP_WITHOUT_SIM_RTU();
        DeviceSimProcess sim({"--rtu", "--device", "12", "--request-log", path("none.log")});
        QVERIFY2(sim.error().isEmpty(), qPrintable(sim.error()));
        const Run r = pidcfg(QStringList{"assign", "--rtu", sim.rtuPath(), "--timeout", "300",
                                         "--addresses", "11", "--no-wait"} +
                             logOption());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith("Нет контроллера с заводскими настройками\n"), qPrintable(r.err));
        QVERIFY(writesPerDevice(path("none.log")).isEmpty());
    }

    // Controllers plugged one after the other into one port (a link the
    // test points at each new controller's pseudo-terminal): each ends at
    // its address with the new speed and the set value stored, and answers
    // no longer at the factory settings; an address that answers on the
    // line already is passed by.
    void assignPluggedOneAfterAnother() {
        SKIP_WITHOUT_SIM_RTU();
        const QString port = path("line");
        const auto plug = [&](DeviceSimProcess &sim) {
            QFile::remove(port);
            return QFile::link(sim.rtuPath(), port);
        };
        const QStringList simArguments{"--rtu", "--silent-period", "300"};
        DeviceSimProcess first(simArguments + QStringList{"--state", path("first.json")});
        QVERIFY2(first.error().isEmpty(), qPrintable(first.error()));
        QVERIFY(plug(first));

        QProcess p;
        p.start(QStringLiteral(PIDCFG_EXECUTABLE),
                QStringList{"assign", "--rtu", port, "--timeout", "300", "--addresses", "11-13",
                            "--new-speed", "19200", "--set", "pidP=2", "--format", "csv"} +
                    logOption());
        QString err;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += QString::fromUtf8(p.readAllStandardError());
                return err.contains("Подключите следующий контроллер (получит адрес 12)");
            },
            60000));
        // The second controller comes to a line where 12 is taken.
        DeviceSimProcess second(simArguments + QStringList{"--state", path("second.json"),
                                                           "--device", "10", "--device",
                                                           "12:19200:E:1"});
        QVERIFY2(second.error().isEmpty(), qPrintable(second.error()));
        QVERIFY(plug(second));
        const Run r = finish(p);
        QCOMPARE(r.status, 0);
        const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0), QStringLiteral("address,version,result,message"));
        QVERIFY2(rows.at(1).startsWith("11,1.2,assigned,"), qPrintable(rows.at(1)));
        QVERIFY2(rows.at(2).startsWith("12,,taken,"), qPrintable(rows.at(2)));
        QVERIFY2(rows.at(3).startsWith("13,1.2,assigned,"), qPrintable(rows.at(3)));
        // Address, speed 19200 (index 1), even parity, one stop bit.
        QCOMPARE(storedSection(path("first.json"), 10, 2), (QJsonArray{11, 1, 2, 1}));
        QCOMPARE(storedSection(path("second.json"), 10, 2), (QJsonArray{13, 1, 2, 1}));
        // pidP (registers 1029-1030) as the float 2.
        QCOMPARE(storedSection(path("second.json"), 10, 0).at(29).toInt(), 0);
        QCOMPARE(storedSection(path("second.json"), 10, 0).at(30).toInt(), 0x4000);
    }
};

QTEST_GUILESS_MAIN(TestPidcfgFleet)
#include "tst_pidcfg_fleet.moc"
