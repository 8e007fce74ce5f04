// The Windows pidcfg under Wine beside the Linux pidcfg: `pidcfg read` (the
// full configuration read) of device 10 of devicesim, at 9600 baud with even
// parity, through a line pacer (11 bits a character), both builds on the same
// line, their runs interleaved. The Windows program meets the line as a COM
// port of the Wine prefix (a dosdevices link to the pacer's terminal).
//
// Wine takes hundreds of milliseconds to start a process, so the process's
// wall time says little about the read. What is compared is the line time:
// from the first byte of the first request coming to the line to the last
// byte of the last answer handed back to pidcfg, as the pacer saw them. It
// holds the wire time, the device's turnarounds and everything pidcfg does
// between an answer and its next request, which is where a read that waits
// for its time-out instead of the frame's end would show: the longest such
// gap of each run is printed too. (The wait after the very last answer falls
// outside the line time; the gaps before it take the same path.) Medians
// over the runs; the wall times are for information.
//
// Usage: bench_wine_read [runs [LINUX_PIDCFG [WINDOWS_PIDCFG.exe]]]
// (default 7 runs of each). The Wine prefix is WINEPREFIX, or build/wine as
// for scripts/wine-run; the bench adds a COM port to it for its run only.

#include "sim/SimHarness.h"
#include "tests/support/LinePacer.h"

#include "bench/PidcfgRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int DeviceAddress = 10;
constexpr int Speed = 9600;
constexpr int TimeoutMs = 200;

// One pidcfg build and what its runs measured.
struct Build {
    const char *name;
    QString program;
    QString runner; // what starts the program, if it cannot start itself
    QString port;
    QString log;
    QList<double> lineMs{}, gapMs{}, wallMs{};
    int exchanges = 0;
    int failures = 0;

    // One read; false when pidcfg fails or a request goes unanswered. Only
    // a read that succeeds is counted.
    bool run(LinePacer &line) {
        QStringList arguments =
            QStringLiteral("read --address %1 --speed %2 --parity even --timeout %3")
                .arg(DeviceAddress)
                .arg(Speed)
                .arg(TimeoutMs)
                .split(QLatin1Char(' '));
        arguments << "--rtu" << port << "--log" << log;
        if (!runner.isEmpty())
            arguments.prepend(program);
        QProcess pidcfg;
        pidcfg.setStandardOutputFile(QProcess::nullDevice());
        line.takeExchanges();
        QElapsedTimer wall;
        wall.start();
        pidcfg.start(runner.isEmpty() ? program : runner, arguments);
        // A read takes well under a second on the line; Wine's start-up a
        // few more.
        const bool finished = pidcfg.waitForFinished(30000);
        const double wallTaken = wall.nsecsElapsed() / 1e6;
        if (!finished) {
            pidcfg.kill();
            pidcfg.waitForFinished();
        }
        const std::vector<LinePacer::Exchange> seen = line.takeExchanges();
        const bool answered =
            !seen.empty() && std::all_of(seen.begin(), seen.end(), [](const auto &exchange) {
                return exchange.answeredAt >= 0;
            });
        if (!finished || pidcfg.exitStatus() != QProcess::NormalExit || pidcfg.exitCode() != 0 ||
            !answered) {
            ++failures;
            const QString status = finished ? QStringLiteral("exit %1").arg(pidcfg.exitCode())
                                            : QStringLiteral("did not end within 30 s, killed");
            std::fprintf(stderr, "%s: run FAILED (%s; %zu exchanges, %s): %s\n", name,
                         qPrintable(status), seen.size(),
                         answered ? "all answered" : "not all answered",
                         pidcfg.readAllStandardError().trimmed().constData());
            return false;
        }
        double gap = 0;
        for (std::size_t i = 1; i < seen.size(); ++i)
            gap = std::max(gap, (seen[i].requestAt - seen[i - 1].answeredAt) / 1e6);
        lineMs << (seen.back().answeredAt - seen.front().requestAt) / 1e6;
        gapMs << gap;
        wallMs << wallTaken;
        exchanges = int(seen.size());
        return true;
    }

