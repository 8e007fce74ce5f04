#pragma once

#include "sim/SimRtuFrames.h"
#include "sim/SimTcpServer.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <memory>

class SimRequestLog;
class QTcpServer;
class QTcpSocket;
class QTimer;

// RTU over TCP in front of the simulated devices, like a serial-to-Ethernet
// converter in transparent mode: RTU frames, CRC and all, with no MBAP
// header. A request ends with a short silence on the connection, as on the
// line; a frame that fails its CRC (a Modbus TCP request among them) goes
// unanswered, as the devices behind a converter would leave it.
class SimRtuTcpServer : public QObject {
    Q_OBJECT
public:
    SimRtuTcpServer(SimDeviceList devices, QObject *parent = nullptr);
    ~SimRtuTcpServer() override;

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    void setRequestLog(std::shared_ptr<SimRequestLog> log) { FLog = std::move(log); }
    // As SimRtuLine::setPace, for every connection.
    void setPace(bool echo, int minPauseMs) {
        FEcho = echo;
        FMinPauseMs = minPauseMs;
    }

private:
    struct Connection {
        QByteArray buffer;
        QTimer *gap = nullptr;
        std::shared_ptr<SimRtuPace> pace;
    };
    void accept();
    void readFrom(QTcpSocket *socket);
    void frameEnded(QTcpSocket *socket);

    SimDeviceList FDevices;
    QTcpServer *FServer;
    std::shared_ptr<SimRequestLog> FLog;
    bool FEcho = false;
    int FMinPauseMs = 0;
    QHash<QTcpSocket *, Connection> FConnections;
};
