// Modbus RTU at wire speed. A devicesim controller sits behind a line pacer
// (10 bits a character at the speed the master set), so pseudo-terminals
// behave like a real line; every figure is a median of several runs, and
// each ratio compares figures taken in the same run:
// - a full configuration read (a job of a cold line, port open to close) at
//   115200 and 9600 baud, beside the same reads made by libmodbus through the
//   same pacer, and beside the wire-time limit of the same frames plus the
//   device's turnaround;
// - one poll of the live readings at 115200 and 9600 baud beside the wire
//   limit of its read (at most 1.1 times);
// - one scan probe (a read of the version register) that gets an answer and
//   one that does not, against the time-out;
// - at 9600 baud with an adapter that echoes (the simulator hands every byte
//   back as it comes): the full read and one read of the live readings with
//   the master's echo on, beside the same without echo in the same run and
//   beside the limit of the request's wire time twice, the answer's and the
//   turnaround (at most 1.05 times). The pacer cannot tell the device's
//   turnaround behind an echo (the echo's first byte comes back at once), so
//   the turnaround of the runs without echo stands for it.
// The device's turnaround is taken two ways: as the simulator means it (3.5
// characters of silence, at least 3 ms) and as the pacer saw it in that very
// run (last byte of the request handed over to first byte of the answer,
// which adds the simulator's own timer and event-loop delays). The limit with
// the second is the one the goal speaks of; both are printed.
// Usage: bench_modbus_rtu [runs] [echo] (default 7 runs; echo: the echo's
// figures alone).

#include "tests/support/LinePacer.h"
#include "tests/support/RecordingMaster.h"

#include "procedures/Line.h"
#include "procedures/ModBusProcedures.h"
#include "sim/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <modbus/modbus.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int DeviceAddress = 10;

struct Read {
    int first;
    int count;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The runs of one kind of work: how long each took, and the device's
// turnarounds in it as the pacer measured them. A run that does not end as
// expected counts in failures instead (on a loaded machine the simulator,
// starved of time, may take a paused request for two), so that medians
// compare like with like.
struct Runs {
    std::vector<double> ms;
    std::vector<double> turnaroundMs;
    int failures = 0;

    void time(LinePacer &line, const std::function<bool()> &work, bool expected = true) {
        line.takeTurnarounds();
        QElapsedTimer timer;
        timer.start();
        const bool ok = work();
        const double taken = timer.nsecsElapsed() / 1e6;
        double turnaround = 0;
        for (const std::int64_t ns : line.takeTurnarounds())
            turnaround += ns / 1e6;
        if (ok != expected) {
            ++failures;
            return;
        }
        ms.push_back(taken);
        turnaroundMs.push_back(turnaround);
    }

