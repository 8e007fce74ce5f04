/*
 * Turns parsed options into a list of devices and gives that list to up to three transports, so
 * TCP, RTU and RTU over TCP serve the same device objects. start() works in a fixed order:
 * devices, saved state, request log, then transports, and stops at the first step that fails.
 * Afterwards the getters report what was opened, and a stored-EEPROM callback from one device
 * writes the state of the whole list back to the file.
 */
#include "sim/Simulator.h"

#include "sim/SimRequestLog.h"

#include <cstdio>

Simulator::Simulator(std::shared_ptr<const SimRegisterMap> map, QObject *parent)
    : QObject(parent)
    , FMap(std::move(map)) {}

Simulator::~Simulator() = default;

bool Simulator::start(const SimOptions &options, QString *error) {
    for (const SimDeviceEntry &entry : options.devices) {
        auto device = std::make_shared<SimDevice>(FMap, entry.line, entry.version);
        device->setFaults(options.faults.value(entry.line.address));
        device->setLeak(options.leaks.contains(entry.line.address));
        device->setSilentPeriodMs(options.silentPeriodMs);
        FDevices.append(device);
    }
    FStateFile = options.stateFile;
    if (!FStateFile.isEmpty()) {
        // Loading comes before the handlers are attached, so restoring the values cannot trigger a
        // save of a half-loaded list.
        if (!SimStateFile::load(FStateFile, FDevices, error))
            return false;
        for (const auto &device : FDevices)
            device->setEepromStoredHandler([this] { saveState(); });
    }
    std::shared_ptr<SimRequestLog> log;
    if (options.verbose || !options.requestLog.isEmpty()) {
        // One log is shared by the transports; it stays null when neither option asks for it, and
        // they are handed that null pointer.
        log = std::make_shared<SimRequestLog>();
        log->setVerbose(options.verbose);
        if (!options.requestLog.isEmpty() && !log->openFile(options.requestLog, error))
            return false;
    }
    // A negative port leaves the transport off; 0 still starts it.
    if (options.tcpPort >= 0) {
        FTcp = new SimTcpServer(FDevices, this);
        FTcp->setAbsentUnitSilent(options.absentSilent);
        FTcp->setRequestLog(log);
        if (!FTcp->listen(options.bind, quint16(options.tcpPort), error))
            return false;
    }
    if (options.rtu) {
        FRtu = new SimRtuLine(FDevices, this);
        FRtu->setRequestLog(log);
        FRtu->setPace(options.echo, options.minPauseMs);
        if (!FRtu->open(error))
            return false;
    }
    if (options.rtuTcpPort >= 0) {
        FRtuTcp = new SimRtuTcpServer(FDevices, this);
        FRtuTcp->setRequestLog(log);
        FRtuTcp->setPace(options.echo, options.minPauseMs);
        if (!FRtuTcp->listen(options.bind, quint16(options.rtuTcpPort), error))
            return false;
    }
    return true;
}

std::shared_ptr<SimDevice> Simulator::device(int configuredAddress) const {
    for (const auto &d : FDevices) {
        if (d->configured().address == configuredAddress)
            return d;
    }
    return {};
}

quint16 Simulator::tcpPort() const {
    return FTcp ? FTcp->port() : 0;
}

int Simulator::tcpConnections() const {
    return FTcp ? FTcp->connectionsAccepted() : 0;
}

QString Simulator::rtuPath() const {
    return FRtu ? FRtu->slavePath() : QString();
}

quint16 Simulator::rtuTcpPort() const {
    return FRtuTcp ? FRtuTcp->port() : 0;
}

void Simulator::saveState() {
    QString error;
    // Runs from a device's callback with no caller to report to, so a failed save goes to stderr
    // and the simulator carries on.
    if (!SimStateFile::save(FStateFile, FDevices, &error))
        std::fprintf(stderr, "devicesim: cannot save the state: %s\n", qPrintable(error));
}
