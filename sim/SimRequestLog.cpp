#include "sim/SimRequestLog.h"

#include <cstdio>

namespace {

int be16(const QByteArray &pdu, int at) {
    return pdu.size() < at + 2 ? -1 : (quint8(pdu[at]) << 8) | quint8(pdu[at + 1]);
}

QString describeRequest(const QByteArray &pdu) {
    if (pdu.isEmpty())
        return QStringLiteral("empty");
    switch (quint8(pdu[0])) {
    case 3:
        return QStringLiteral("read %1 x%2").arg(be16(pdu, 1)).arg(be16(pdu, 3));
    case 6:
        return QStringLiteral("write %1 = %2").arg(be16(pdu, 1)).arg(be16(pdu, 3));
    case 16:
        return QStringLiteral("write %1 x%2").arg(be16(pdu, 1)).arg(be16(pdu, 3));
    default:
        return QStringLiteral("function %1").arg(quint8(pdu[0]));
    }
}

} // namespace

QString simRequestLine(const QString &transport, int unit, const QByteArray &pdu,
                       const std::optional<QByteArray> &answer) {
    QString result;
    if (!answer)
        result = QStringLiteral("silent");
    else if (answer->size() >= 2 && (quint8(answer->at(0)) & 0x80))
        result = QStringLiteral("exception %1").arg(quint8(answer->at(1)));
    else
        result = QStringLiteral("%1 bytes").arg(answer->size());
    return QStringLiteral("%1 unit %2: %3 -> %4")
        .arg(transport)
        .arg(unit)
        .arg(describeRequest(pdu), result);
}

void simLogRequest(const QString &transport, int unit, const QByteArray &pdu,
                   const std::optional<QByteArray> &answer) {
    std::fprintf(stderr, "%s\n", qPrintable(simRequestLine(transport, unit, pdu, answer)));
    std::fflush(stderr);
}