    // The median of each run's time beside its own wire time plus the
    // turnarounds measured in it.
    double ratioToMeasured(double wireMs) const {
        std::vector<double> ratios;
        for (std::size_t run = 0; run < ms.size(); ++run)
            ratios.push_back(ms[run] / (wireMs + turnaroundMs[run]));
        return median(ratios);
    }
};

QString failed(int failures, int runs, const QString &why = QString()) {
    if (failures == 0)
        return QString();
    return QStringLiteral(" (%1 of %2 FAILED%3)")
        .arg(failures)
        .arg(runs)
        .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

// The full read as the device session makes it: a job of the session's
// line, cold (the line's port opens for it and closes after, as libmodbus's
// does); the frames it sent go to sent, the reason of a failure to why.
bool readConfiguration(TLine &owner, const QString &port, int speed, int timeoutMs,
                       TDeviceConfig &config, const SentFrames &sent, QString &why,
                       bool echo = false) {
    QEventLoop loop;
    TReadConfigThread exchange(nullptr, TDeviceConnSettings{DeviceAddress, speed, 0, 1}, &config,
                               timeoutMs, false, nullptr);
    owner.Run([&](TLinePort &Port) { return exchange.RunOnLine(Port); },
              [&] {
                  auto master = std::make_unique<Recording<TModbusRTU>>(sent, port);
                  master->SetEcho(echo);
                  return master;
              },
              [&] { loop.quit(); });
    loop.exec();
    if (!exchange.Result)
        why = exchange.ModbusError.Text + exchange.FailureText;
    return exchange.Result;
}

// The same reads through libmodbus, port open to close.
bool readWithLibmodbus(const QString &port, int speed, int timeoutMs,
                       const std::vector<Read> &reads) {
    modbus_t *ctx = modbus_new_rtu(port.toLocal8Bit().constData(), speed, 'N', 8, 1);
    if (!ctx)
        return false;
    modbus_set_slave(ctx, DeviceAddress);
    modbus_set_response_timeout(ctx, 0, quint32(timeoutMs) * 1000);
    bool ok = modbus_connect(ctx) == 0;
    for (const Read &read : reads) {
        uint16_t values[125];
        ok = ok && modbus_read_registers(ctx, read.first, read.count, values) == read.count;
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return ok;
}

// devicesim takes a request as ended after 3.5 characters of silence (11
// bits each), at least 3 ms.
double simTurnaroundMs(int speed) {
    const int characterUs = 11 * 1000000 / speed;
    return std::max(3, (35 * characterUs / 10 + 999) / 1000);
}

// The time the frames of reads take on the wire, requests and answers; with
// the echo, every request twice.
double wireMs(const std::vector<Read> &reads, int speed, bool echo = false) {
    double ms = 0;
    for (const Read &read : reads) {
        const int bytes = (echo ? 2 : 1) * 8 + 5 + 2 * read.count; // requests, answer with CRCs
        ms += bytes * 10 * 1000.0 / speed;
    }
    return ms;
}

// The wire time plus the turnaround the simulator means to take.
double nominalLimitMs(const std::vector<Read> &reads, int speed) {
    return wireMs(reads, speed) + double(reads.size()) * simTurnaroundMs(speed);
}

// The reads a full configuration read makes, as a recording run sent them.
std::vector<Read> configurationReads(const QString &port, int speed, int timeoutMs) {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    const auto sent = std::make_shared<WireRecord>();
    TLine owner;
    QString why;
    if (!readConfiguration(owner, port, speed, timeoutMs, config, sent, why))
        std::printf("recording run failed: %s\n", qPrintable(why));
    std::vector<Read> reads;
    for (const QByteArray &frame : sent->frames)
        reads.push_back(
            {quint8(frame[2]) << 8 | quint8(frame[3]), quint8(frame[4]) << 8 | quint8(frame[5])});
    return reads;
}

void configurationRead(const QString &devicePath, int speed, int timeoutMs, int runs) {
    LinePacer line(devicePath);
    const std::vector<Read> reads = configurationReads(line.portName(), speed, timeoutMs);
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    TLine owner;
    QString why;

    Runs ours, theirs;
    for (int run = 0; run < runs; ++run) {
        ours.time(line, [&] {
            return readConfiguration(owner, line.portName(), speed, timeoutMs, config,
                                     std::make_shared<WireRecord>(), why);
        });
        theirs.time(line,
                    [&] { return readWithLibmodbus(line.portName(), speed, timeoutMs, reads); });
    }
    const double wire = wireMs(reads, speed);
    std::printf("full read, %6d baud, time-out %3d ms, %zu reads: ours %7.1f ms%s, libmodbus "
                "%7.1f ms%s, ratio %.2f; wire + turnaround: measured %6.1f ms, ours/limit %.2f, "
                "libmodbus/limit %.2f; nominal %6.1f ms, ours/limit %.2f\n",
                speed, timeoutMs, reads.size(), median(ours.ms),
                qPrintable(failed(ours.failures, runs, why)), median(theirs.ms),
                qPrintable(failed(theirs.failures, runs)), median(ours.ms) / median(theirs.ms),
                wire + median(ours.turnaroundMs), ours.ratioToMeasured(wire),
                theirs.ratioToMeasured(wire), nominalLimitMs(reads, speed),
                median(ours.ms) / nominalLimitMs(reads, speed));
}

// One poll of the live readings as the device session makes it (a read job
// of its line, one read of the live section), beside the wire limit of that
// read: while polling runs, with the port kept open between polls; and as a
// single poll, port open to close.
Runs polls(LinePacer &line, int speed, int timeoutMs, qint32 first, qint32 count, bool keepOpen,
           int runs, QString &why) {
    TLine owner;
    owner.SetKeepOpen(keepOpen);
    Runs polls;
    for (int run = 0; run < runs; ++run)
        polls.time(line, [&] {
            QEventLoop loop;
            bool ok = false;
            owner.Read(
                {{DeviceAddress, speed, 0, 1}, timeoutMs, first, count},
                [&] { return std::make_unique<TModbusRTU>(line.portName()); },
                [&](const TPollResult &r) {
                    ok = r.Success;
                    if (!ok)
                        why = r.ModbusError.Text;
                    loop.quit();
                });
            loop.exec();
            return ok;
        });
    return polls;
}

void livePoll(const QString &devicePath, int speed, int timeoutMs, int runs) {
    LinePacer line(devicePath);
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    qint32 first = 0;
    qint32 count = 0;
    config.at(1)->RegistersToRead(first, count);
    QString why;
    const Runs polling = polls(line, speed, timeoutMs, first, count, true, runs, why);
    const Runs single = polls(line, speed, timeoutMs, first, count, false, runs, why);
    // The same read on a port kept open: what the poll costs beyond the
    // thread and the opening and closing of the port.
    Runs open;
    TModbusRTU rtu(line.portName());
    if (rtu.DoOpenPort() && rtu.DoSetupPort({DeviceAddress, speed, 0, 1}, timeoutMs))
        for (int run = 0; run < runs; ++run) {
            TRegisters registers;
            open.time(line, [&] {
                return rtu.ReadRegisters(DeviceAddress, first - 1, count, registers);
            });
        }
    rtu.DoClosePort();
    const std::vector<Read> read{{first - 1, count}};
    const double wire = wireMs(read, speed);
    const double limit = wire + median(polling.turnaroundMs);
    const double nominal = nominalLimitMs(read, speed);
    std::printf("live poll, %6d baud, time-out %3d ms, 1 read of %d; wire + turnaround: measured "
                "%5.1f ms, nominal %5.1f ms\n",
                speed, timeoutMs, count, limit, nominal);
    const auto row = [&](const char *what, const Runs &kind) {
        std::printf("  %-34s %6.1f ms%s, /limit %.2f (limit 1.10), /nominal %.2f\n", what,
                    median(kind.ms), qPrintable(failed(kind.failures, runs, why)),
                    kind.ratioToMeasured(wire), median(kind.ms) / nominal);
    };
    row("polling (port kept open)", polling);
    row("single poll (port open to close)", single);
    row("bare read on an open port", open);
}

void scanProbes(const QString &devicePath, int speed, int timeoutMs, int runs) {
    LinePacer line(devicePath);
    TModbusRTU rtu(line.portName());
    if (!rtu.DoOpenPort() || !rtu.DoSetupPort({DeviceAddress, speed, 0, 1}, timeoutMs)) {
        std::printf("cannot open the paced line: %s\n", qPrintable(GetModbusErrorText()));
        return;
    }
    for (const int address : {DeviceAddress, DeviceAddress + 1}) {
        Runs probes;
        for (int run = 0; run < runs; ++run) {
            TRegisters version;
            probes.time(
                line, [&] { return rtu.ReadRegisters(address, 999, 1, version); },
                address == DeviceAddress);
        }
        const bool silent = address != DeviceAddress;
        std::printf("scan probe, %6d baud, %s: %6.1f ms, %.3f of the %d ms time-out%s\n", speed,
                    silent ? "silent  " : "answered", median(probes.ms),
                    median(probes.ms) / timeoutMs, timeoutMs,
                    qPrintable(failed(probes.failures, runs)));
    }
    rtu.DoClosePort();
}

// The full read and one read of the live readings through an adapter that
// echoes, beside the same through one that does not; each on a line and
// simulator of its own, the runs taken in turn.
void echoedReads(int speed, int timeoutMs, int runs) {
    const SimLineSettings device{DeviceAddress, speed, 0, 1};
    SimHarness plainSim, echoSim;
    SimOptions options;
    options.rtu = true;
    options.devices.append({device, 0x0102});
    if (!plainSim.start(options))
        return;
    options.echo = true;
    if (!echoSim.start(options))
        return;
    LinePacer plainLine(plainSim.sim->rtuPath());
    LinePacer echoLine(echoSim.sim->rtuPath());
    const std::vector<Read> reads = configurationReads(plainLine.portName(), speed, timeoutMs);

    TDeviceConfig config;
    LoadSettingsPatterns(config);
    qint32 first = 0;
    qint32 count = 0;
    config.at(1)->RegistersToRead(first, count);
    const std::vector<Read> live{{first - 1, count}};

    QString why;
    TLine owner;
    Runs plainFull, echoFull, plainLive, echoLive;
    for (int run = 0; run < runs; ++run) {
        for (const bool echo : {false, true}) {
            LinePacer &line = echo ? echoLine : plainLine;
            (echo ? echoFull : plainFull).time(line, [&] {
                return readConfiguration(owner, line.portName(), speed, timeoutMs, config,
                                         std::make_shared<WireRecord>(), why, echo);
            });
        }
    }
    // The live readings on ports kept open.
    TModbusRTU plainMaster(plainLine.portName()), echoMaster(echoLine.portName());
    echoMaster.SetEcho(true);
    for (TModbusRTU *master : {&plainMaster, &echoMaster})
        if (!master->DoOpenPort() || !master->DoSetupPort({DeviceAddress, speed, 0, 1}, timeoutMs))
            std::printf("cannot open the paced line: %s\n", qPrintable(GetModbusErrorText()));
    for (int run = 0; run < runs; ++run) {
        for (const bool echo : {false, true}) {
            TModbusRTU &master = echo ? echoMaster : plainMaster;
            TRegisters registers;
            (echo ? echoLive : plainLive).time(echo ? echoLine : plainLine, [&] {
                return master.ReadRegisters(DeviceAddress, first - 1, count, registers);
            });
        }
    }
    for (TModbusRTU *master : {&plainMaster, &echoMaster})
        master->DoClosePort();
    const auto row = [&](const char *what, const std::vector<Read> &read, const Runs &plain,
                         const Runs &echoed) {
        const double turnaround = median(plain.turnaroundMs);
        const double limit = wireMs(read, speed, true) + turnaround;
        std::printf("echo, %6d baud, %-26s: echo %7.1f ms%s, without %7.1f ms%s, ratio %.2f; "
                    "limit (request twice + answer + turnaround %.1f ms) %7.1f ms, "
                    "echo/limit %.2f (limit 1.05)\n",
                    speed, what, median(echoed.ms), qPrintable(failed(echoed.failures, runs, why)),
                    median(plain.ms), qPrintable(failed(plain.failures, runs)),
                    median(echoed.ms) / median(plain.ms), turnaround, limit,
                    median(echoed.ms) / limit);
    };
    row("full read (cold line)", reads, plainFull, echoFull);
    row("live readings (open port)", live, plainLive, echoLive);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    if (argc > 2 && QByteArray(argv[2]) == "echo") {
        echoedReads(9600, 200, runs);
        return 0;
    }
    for (const auto &[speed, timeoutMs] : {std::pair{115200, 200}, {9600, 200}, {9600, 100}}) {
        SimHarness harness;
        if (!harness.start({{DeviceAddress, speed, 0, 1}}))
            return 1;
        configurationRead(harness.sim->rtuPath(), speed, timeoutMs, runs);
        if (timeoutMs == 200)
            livePoll(harness.sim->rtuPath(), speed, timeoutMs, runs);
        if (speed == 115200 && timeoutMs == 200)
            scanProbes(harness.sim->rtuPath(), speed, timeoutMs, runs);
    }
    echoedReads(9600, 200, runs);
    return 0;
}