    void forget() {
        lineMs.clear();
        gapMs.clear();
        wallMs.clear();
    }
};

// A file as Wine's drive Z: shows it.
QString windowsPath(const QString &path) {
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;
    const QString linuxPidcfg = args.size() > 2 ? args[2] : QStringLiteral(PIDCFG_EXECUTABLE);
    const QString windowsPidcfg = args.size() > 3 ? args[3] : QStringLiteral(WINDOWS_PIDCFG);
    for (const QString &program : {linuxPidcfg, windowsPidcfg}) {
        if (!QFileInfo(program).isFile()) {
            std::fprintf(stderr, "no pidcfg at %s (build it first, or name it)\n",
                         qPrintable(program));
            return 1;
        }
    }

    SimHarness harness;
    QTemporaryDir dir;
    if (!dir.isValid() || !harness.start({{DeviceAddress, Speed, 2, 1}}))
        return 1;
    LinePacer line(harness.sim->rtuPath(), 11);
    if (!line.isOpen())
        return 1;

    // A COM number of the bench's own in the prefix, gone when it ends.
    qputenv(
        "WINEPREFIX",
        qEnvironmentVariable("WINEPREFIX", QStringLiteral(SOURCE_DIR "/build/wine")).toLocal8Bit());
    const QString devices = qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/dosdevices");
    QDir().mkpath(devices);
    int com = 20;
    while (com <= 250 &&
           !QFile::link(line.portName(), QStringLiteral("%1/com%2").arg(devices).arg(com)))
        ++com;
    if (com > 250) {
        std::fprintf(stderr, "no free COM number in %s\n", qPrintable(devices));
        return 1;
    }
    const struct RemoveLink {
        QString path;
        ~RemoveLink() { QFile::remove(path); }
    } comLink{QStringLiteral("%1/com%2").arg(devices).arg(com)};

    Build builds[] = {
        {"Linux", linuxPidcfg, QString(), line.portName(), dir.filePath("linux.log")},
        {"Windows (Wine)", windowsPidcfg, QStringLiteral(SOURCE_DIR "/scripts/wine-run"),
         QStringLiteral("\\\\.\\COM%1").arg(com), windowsPath(dir.filePath("windows.log"))},
    };
    // A first read of each, not counted: Wine starts its server and loads the
    // DLLs. One that fails leaves nothing to measure.
    for (Build &build : builds) {
        if (!build.run(line))
            return 1;
        build.forget();
    }
    for (int run = 0; run < runs; ++run) {
        for (Build &build : builds)
            build.run(line);
    }

    std::printf("pidcfg read of device %d, %d baud, even parity (11 bits a character), "
                "time-out %d ms, through a paced pseudo-terminal; median of %d runs of each "
                "build, interleaved.\n"
                "line time: first request byte on the line to the last answer byte handed "
                "back; longest gap: from an answer's last byte to the next request (a wait "
                "for the time-out shows here); wall: the whole process, start-up included.\n",
                DeviceAddress, Speed, TimeoutMs, runs);
    for (const Build &build : builds) {
        if (build.lineMs.isEmpty()) {
            std::printf("  %-15s every run FAILED\n", build.name);
            return 1;
        }
        std::printf("  %-15s line time %7.1f ms, longest gap %6.1f ms (worst run %6.1f ms), %d "
                    "exchanges, wall %7.1f ms",
                    build.name, Median(build.lineMs), Median(build.gapMs),
                    *std::max_element(build.gapMs.begin(), build.gapMs.end()), build.exchanges,
                    Median(build.wallMs));
        if (build.failures)
            std::printf(" (%d of %d runs FAILED)", build.failures, runs);
        std::printf("\n");
    }
    std::printf("  Windows/Linux line time: %.3f (at most 1.10)\n",
                Median(builds[1].lineMs) / Median(builds[0].lineMs));
    return 0;
}
