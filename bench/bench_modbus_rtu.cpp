// Modbus RTU at wire speed. A devicesim controller sits behind a line pacer
// (10 bits a character at the speed the master set), so pseudo-terminals
// behave like a real line; every figure is a median of several runs, and
// each ratio compares figures taken in the same run:
// - a full configuration read (the exchange thread, port open to close) at
//   115200 and 9600 baud, beside the same reads made by libmodbus through the
//   same pacer, and beside the wire-time limit of the same frames plus the
//   simulator's own turnaround;
// - one poll of the live readings at 115200 and 9600 baud beside the wire
//   limit of its read (at most 1.1 times);
// - one scan probe (a read of the version register) that gets an answer and
//   one that does not, against the time-out.
// Usage: bench_modbus_rtu [runs] (default 7).

#include "tests/support/LinePacer.h"
#include "tests/support/RecordingMaster.h"

#include "procedures/ModBusProcedures.h"
#include "sim/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <modbus/modbus.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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

// Times work into times; a run that does not end as expected counts in
// failures instead (on a loaded machine the simulator, starved of time, may
// take a paused request for two), so that medians compare like with like.
void timeRun(const std::function<bool()> &work, std::vector<double> &times, int &failures,
             bool expected = true) {
    QElapsedTimer timer;
    timer.start();
    const bool ok = work();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (ok == expected)
        times.push_back(ms);
    else
        ++failures;
}

QString failed(int failures, int runs, const QString &why = QString()) {
    if (failures == 0)
        return QString();
    return QStringLiteral(" (%1 of %2 FAILED%3)")
        .arg(failures)
        .arg(runs)
        .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

// The full read as the program makes it; the frames it sent go to sent.
bool readConfiguration(const QString &port, int speed, int timeoutMs, TDeviceConfig &config,
                       const SentFrames &sent) {
    QEventLoop loop;
    bool ok = false;
    StartThread<TReadConfigThread>(std::make_unique<Recording<TModbusRTU>>(sent, port),
                                   TDeviceConnSettings{DeviceAddress, speed, 0, 1}, &config,
                                   timeoutMs, false, [&](QObject *sender) {
                                       ok = static_cast<TReadConfigThread *>(sender)->Result;
                                       loop.quit();
                                   });
    loop.exec();
    return ok;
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

double wireLimitMs(const std::vector<Read> &reads, int speed) {
    double ms = 0;
    for (const Read &read : reads) {
        const int bytes = 8 + 5 + 2 * read.count; // request, answer with CRCs
        ms += bytes * 10 * 1000.0 / speed + simTurnaroundMs(speed);
    }
    return ms;
}

void configurationRead(const QString &devicePath, int speed, int timeoutMs, int runs) {
    LinePacer line(devicePath);
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    const auto sent = std::make_shared<WireRecord>();
    if (!readConfiguration(line.portName(), speed, timeoutMs, config, sent))
        std::printf("recording run failed: %s\n", qPrintable(GetModbusErrorText()));
    std::vector<Read> reads;
    for (const QByteArray &frame : sent->frames)
        reads.push_back(
            {quint8(frame[2]) << 8 | quint8(frame[3]), quint8(frame[4]) << 8 | quint8(frame[5])});

    std::vector<double> ours, theirs;
    int oursFailed = 0, theirsFailed = 0;
    QString why;
    for (int run = 0; run < runs; ++run) {
        ClearModbusError();
        timeRun(
            [&] {
                return readConfiguration(line.portName(), speed, timeoutMs, config,
                                         std::make_shared<WireRecord>());
            },
            ours, oursFailed);
        if (!GetModbusErrorText().isEmpty())
            why = GetModbusErrorText();
        timeRun([&] { return readWithLibmodbus(line.portName(), speed, timeoutMs, reads); }, theirs,
                theirsFailed);
    }
    const double limit = wireLimitMs(reads, speed);
    std::printf("full read, %6d baud, time-out %3d ms, %zu reads: ours %7.1f ms%s, libmodbus "
                "%7.1f ms%s, ratio %.2f; wire limit %6.1f ms, ours/limit %.2f\n",
                speed, timeoutMs, reads.size(), median(ours),
                qPrintable(failed(oursFailed, runs, why)), median(theirs),
                qPrintable(failed(theirsFailed, runs)), median(ours) / median(theirs), limit,
                median(ours) / limit);
}

// One poll of the live readings as the device page makes it (its own
// thread, port open to close, one read of the live section), beside the wire
// limit of that read.
void livePoll(const QString &devicePath, int speed, int timeoutMs, int runs) {
    LinePacer line(devicePath);
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    qint32 first = 0;
    qint32 count = 0;
    config.at(1)->RegistersToRead(first, count);
    std::vector<double> times;
    int failures = 0;
    QString why;
    for (int run = 0; run < runs; ++run)
        timeRun(
            [&] {
                QEventLoop loop;
                bool ok = false;
                StartThread<TReadRegistersThread>(
                    std::make_unique<TModbusRTU>(line.portName()),
                    TDeviceConnSettings{DeviceAddress, speed, 0, 1}, first, count, timeoutMs,
                    [&](QObject *sender) {
                        const auto *poll = static_cast<TReadRegistersThread *>(sender);
                        ok = poll->Result;
                        if (!ok)
                            why = poll->ModbusError.Text;
                        loop.quit();
                    });
                loop.exec();
                return ok;
            },
            times, failures);
    // The same read on a port kept open: what the poll costs beyond the
    // opening and closing of the port.
    std::vector<double> open;
    int openFailures = 0;
    TModbusRTU rtu(line.portName());
    if (rtu.DoOpenPort() && rtu.DoSetupPort({DeviceAddress, speed, 0, 1}, timeoutMs))
        for (int run = 0; run < runs; ++run) {
            TRegisters registers;
            timeRun([&] { return rtu.ReadRegisters(DeviceAddress, first - 1, count, registers); },
                    open, openFailures);
        }
    rtu.DoClosePort();
    const double limit = wireLimitMs({{first - 1, count}}, speed);
    std::printf("live poll, %6d baud, time-out %3d ms, 1 read of %d: %6.1f ms%s, ratio %.2f; on "
                "an open port %6.1f ms%s, ratio %.2f; wire limit %5.1f ms (limit 1.10)\n",
                speed, timeoutMs, count, median(times), qPrintable(failed(failures, runs, why)),
                median(times) / limit, median(open), qPrintable(failed(openFailures, runs)),
                median(open) / limit, limit);
}

void scanProbes(const QString &devicePath, int speed, int timeoutMs, int runs) {
    LinePacer line(devicePath);
    TModbusRTU rtu(line.portName());
    if (!rtu.DoOpenPort() || !rtu.DoSetupPort({DeviceAddress, speed, 0, 1}, timeoutMs)) {
        std::printf("cannot open the paced line: %s\n", qPrintable(GetModbusErrorText()));
        return;
    }
    for (const int address : {DeviceAddress, DeviceAddress + 1}) {
        std::vector<double> times;
        int failures = 0;
        for (int run = 0; run < runs; ++run) {
            TRegisters version;
            timeRun([&] { return rtu.ReadRegisters(address, 999, 1, version); }, times, failures,
                    address == DeviceAddress);
        }
        const bool silent = address != DeviceAddress;
        std::printf("scan probe, %6d baud, %s: %6.1f ms, %.3f of the %d ms time-out%s\n", speed,
                    silent ? "silent  " : "answered", median(times), median(times) / timeoutMs,
                    timeoutMs, qPrintable(failed(failures, runs)));
    }
    rtu.DoClosePort();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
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
    return 0;
}
