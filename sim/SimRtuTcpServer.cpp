#include "sim/SimRtuTcpServer.h"

#include "sim/SimRtuFrames.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The silence that ends a request: a converter's own frame gap.
constexpr int FrameGapMs = 5;

} // namespace

SimRtuTcpServer::SimRtuTcpServer(SimDeviceList devices, QObject *parent)
    : QObject(parent)
    , FDevices(std::move(devices))
    , FServer(new QTcpServer(this)) {
    connect(FServer, &QTcpServer::newConnection, this, &SimRtuTcpServer::accept);
}

SimRtuTcpServer::~SimRtuTcpServer() = default;

bool SimRtuTcpServer::listen(const QHostAddress &address, quint16 port, QString *error) {
    if (FServer->listen(address, port))
        return true;
    if (error)
        *error = FServer->errorString();
    return false;
}

quint16 SimRtuTcpServer::port() const {
    return FServer->serverPort();
}

void SimRtuTcpServer::accept() {
    while (QTcpSocket *socket = FServer->nextPendingConnection()) {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Connection &conn = FConnections[socket];
        conn.gap = new QTimer(socket);
        conn.gap->setSingleShot(true);
        conn.gap->setTimerType(Qt::PreciseTimer);
        conn.pace = std::make_shared<SimRtuPace>();
        conn.pace->echo = FEcho;
        conn.pace->minPauseMs = FMinPauseMs;
        connect(conn.gap, &QTimer::timeout, this, [this, socket] { frameEnded(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            FConnections.remove(socket);
            socket->deleteLater();
        });
    }
}

void SimRtuTcpServer::readFrom(QTcpSocket *socket) {
    Connection &conn = FConnections[socket];
    const QByteArray bytes = socket->readAll();
    conn.buffer += bytes;
    if (conn.pace->echo)
        socket->write(bytes);
    // The converter's line and the device's silence detection are not
    // simulated, as a gateway's are not: a whole request is answered at
    // once. Anything else (noise, a frame cut or joined to another) ends
    // with the silence.
    if (simWholeRequest(conn.buffer)) {
        conn.gap->stop();
        frameEnded(socket);
        return;
    }
    conn.gap->start(FrameGapMs);
}

void SimRtuTcpServer::frameEnded(QTcpSocket *socket) {
    const auto found = FConnections.find(socket);
    if (found == FConnections.end())
        return;
    const QByteArray frame = found->buffer;
    found->buffer.clear();
    // Behind a converter every device hears every frame.
    const auto hears = [](const SimLineSettings &, quint8) {
        return true;
    };
    simRtuHandleFrame(FDevices, frame, hears, FLog, QStringLiteral("rtu-tcp"),
                      QStringLiteral("rtu-tcp"), socket, found->pace,
                      [socket](const QByteArray &answer) { socket->write(answer); });
}
