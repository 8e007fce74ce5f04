#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// Modbus connection parameters of one device. For Modbus TCP only Address
// matters. A scan range is a pair of these (lower and upper end).
struct TDeviceConnSettings {
    qint32 Address = 0;  // device address, 1 to 247 in the dialogs
    qint32 Speed = 0;    // line speed in bits per second, one of ModbusSpeeds
    qint32 Parity = 0;   // 0 none, 1 odd, 2 even
    qint32 StopBits = 0; // 1 or 2

    bool operator==(const TDeviceConnSettings &) const = default;
};

// Line speeds in the order the dialogs list them; a settings file stores the
// index into this list, not the speed.
inline constexpr std::array<qint32, 5> ModbusSpeeds = {9600, 19200, 38400, 57600, 115200};

// Display names of the parity codes 0, 1, 2.
const QStringList &ParityNames();

// Holding-register values in register order, index 0 being the first register
// of the range that was read or is to be written.
using TRegisters = QList<quint16>;

// Column codes of the found-devices grid.
using TIntegerArray = QList<qint32>;

// "high.low" of a 16-bit device version: 0x0102 gives "1.2".
QString VersionToStr(quint16 Version);
