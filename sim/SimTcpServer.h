#pragma once

#include "sim/SimDevice.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

class SimRequestLog;
class QTcpServer;
class QTcpSocket;

using SimDeviceList = QList<std::shared_ptr<SimDevice>>;

// Modbus TCP in front of the simulated devices, like a gateway: the unit id
// of a request picks the device whose current address it is.
class SimTcpServer : public QObject {
    Q_OBJECT
public:
    SimTcpServer(SimDeviceList devices, QObject *parent = nullptr);
    ~SimTcpServer() override;

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    // Connections accepted so far (any thread may ask).
    int connectionsAccepted() const { return FAccepted; }
    // A unit id that no device bears gets exception 0x0B (the gateway's
    // "target device failed to respond") unless this is set: then silence.
    void setAbsentUnitSilent(bool silent) { FAbsentSilent = silent; }
    // Where each request is reported; none by default.
    void setRequestLog(std::shared_ptr<SimRequestLog> log) { FLog = std::move(log); }

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &header, const QByteArray &pdu);

    SimDeviceList FDevices;
    QTcpServer *FServer;
    bool FAbsentSilent = false;
    std::atomic<int> FAccepted{0};
    std::shared_ptr<SimRequestLog> FLog;
};
