// devicesim: plays pump-station pressure controllers over Modbus TCP and RTU
// so that the configurator can be tried and tested without hardware.

#include "sim/Simulator.h"

#include "share/Exceptions.h"

#include "sim/SimSignals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devicesim"));

    std::shared_ptr<const SimRegisterMap> map;
    try {
        map = std::make_shared<const SimRegisterMap>(SimRegisterMap::fromEmbeddedDescription());
    } catch (const Exception &e) {
        std::fprintf(stderr, "devicesim: the settings description: %s\n", e.what());
        return 1;
    }

    SimOptions options;
    QString error, help;
    if (!options.parse(app.arguments(), *map, &error, &help)) {
        if (error.isEmpty()) {
            std::fputs(qPrintable(help), stdout);
            return 0;
        }
        std::fprintf(stderr, "devicesim: %s\n", qPrintable(error));
        return 2;
    }
    Simulator simulator(map);
    // SIGUSR1 switches the leak sensor of every device, to try the
    // configurator's readings while it runs.
    const auto toggleLeak = [&simulator] {
        for (const auto &device : simulator.devices()) {
            device->setLeak(!device->leak());
            std::fprintf(stderr, "devicesim: device %d: leak %s\n", device->configured().address,
                         device->leak() ? "on" : "off");
        }
    };
    if (!installStopHandlers(app, toggleLeak)) {
        std::perror("devicesim: signal handlers");
        return 1;
    }
    if (!simulator.start(options, &error)) {
        std::fprintf(stderr, "devicesim: %s\n", qPrintable(error));
        return 1;
    }
    // The first lines on stdout tell scripts and tests where to connect.
    if (options.tcpPort >= 0)
        std::printf("TCP %s:%u\n", qPrintable(options.bind.toString()), simulator.tcpPort());
    if (options.rtuTcpPort >= 0)
        std::printf("RTU-TCP %s:%u\n", qPrintable(options.bind.toString()), simulator.rtuTcpPort());
    if (options.rtu)
        std::printf("RTU %s\n", qPrintable(simulator.rtuPath()));
    for (const auto &device : simulator.devices()) {
        const SimLineSettings line = device->line(SimDevice::clock());
        std::printf("device %d: %d baud, parity %d, %d stop bit(s)\n", line.address, line.speed,
                    line.parity, line.stopBits);
    }
    std::fflush(stdout);
    return app.exec();
}
