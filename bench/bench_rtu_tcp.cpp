// A full configuration read through a serial converter in transparent mode
// (RTU frames over TCP) beside the same read through a Modbus TCP gateway, in
// the same run, against one devicesim on loopback (limit 1.1x). Each read is
// a job of a cold line, as the session makes it: the connection is made for
// it and closed after. The two take turns, so that a load on the machine that
// comes and goes falls on both alike; the converter is timed with the echo
// and with a pause as well, for the record.
// Usage: bench_rtu_tcp [reads] (default 200).

#include "app/connection/ConnectionChoice.h"
#include "procedures/Line.h"
#include "procedures/ModBusProcedures.h"
#include "sim/SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DeviceAddress = 10;

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

TConnectionChoice Choice(TProtocol Protocol, quint16 Port) {
    TConnectionChoice choice;
    choice.Protocol = Protocol;
    choice.TcpHost = QStringLiteral("127.0.0.1");
    choice.TcpPort = Port;
    choice.TcpTimeout = 1;
    choice.ConverterTimeout = 1000;
    choice.Device = {DeviceAddress, 9600, 2, 1};
    return choice;
}

// One full read as a job of the line; its time in milliseconds, or -1.
double TimedRead(TLine &Line, const TConnectionChoice &Choice) {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    TReadConfigThread exchange(nullptr, Choice.Device, &config, ExchangeTimeout(Choice), false,
                               nullptr);
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    Line.Run([&](TLinePort &Port) { return exchange.RunOnLine(Port); },
             [&] { return CreateModbus(Choice); }, [&] { loop.quit(); });
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!exchange.Result)
        std::printf("a read failed: %s%s\n", qPrintable(exchange.ModbusError.Text),
                    qPrintable(exchange.FailureText));
    return exchange.Result ? ms : -1;
}

struct TWay {
    const char *Name;
    TConnectionChoice Choice;
    std::vector<double> Ms;
    int Failures = 0;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 200;

    SimOptions options;
    options.tcpPort = 0;
    options.rtuTcpPort = 0;
    options.devices.append({{DeviceAddress, 9600, 2, 1}, 0x0102});
    SimHarness plain;
    SimHarness echoing;
    if (!plain.start(options))
        return 1;
    options.echo = true;
    if (!echoing.start(options))
        return 1;

    TConnectionChoice echoed = Choice(TProtocol::RtuOverTcp, echoing.sim->rtuTcpPort());
    echoed.Echo = true;
    TConnectionChoice paused = Choice(TProtocol::RtuOverTcp, plain.sim->rtuTcpPort());
    paused.PauseMs = 5;
    std::vector<TWay> ways{
        {"Modbus TCP gateway", Choice(TProtocol::TCP, plain.sim->tcpPort()), {}},
        {"RTU over TCP", Choice(TProtocol::RtuOverTcp, plain.sim->rtuTcpPort()), {}},
        {"RTU over TCP, echo", echoed, {}},
        {"RTU over TCP, pause 5 ms", paused, {}},
    };
    TLine line;
    for (int i = 0; i < reads; ++i) {
        for (TWay &way : ways) {
            const double ms = TimedRead(line, way.Choice);
            if (ms < 0)
                ++way.Failures;
            else
                way.Ms.push_back(ms);
        }
    }
    const double gateway = Median(ways.front().Ms);
    std::printf("full configuration read, cold line, median of %d each:\n", reads);
    for (const TWay &way : ways) {
        std::printf("  %-26s %7.3f ms, ratio to the gateway %.2f%s", way.Name, Median(way.Ms),
                    Median(way.Ms) / gateway, &way == &ways[1] ? " (limit 1.10)" : "");
        if (way.Failures > 0)
            std::printf(", %d FAILED", way.Failures);
        std::printf("\n");
    }
    int failures = 0;
    for (const TWay &way : ways)
        failures += way.Failures;
    return failures > 0 ? 1 : 0;
}
