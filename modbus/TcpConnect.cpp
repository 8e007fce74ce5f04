/*
 * Makes one blocking connection attempt on the caller's reusable socket, reporting failure as
 * text.
 */
#include "modbus/TcpConnect.h"

#include <QNetworkProxy>
#include <QTcpSocket>

QString ConnectTcp(std::unique_ptr<QTcpSocket> &Socket, const QString &Host, quint16 Port,
                   int TimeoutMs) {
    if (!Socket) {
        Socket = std::make_unique<QTcpSocket>();
        Socket->setProxy(QNetworkProxy::NoProxy);
    }
    // connectToHost() refuses a socket that is still connecting or connected.
    Socket->abort();
    Socket->connectToHost(Host, Port);
    if (Socket->waitForConnected(TimeoutMs)) {
        Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return {};
    }
    // Read before the abort, so the text is that of the failed attempt.
    const QString reason = Socket->errorString();
    Socket->abort();
    return QStringLiteral("Не удалось подключиться к %1:%2: %3").arg(Host).arg(Port).arg(reason);
}
