/*
 * Works out the CRC bit by bit, low bit first; no bytes give 0xFFFF.
 */
#include "SimCrc.h"

quint16 simCrc16(const QByteArray &bytes) {
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
