// How fast devicesim answers: function-3 reads of the 43 registers of the
// main section over loopback Modbus TCP through our own master, with the
// simulator running in process on its own thread (as a test would run it).
// Prints the mean and the slowest round trip and the requests per second.

#include "sim/Simulator.h"

#include "modbus/ModbusTcp.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    using Clock = std::chrono::steady_clock;
    constexpr int Requests = 5000;

    auto map = std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());
    QThread thread;
    thread.start();
    auto *simulator = new Simulator(map);
    simulator->moveToThread(&thread);
    SimOptions options;
    options.tcpPort = 0;
    options.devices.append(SimDeviceEntry{});
    bool started = false;
    QString error;
    QMetaObject::invokeMethod(
        simulator, [&] { started = simulator->start(options, &error); },
        Qt::BlockingQueuedConnection);
    if (!started) {
        std::fprintf(stderr, "bench_devicesim: %s\n", qPrintable(error));
        return 1;
    }

    TModbusTCP master(QStringLiteral("127.0.0.1"), simulator->tcpPort(), 2);
    TRegisters values;
    double slowest = 0;
    const auto begin = Clock::now();
    for (int i = 0; i < Requests; ++i) {
        const auto start = Clock::now();
        if (!master.ReadRegisters(10, 999, 43, values)) {
            std::fprintf(stderr, "bench_devicesim: request %d failed\n", i);
            return 1;
        }
        slowest = std::max(slowest,
                           std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double total = std::chrono::duration<double>(Clock::now() - begin).count();
    master.DoClosePort();
    std::printf("devicesim over loopback TCP, %d reads of 43 registers:\n", Requests);
    std::printf("  mean round trip %.3f ms, slowest %.3f ms, %.0f requests/s\n",
                total * 1000 / Requests, slowest, Requests / total);

    QMetaObject::invokeMethod(simulator, &QObject::deleteLater);
    thread.quit();
    thread.wait();
    return 0;
}
