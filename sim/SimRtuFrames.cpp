#include "sim/SimRtuFrames.h"

#include "sim/SimRequestLog.h"

#include "modbus/ModbusCrc.h"

namespace {

// The twin answers the same a few bits behind the device, less than a
// character: the master gets the mix. Should the mix still make a valid frame
// (it all but never does), the last bit of its CRC goes too, so that the
// collision always shows.
QByteArray collided(const QByteArray &answer) {
    constexpr int LagBits = 4;
    QByteArray mixed = simCollide(answer, answer, LagBits);
    if (mixed.size() >= 4 && simWithCrc(mixed.left(mixed.size() - 2)) == mixed)
        mixed[mixed.size() - 1] = char(mixed[mixed.size() - 1] ^ 0x80);
    return mixed;
}

} // namespace

QByteArray simWithCrc(const QByteArray &frame) {
    const quint16 crc =
        ModbusCrc16(reinterpret_cast<const quint8 *>(frame.constData()), int(frame.size()));
    return frame + char(crc & 0xFF) + char(crc >> 8);
}

bool simWholeRequest(const QByteArray &bytes) {
    if (bytes.size() < 8)
        return false;
    const auto function = quint8(bytes[1]);
    qsizetype length = 0;
    if (function >= 1 && function <= 6)
        length = 8; // address, function, two words, CRC
    else if ((function == 15 || function == 16) && bytes.size() >= 7)
        length = 9 + quint8(bytes[6]); // and a byte count with the data behind it
    return length == bytes.size() && simWithCrc(bytes.left(length - 2)) == bytes;
}

void simRtuHandleFrame(const SimDeviceList &devices, const QByteArray &frame,
                       const SimRtuHears &hears, const std::shared_ptr<SimRequestLog> &log,
                       const QString &tag, const QString &unheard, QObject *context,
                       const std::shared_ptr<SimRtuPace> &pace,
                       const std::function<void(const QByteArray &)> &send) {
    // Too short or damaged frames are noise on the line: a device ignores them.
    if (frame.size() < 4 || simWithCrc(frame.left(frame.size() - 2)) != frame)
        return;
    const qint64 now = SimDevice::clock();
    // Deaf to the master until its pause has passed.
    if (pace->tooSoon(now))
        return;
    const auto address = quint8(frame[0]);
    const QByteArray pdu = frame.mid(1, frame.size() - 3);
    bool heard = false;
    for (const auto &device : devices) {
        const SimLineSettings line = device->line(now);
        if ((address != 0 && line.address != address) || !hears(line, address))
            continue;
        heard = true;
        int lateMs = 0;
        const std::optional<QByteArray> reply = device->process(pdu, now, &lateMs);
        if (log)
            log->record(tag, address, device->configured().address, pdu, reply);
        if (address == 0)
            continue; // a broadcast is obeyed by all and answered by none
        if (!reply)
            return;
        SimFaults faults = device->faults();
        faults.delayMs += lateMs;
        const quint8 from = faults.wrongAddress ? quint8(address + 1) : address;
        QByteArray answer = simWithCrc(char(from) + *reply);
        if (faults.badCrc)
            answer[answer.size() - 1] = char(answer[answer.size() - 1] ^ 0x5A);
        if (faults.twin)
            answer = collided(answer);
        const QByteArray late = faults.duplicate ? answer : QByteArray();
        simSendPieces(context, simPlanAnswer(faults, answer, {}, late),
                      [pace, send](const QByteArray &bytes) {
                          send(bytes);
                          pace->lastAnswerEndMs = SimDevice::clock();
                      });
        return; // one answer per request, even if two devices share an address
    }
    if (log && !heard)
        log->record(unheard, address, -1, pdu, std::nullopt);
}
