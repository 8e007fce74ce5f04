#pragma once

// A devicesim on a thread of its own, serving Modbus TCP on a free loopback
// port and RTU on a pseudo-terminal, so that it answers at once whatever the
// thread that started it is doing: for the tests, the benchmarks and the
// screenshots, which drive the program's own exchanges against it.

#include "sim/Simulator.h"

#include <QList>
#include <QThread>

#include <memory>

class SimHarness {
public:
    SimHarness() {
        FThread.start();
        FContext.moveToThread(&FThread);
    }
    ~SimHarness() {
        stop();
        FThread.quit();
        FThread.wait();
    }

    // Devices given by their line settings; all share one silent period.
    bool start(const QList<SimLineSettings> &lines, int silentPeriodMs = 3000,
               bool absentUnitsSilent = false) {
        SimOptions options;
        options.tcpPort = 0;
        options.rtu = SimRtuLine::available();
        options.silentPeriodMs = silentPeriodMs;
        options.absentSilent = absentUnitsSilent;
        for (const SimLineSettings &line : lines)
            options.devices.append({line, 0x0102});
        return start(options);
    }

    bool start(const SimOptions &options) {
        stop();
        static const auto map =
            std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());
        bool started = false;
        QString error;
        onSimThread([&] {
            sim = std::make_unique<Simulator>(map);
            started = sim->start(options, &error);
        });
        if (!started)
            qWarning("devicesim: %s", qPrintable(error));
        return started;
    }

    // The simulator's objects live on its thread and go there too.
    void stop() {
        onSimThread([this] { sim.reset(); });
    }

    std::unique_ptr<Simulator> sim;

private:
    template <class F> void onSimThread(F work) {
        QMetaObject::invokeMethod(&FContext, work, Qt::BlockingQueuedConnection);
    }

    QThread FThread;
    QObject FContext;
};
