#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The one line per request that -v writes to stderr, for instance
// "tcp unit 10: read 999 x43 -> 86 bytes" or "rtu unit 5: write 1402 = 1 -> silent".
QString simRequestLine(const QString &transport, int unit, const QByteArray &pdu,
                       const std::optional<QByteArray> &answer);
void simLogRequest(const QString &transport, int unit, const QByteArray &pdu,
                   const std::optional<QByteArray> &answer);
