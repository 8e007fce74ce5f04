// pidcfg fleet over four gateways (four devicesim processes) with ten
// controllers each, every answer Delay ms late as a gateway in front of a
// slow RS-485 line answers. Wall time of one manifest of 40 rows:
// - all four lines at once (the default);
// - the same manifest with --jobs 1;
// - each line's ten rows alone, the slowest of the four.
// Every row writes a settings file's stretch and a set value, stores in
// EEPROM and is read back. Before every timed run the controllers go back to
// their factory values, so each run has the same to write.
// Usage: bench_fleet [rounds [delay-ms]] (default 3 rounds, 20 ms); the
// median round is printed.

#include "tests/support/DeviceSimProcess.h"

#include "bench/PidcfgRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Gateways = 4;
constexpr int Devices = 10;
constexpr int FirstAddress = 10;

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int delay = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 20;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QStringList log{"--log", dir.filePath(QStringLiteral("pidcfg.log"))};

    std::vector<std::unique_ptr<DeviceSimProcess>> gateways;
    QStringList lines;
    for (int g = 0; g < Gateways; ++g) {
        QStringList arguments{"--tcp", "0"};
        for (int a = FirstAddress; a < FirstAddress + Devices; ++a) {
            arguments << "--device" << QString::number(a);
            if (delay > 0)
                arguments << "--fault" << QStringLiteral("%1:delay=%2").arg(a).arg(delay);
        }
        gateways.push_back(std::make_unique<DeviceSimProcess>(arguments));
        if (!gateways.back()->error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(gateways.back()->error()));
            return 1;
        }
        lines << QStringLiteral("tcp:127.0.0.1:%1").arg(gateways.back()->tcpPort());
    }
    const auto gatewayOption = [&](int g) {
        return QStringList{"--tcp",
                           QStringLiteral("127.0.0.1:%1").arg(gateways[size_t(g)]->tcpPort())};
    };

    // The prepared file: factory values with pidP and relay2Mode changed.
    const QString file = dir.filePath(QStringLiteral("prepared.dat"));
    if (!Pidcfg(QStringList{"write", "--set", "pidP=1.5", "--set", "relay2Mode=1", "--address",
                            QString::number(FirstAddress)} +
                gatewayOption(0) + log) ||
        !Pidcfg(QStringList{"read", "-o", file, "--address", QString::number(FirstAddress)} +
                gatewayOption(0) + log))
        return 1;

    const auto manifest = [&](const QString &name, const QList<int> &which) {
        const QString path = dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write("line,address,file,set\n");
        // Row by row across the lines, as a station's list is often kept.
        for (int a = FirstAddress; a < FirstAddress + Devices; ++a)
            for (const int g : which)
                out.write(QStringLiteral("%1,%2,%3,pumpRestTime=%4\n")
                              .arg(lines.at(g))
                              .arg(a)
                              .arg(file)
                              .arg(60 + a)
                              .toUtf8());
        return path;
    };
    const QString all = manifest(QStringLiteral("all.csv"), {0, 1, 2, 3});
    QStringList single;
    for (int g = 0; g < Gateways; ++g)
        single << manifest(QStringLiteral("line%1.csv").arg(g), {g});

    const QString addresses =
        QStringLiteral("%1-%2").arg(FirstAddress).arg(FirstAddress + Devices - 1);
    const auto timed = [&](const QString &manifestFile, const QStringList &extra) -> double {
        for (int g = 0; g < Gateways; ++g)
            if (!Pidcfg(
                    QStringList{"command", "factory-defaults", "--address", addresses, "--yes"} +
                    gatewayOption(g) + log))
                return -1;
        QElapsedTimer timer;
        timer.start();
        if (!Pidcfg(QStringList{"fleet", manifestFile, "--eeprom", "--yes"} + extra + log))
            return -1;
        return timer.nsecsElapsed() / 1e9;
    };

    QList<double> parallel, serial, slowest;
    for (int round = 0; round < rounds; ++round) {
        const double p = timed(all, {});
        const double s = timed(all, {"--jobs", "1"});
        double worst = 0;
        for (const QString &one : single)
            worst = std::max(worst, timed(one, {}));
        if (p < 0 || s < 0 || worst < 0)
            return 1;
        parallel << p;
        serial << s;
        slowest << worst;
    }
    const double p = Median(parallel);
    const double s = Median(serial);
    const double w = Median(slowest);
    std::printf("pidcfg fleet, %d gateways x %d controllers, answers %d ms late, median of %d "
                "rounds:\n",
                Gateways, Devices, delay, rounds);
    std::printf("  all lines at once:        %7.2f s\n", p);
    std::printf("  slowest line alone:       %7.2f s  (at once / alone: %.2f, goal <= 1.2)\n", w,
                p / w);
    std::printf("  --jobs 1:                 %7.2f s  (--jobs 1 / at once: %.2f, goal >= 3)\n", s,
                s / p);
    return 0;
}
