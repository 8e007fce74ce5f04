/*
 * Serves Modbus TCP by cutting each connection's byte stream into frames and handing every request
 * to the device that bears its unit id. Arriving data runs through readFrom, which waits for whole
 * frames, and then answer, which gets the reply, logs it, applies the device's faults and sends it
 * under a new MBAP header. Partial frames stay in the socket's own buffer, so no state is kept per
 * connection.
 */
#include "sim/SimTcpServer.h"

#include "sim/SimDelivery.h"
#include "sim/SimRequestLog.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int HeaderSize = 7; // MBAP header with the unit id
constexpr quint8 GatewayNoAnswer = 0x0B;

QByteArray mbap(const QByteArray &header, quint8 unit, const QByteArray &pdu) {
    QByteArray out = header.left(4); // transaction and protocol id as they came
    // The length field counts the unit id as well as the PDU: a PDU of 5 bytes gives 6, sent as 00
    // 06.
    const int length = int(pdu.size()) + 1;
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    out.append(char(unit));
    return out + pdu;
}

} // namespace

SimTcpServer::SimTcpServer(SimDeviceList devices, QObject *parent)
    : QObject(parent)
    , FDevices(std::move(devices))
    , FServer(new QTcpServer(this)) {
    connect(FServer, &QTcpServer::newConnection, this, &SimTcpServer::accept);
}

SimTcpServer::~SimTcpServer() = default;

bool SimTcpServer::listen(const QHostAddress &address, quint16 port, QString *error) {
    if (FServer->listen(address, port))
        return true;
    if (error)
        *error = FServer->errorString();
    return false;
}

quint16 SimTcpServer::port() const {
    return FServer->serverPort();
}

void SimTcpServer::accept() {
    while (QTcpSocket *socket = FServer->nextPendingConnection()) {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++FAccepted;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Deletion is deferred because the signal can come from within the socket's own calls,
        // such as the abort() in readFrom.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SimTcpServer::readFrom(QTcpSocket *socket) {
    while (socket->bytesAvailable() >= HeaderSize) {
        // Only peeked, so that an incomplete frame is left whole for the next readyRead. The
        // length counts from the unit id, the header's last byte: with length 6 the frame takes 6
        // + 6 = 12 bytes, 7 of header and 5 of PDU. The loop goes on because one read may bring
        // several requests.
        const QByteArray header = socket->peek(HeaderSize);
        const int length = (quint8(header[4]) << 8) | quint8(header[5]);
        // A length no Modbus frame can have means the stream is out of step;
        // a gateway drops such a connection rather than guess.
        if (length < 2 || length > 254) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < 6 + length)
            return;
        socket->read(HeaderSize);
        answer(socket, header, socket->read(length - 1));
    }
}

void SimTcpServer::answer(QTcpSocket *socket, const QByteArray &header, const QByteArray &pdu) {
    const auto unit = quint8(header[6]);
    const qint64 now = SimDevice::clock();
    std::shared_ptr<SimDevice> device;
    for (const auto &d : FDevices) {
        if (d->line(now).address == unit) {
            device = d;
            break;
        }
    }
    std::optional<QByteArray> reply;
    SimFaults faults;
    if (device) {
        int late = 0;
        reply = device->process(pdu, now, &late);
        faults = device->faults();
        faults.delayMs += late;
    } else if (!FAbsentSilent && !pdu.isEmpty()) {
        // An exception repeats the function code with its top bit set: a read with function 3 gets
        // 83 0B.
        reply = QByteArray(1, char(quint8(pdu[0]) | 0x80)) + char(GatewayNoAnswer);
    }
    // Logged before the return below, so that unanswered requests appear too, and with the reply
    // as it was before the faults alter it.
    if (FLog)
        FLog->record(QStringLiteral("tcp"), unit, device ? device->configured().address : -1, pdu,
                     reply);
    if (!reply)
        return;
    const quint8 answerUnit = faults.wrongAddress ? quint8(unit + 1) : unit;
    QByteArray stale;
    if (faults.duplicate) {
        // The answer to an earlier request that a slow gateway delivers late.
        QByteArray previous = header;
        // The previous transaction id, wrapping at zero: 0x0100 gives 0x00FF, and 0 gives -1,
        // which the masks below turn into 0xFFFF.
        const int tid = ((quint8(header[0]) << 8) | quint8(header[1])) - 1;
        previous[0] = char((tid >> 8) & 0xFF);
        previous[1] = char(tid & 0xFF);
        stale = mbap(previous, answerUnit, *reply);
    }
    faults.duplicateGapMs = 0;
    simSendPieces(socket, simPlanAnswer(faults, mbap(header, answerUnit, *reply), stale),
                  [socket](const QByteArray &bytes) { socket->write(bytes); });
}
