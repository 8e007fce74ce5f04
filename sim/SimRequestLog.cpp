/*
 * Writes Modbus requests as one-line text and reads such lines back. record formats a request and
 * its outcome through simRequestLine and sends the line to stderr, the log file or both;
 * simReadRequestLog passes the lines of a file to simParseRequestLine. The wording in
 * describeRequest and simRequestLine and the regular expression in the parser form one format, so
 * they have to change together.
 */
#include "SimRequestLog.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

// High byte first: 01 02 gives 258. A PDU too short for the field gives -1, which no real 16-bit
// value can be, and the parser's patterns accept that minus sign.
int be16(const QByteArray &pdu, int at) {
    return pdu.size() < at + 2 ? -1 : (quint8(pdu[at]) << 8) | quint8(pdu[at + 1]);
}

// The function code is followed by two 16-bit fields, so 03 00 0A 00 02 becomes "read 10 x2".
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

QString simRequestLine(const QString &transport, int unit, int device, const QByteArray &pdu,
                       const std::optional<QByteArray> &answer) {
    QString result;
    // A missing answer is "silent". The top bit of the function code marks an exception with its
    // code in the next byte: 83 02 gives "exception 2".
    if (!answer)
        result = QStringLiteral("silent");
    else if (answer->size() >= 2 && (quint8(answer->at(0)) & 0x80))
        result = QStringLiteral("exception %1").arg(quint8(answer->at(1)));
    else
        result = QStringLiteral("%1 bytes").arg(answer->size());
    const QString who = device < 0 ? QStringLiteral("unit %1").arg(unit)
                                   : QStringLiteral("unit %1 device %2").arg(unit).arg(device);
    // The multi-argument arg() substitutes in one pass, so a percent sign in the transport text is
    // not taken for a placeholder.
    return QStringLiteral("%1 %2: %3 -> %4").arg(transport, who, describeRequest(pdu), result);
}

std::optional<SimLoggedRequest> simParseRequestLine(const QString &line) {
    static const QRegularExpression form(
        QStringLiteral("^(.+) unit (\\d+)(?: device (\\d+))?: "
                       "(?:read (-?\\d+) x(-?\\d+)|write (-?\\d+) = (-?\\d+)|"
                       "write (-?\\d+) x(-?\\d+)|function (\\d+)|empty) -> (.+)$"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    SimLoggedRequest r;
    r.transport = m.captured(1);
    r.unit = m.captured(2).toInt();
    // A line without a device part gives -1, matching the negative device that simRequestLine
    // leaves out.
    r.device = m.hasCaptured(3) ? m.captured(3).toInt() : -1;
    // The alternatives have their own groups, so the first group captured tells the request form.
    // For "empty" none is, and the function keeps its default.
    if (m.hasCaptured(4)) {
        r.function = 3;
        r.address = m.captured(4).toInt();
        r.count = m.captured(5).toInt();
    } else if (m.hasCaptured(6)) {
        r.function = 6;
        r.address = m.captured(6).toInt();
        r.count = 1;
        r.value = m.captured(7).toInt();
    } else if (m.hasCaptured(8)) {
        r.function = 16;
        r.address = m.captured(8).toInt();
        r.count = m.captured(9).toInt();
    } else if (m.hasCaptured(10)) {
        r.function = m.captured(10).toInt();
    }
    r.outcome = m.captured(11);
    return r;
}

// Lines that don't parse are skipped, and a file that can't be opened gives an empty list, just
// like an empty log.
QList<SimLoggedRequest> simReadRequestLog(const QString &path) {
    QList<SimLoggedRequest> requests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return requests;
    while (!file.atEnd()) {
        if (const auto r = simParseRequestLine(QString::fromUtf8(file.readLine()).trimmed()))
            requests.append(*r);
    }
    return requests;
}

// Appending keeps the lines of earlier runs. The message is set only on failure, and `error` may
// be null.
bool SimRequestLog::openFile(const QString &path, QString *error) {
    FFile.setFileName(path);
    if (FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return true;
    if (error)
        *error = QStringLiteral("--request-log %1: %2").arg(path, FFile.errorString());
    return false;
}

void SimRequestLog::record(const QString &transport, int unit, int device, const QByteArray &pdu,
                           const std::optional<QByteArray> &answer) {
    // With neither output in use, the line isn't formatted at all.
    if (!FVerbose && !FFile.isOpen())
        return;
    const QByteArray line = simRequestLine(transport, unit, device, pdu, answer).toUtf8() + '\n';
    if (FVerbose) {
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
    }
    if (FFile.isOpen()) {
        FFile.write(line);
        // Flushed after each request, so a reader can follow the log while the file is still open
        // here.
        FFile.flush();
    }
}
