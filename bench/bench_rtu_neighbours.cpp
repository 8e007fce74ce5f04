// A healthy RTU device among troublesome neighbours, over devicesim's line.
// Device 10 is healthy; 16 answers later than the master's time-out, so its
// answer arrives while the master already talks to another device; 14 answers
// every request twice, the copy 50 ms later. The master reads the three
// sections of the register map in turn, mostly from 10 and now and then from
// a neighbour, and counts what failed: every failure of device 10 is a fault
// of ours. Data read from 10 is compared with its first read of the same
// section (the live readings excepted), so that a neighbour's frame taken for
// 10's answer is counted too.
// Usage: bench_rtu_neighbours [exchanges] [seconds] [log] (defaults 2000 and
// 300: the run stops at whichever comes first; with a log file every frame is
// traced there, the ones set aside included).

#include "modbus/ModbusRtu.h"
#include "sim/SimHarness.h"

#include "share/OrlentaLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

#include <cstdio>

namespace {

constexpr int Healthy = 10;
constexpr int Duplicating = 14;
constexpr int Late = 16;
constexpr int Speed = 9600;
constexpr int TimeoutMs = 100;
constexpr int LateByMs = 150;
// One exchange in this many goes to each neighbour.
constexpr int NeighbourEvery = 50;

struct Section {
    int first; // protocol address, counted from 0
    int count;
    bool live;
};
constexpr Section Sections[] = {{999, 43, false}, {1099, 14, true}, {1499, 4, false}};

struct Tally {
    int exchanges = 0;
    int failures = 0;
    int wrongData = 0;
    QMap<QString, int> reasons; // error text, numbers left in
};

SimOptions lineWithNeighbours() {
    SimOptions options;
    options.rtu = true;
    for (const int address : {Healthy, Duplicating, Late})
        options.devices.append({{address, Speed, 2, 1}, 0x0102});
    QString error;
    options.faults[Late].apply(QStringLiteral("delay=%1").arg(LateByMs), &error);
    options.faults[Duplicating].apply(QStringLiteral("duplicate"), &error);
    return options;
}

int deviceFor(int exchange) {
    if (exchange % NeighbourEvery == NeighbourEvery - 1)
        return Duplicating;
    if (exchange % NeighbourEvery == NeighbourEvery / 2)
        return Late;
    return Healthy;
}

void print(int address, const Tally &tally, const char *expected) {
    std::printf("device %d: %d exchanges, %d failed, %d with wrong data (%s)\n", address,
                tally.exchanges, tally.failures, tally.wrongData, expected);
    for (auto it = tally.reasons.cbegin(); it != tally.reasons.cend(); ++it)
        std::printf("  %5d x %s\n", it.value(), qPrintable(it.key()));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 2000;
    const int seconds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 300;
    if (argc > 3)
        OpenLog(QString::fromLocal8Bit(argv[3]), true);

    SimHarness harness;
    if (!harness.start(lineWithNeighbours()))
        return 1;
    TModbusRTU rtu(harness.sim->rtuPath());
    if (!rtu.DoOpenPort() || !rtu.DoSetupPort({Healthy, Speed, 2, 1}, TimeoutMs)) {
        std::printf("cannot open the line: %s\n", qPrintable(GetModbusErrorText()));
        return 1;
    }

    QMap<int, Tally> tallies;
    QMap<QPair<int, int>, TRegisters> firstRead; // by device and section
    QElapsedTimer timer;
    timer.start();
    qint64 slowestMs = 0; // of the healthy device's exchanges
    int done = 0;
    for (; done < exchanges && timer.elapsed() < seconds * 1000; ++done) {
        const int address = deviceFor(done);
        const Section &section = Sections[done % std::size(Sections)];
        Tally &tally = tallies[address];
        ++tally.exchanges;
        ClearModbusError();
        TRegisters values;
        const qint64 startedMs = timer.elapsed();
        const bool ok = rtu.ReadRegisters(address, section.first, section.count, values);
        if (address == Healthy)
            slowestMs = std::max(slowestMs, timer.elapsed() - startedMs);
        if (!ok) {
            ++tally.failures;
            ++tally.reasons
                  [QStringLiteral("%1: %2").arg(GetModbusErrorCode()).arg(GetModbusErrorText())];
            continue;
        }
        if (section.live)
            continue;
        const auto key = qMakePair(address, section.first);
        if (!firstRead.contains(key))
            firstRead.insert(key, values);
        else if (firstRead.value(key) != values)
            ++tally.wrongData;
    }
    rtu.DoClosePort();
    CloseLog();
    const double elapsed = timer.nsecsElapsed() / 1e9;

    std::printf("%d exchanges in %.1f s (%.0f/s), %d baud, time-out %d ms; device %d answers "
                "%d ms late, device %d answers twice%s\n",
                done, elapsed, done / elapsed, Speed, TimeoutMs, Late, LateByMs, Duplicating,
                done < exchanges ? " (stopped by the time limit)" : "");
    print(Healthy, tallies.value(Healthy), "healthy: each failure is ours");
    std::printf("  slowest exchange %lld ms\n", slowestMs);
    print(Duplicating, tallies.value(Duplicating), "answers twice: should not fail");
    print(Late, tallies.value(Late), "answers after the time-out: each exchange fails");
    return 0;
}
