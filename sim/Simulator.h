#pragma once

#include "sim/SimOptions.h"
#include "sim/SimRtuLine.h"
#include "sim/SimRtuTcpServer.h"
#include "sim/SimStateFile.h"
#include "sim/SimTcpServer.h"

#include <QObject>

#include <memory>

// A running devicesim: the devices of the options and the transports serving
// them. Everything lives on the thread that creates it.
class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(std::shared_ptr<const SimRegisterMap> map, QObject *parent = nullptr);
    ~Simulator() override;

    // Builds the devices, loads the state file and starts the transports.
    bool start(const SimOptions &options, QString *error);

    const SimDeviceList &devices() const { return FDevices; }
    std::shared_ptr<SimDevice> device(int configuredAddress) const;
    quint16 tcpPort() const;
    // TCP connections accepted so far, 0 without TCP.
    int tcpConnections() const;
    QString rtuPath() const;
    // The port of RTU over TCP, 0 without it.
    quint16 rtuTcpPort() const;

private:
    void saveState();

    std::shared_ptr<const SimRegisterMap> FMap;
    SimDeviceList FDevices;
    SimTcpServer *FTcp = nullptr;
    SimRtuLine *FRtu = nullptr;
    SimRtuTcpServer *FRtuTcp = nullptr;
    QString FStateFile;
};
