/*
 * Builds Modbus RTU frames for tests: hex text becomes bytes, and a reflected CRC-16 (start
 * 0xFFFF, polynomial 0xA001) is appended.
 */
#include "tests/support/Frames.h"

QByteArray withCrc(const QByteArray &frame) {
    quint16 crc = 0xFFFF;
    for (const char c : frame) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    QByteArray result = frame;
    // For 01 03 00 00 00 01 this appends 84 0A.
    result.append(static_cast<char>(crc & 0xFF));
    result.append(static_cast<char>(crc >> 8));
    return result;
}

QByteArray hexBytes(const char *text) {
    return QByteArray::fromHex(QByteArray(text));
}
