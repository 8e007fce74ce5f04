#pragma once

#include <QString>

#include <memory>

class QTcpSocket;

// Connects Socket to Host:Port within TimeoutMs, for a Modbus master on the
// calling thread: the socket is made on first use, and whatever is left of
// an earlier connection (unread late answers) goes. A gateway or a converter
// sits on the local network and is reached directly, and every frame is sent
// at once (no waiting to join it with the next one). Returns the failure
// text ("Не удалось подключиться к …"), empty on success.
QString ConnectTcp(std::unique_ptr<QTcpSocket> &Socket, const QString &Host, quint16 Port,
                   int TimeoutMs);
