#pragma once

#include <QtGlobal>

// CRC-16 of the Modbus serial line (reflected polynomial 0xA001, initial
// value 0xFFFF, no final inversion). The low-order byte of the result is the
// first CRC byte on the wire: 01 03 00 00 00 01 gives 0x0A84, sent as 84 0A.
quint16 ModbusCrc16(const quint8 *data, int size);
