// devicesim: plays pump-station pressure controllers over Modbus TCP and RTU
// so that the configurator can be tried and tested without hardware.

#include "sim/Simulator.h"

#include "share/Exceptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = char(number);
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so destructors close the pty and the
// server sockets; the state file is written at every store, not here. SIGUSR1
// switches the leak sensor of every device, to try the configurator's
// readings while it runs.
bool installSignalHandlers(QCoreApplication &app, const Simulator &simulator) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &simulator] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
            if (byte != SIGUSR1) {
                app.quit();
                continue;
            }
            for (const auto &device : simulator.devices()) {
                device->setLeak(!device->leak());
                std::fprintf(stderr, "devicesim: device %d: leak %s\n",
                             device->configured().address, device->leak() ? "on" : "off");
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGUSR1, &action, nullptr) == 0;
}

} // namespace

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
    if (!installSignalHandlers(app, simulator)) {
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
