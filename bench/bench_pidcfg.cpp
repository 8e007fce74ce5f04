// pidcfg provisioning ten controllers: one settings file written (and stored
// in EEPROM) to devices 10 to 19 of devicesim, over loopback TCP and over the
// pseudo-terminal at 115200 baud, wall time per device:
// - one pidcfg run for all ten (--address 10-19), as a batch;
// - one pidcfg run per device, as a shell loop would do it.
// Before every timed run the devices go back to their factory values, so
// each run has the same registers to write.
// Usage: bench_pidcfg [rounds] (default 3); the median round is printed.

#include "sim/SimHarness.h"

#include "bench/PidcfgRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Devices = 10;
constexpr int FirstAddress = 10;

// Seconds per device of writing File to every device, batched or one by one.
double WritePerDevice(const QStringList &connection, const QString &file, bool batch, int rounds) {
    const QString all = QStringLiteral("%1-%2").arg(FirstAddress).arg(FirstAddress + Devices - 1);
    QList<double> perDevice;
    for (int round = 0; round < rounds; ++round) {
        if (!Pidcfg(QStringList{"command", "factory-defaults", "--address", all, "--yes"} +
                    connection))
            return -1;
        QElapsedTimer timer;
        timer.start();
        if (batch) {
            if (!Pidcfg(QStringList{"write", file, "--eeprom", "--address", all, "--yes"} +
                        connection))
                return -1;
        } else {
            for (int address = FirstAddress; address < FirstAddress + Devices; ++address)
                if (!Pidcfg(QStringList{"write", file, "--eeprom", "--address",
                                        QString::number(address)} +
                            connection))
                    return -1;
        }
        perDevice << timer.nsecsElapsed() / 1e9 / Devices;
    }
    return Median(perDevice);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;

    QList<SimLineSettings> lines;
    for (int i = 0; i < Devices; ++i)
        lines.append({FirstAddress + i, 115200, 2, 1});
    SimHarness harness;
    QTemporaryDir dir;
    if (!dir.isValid() || !harness.start(lines))
        return 1;
    const QString log = dir.filePath(QStringLiteral("pidcfg.log"));
    const QStringList tcp{"--tcp", QStringLiteral("127.0.0.1:%1").arg(harness.sim->tcpPort()),
                          "--log", log};
    const QStringList rtu{"--rtu", harness.sim->rtuPath(), "--speed", "115200", "--log", log};

    // The prepared file: factory values with a few settings changed, the
    // stretch from pidP to relay2Mode (9 registers) of the main section.
    const QString file = dir.filePath(QStringLiteral("prepared.dat"));
    if (!Pidcfg(QStringList{"write", "--set", "pidP=1.5", "--set", "relay2Mode=1", "--address",
                            QString::number(FirstAddress)} +
                tcp) ||
        !Pidcfg(QStringList{"read", "-o", file} + tcp))
        return 1;

    std::printf("pidcfg write FILE --eeprom to %d devices, median of %d rounds, per device:\n",
                Devices, rounds);
    const struct {
        const char *name;
        const QStringList &connection;
    } transports[] = {{"TCP (loopback)", tcp}, {"RTU (pty, 115200, time-out 200 ms)", rtu}};
    for (const auto &transport : transports) {
        const double batch = WritePerDevice(transport.connection, file, true, rounds);
        const double single = WritePerDevice(transport.connection, file, false, rounds);
        if (batch < 0 || single < 0)
            return 1;
        std::printf("  %-36s one run --address 10-19: %7.1f ms; one run per device: %7.1f ms\n",
                    transport.name, batch * 1000, single * 1000);
    }
    return 0;
}
