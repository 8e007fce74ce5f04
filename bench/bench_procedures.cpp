// Device procedures against devicesim on its own thread:
// - a Modbus TCP scan of addresses 1 to 247 with one device present: probes
//   per second when the gateway answers absent units with exception 0x0B, and
//   when it leaves them silent (each such probe costs the TCP time-out, so
//   that run covers fewer addresses);
// - a full configuration read over the pseudo-terminal at 115200 baud: wall
//   time against the budget of (requests x time-out).
// Usage: bench_procedures [silent-addresses] (default 5).

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"
#include "procedures/ModBusProcedures.h"
#include "procedures/SegmentScan.h"
#include "sim/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

namespace {

constexpr int RtuTimeoutMs = 200;
constexpr int TcpTimeoutSeconds = 1;

struct ScanFigures {
    int probes = 0;
    int found = 0;
    double seconds = 0;
};

ScanFigures TcpScan(quint16 port, int lastAddress) {
    QElapsedTimer timer;
    timer.start();
    TSegmentScanThread scan(
        std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"), port, TcpTimeoutSeconds),
        {1, 9600, 0, 1}, {lastAddress, 9600, 0, 1}, RtuTimeoutMs, {}, nullptr);
    scan.start();
    scan.wait();
    return {lastAddress, int(scan.Found.size()), timer.nsecsElapsed() / 1e9};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int silentAddresses = argc > 1 ? QByteArray(argv[1]).toInt() : 5;

    const QList<SimLineSettings> device{{10, 115200, 2, 1}};
    SimHarness harness;
    if (!harness.start(device))
        return 1;
    const ScanFigures answered = TcpScan(harness.sim->tcpPort(), 247);
    std::printf("TCP scan 1..247, absent units answered with 0x0B: %d probes in %.3f s = %.0f "
                "probes/s (%d found)\n",
                answered.probes, answered.seconds, answered.probes / answered.seconds,
                answered.found);
    std::printf("  last probe's error: %s\n", qPrintable(GetModbusErrorText()));

    SimHarness silentGateway;
    if (!silentGateway.start(device, 3000, true))
        return 1;
    const ScanFigures silent = TcpScan(silentGateway.sim->tcpPort(), silentAddresses);
    std::printf("TCP scan 1..%d, absent units silent (time-out %d s): %d probes in %.3f s = %.2f "
                "probes/s\n",
                silentAddresses, TcpTimeoutSeconds, silent.probes, silent.seconds,
                silent.probes / silent.seconds);

    // A full read of every section over the pseudo-terminal.
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    QEventLoop loop;
    bool ok = false;
    QElapsedTimer timer;
    timer.start();
    StartThread<TReadConfigThread>(std::make_unique<TModbusRTU>(harness.sim->rtuPath()),
                                   TDeviceConnSettings{10, 115200, 2, 1}, &config, RtuTimeoutMs,
                                   false, [&](QObject *sender) {
                                       ok = static_cast<TReadConfigThread *>(sender)->Result;
                                       loop.quit();
                                   });
    loop.exec();
    const double readMs = timer.nsecsElapsed() / 1e6;
    std::printf("RTU full configuration read at 115200 baud: %s in %.1f ms; budget %zu requests "
                "x %d ms = %zu ms\n",
                ok ? "succeeded" : "FAILED", readMs, config.size(), RtuTimeoutMs,
                config.size() * RtuTimeoutMs);
    return ok ? 0 : 1;
}
