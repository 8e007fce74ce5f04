#pragma once

// A scan as a front end sets it up and shows it: the ranges from the user's
// choices, and the found devices as rows of named columns. The window's scan
// dialog and found page and pidcfg's scan share these.

#include "app/ConnectionChoice.h"
#include "procedures/SegmentScan.h"
#include "settings/CommonData.h"

#include <QList>
#include <QString>

// The scan dialog's choices; a line setting left open ("Подобрать") is
// OpenChoice and means its whole range.
struct TScanChoice {
    static constexpr int OpenChoice = -1;

    qint32 FirstAddress = 1;
    qint32 LastAddress = 247;
    int SpeedIndex = OpenChoice;    // into ModbusSpeeds
    int ParityIndex = OpenChoice;   // 0 none, 1 odd, 2 even
    int StopBitsIndex = OpenChoice; // 0 one, 1 two
};

// The lower and upper ends of a scan.
struct TScanRanges {
    TDeviceConnSettings Start;
    TDeviceConnSettings Stop;
};

// The ranges of a scan over Protocol. Modbus TCP scans the addresses once:
// the line settings mean nothing to a gateway (9600, no parity, one stop bit
// stand for them).
TScanRanges ScanRanges(TProtocol Protocol, const TScanChoice &Choice);

// The columns of the found devices, in the order the page shows them.
enum class TFoundColumn { Address = 0, Speed = 1, Parity = 2, StopBits = 3, Version = 4 };

// The columns of a finished scan: a line setting the scan kept fixed, and
// every line setting of a TCP scan, has none.
QList<TFoundColumn> FoundColumns(const TSegmentScanThread &Scan);
// Every column, for scripts.
QList<TFoundColumn> AllFoundColumns();

// "Адрес", "Скорость", "Четность", "Стоп битов", "Версия"; empty for a value
// outside the enumeration.
QString FoundColumnHeader(TFoundColumn Column);
// The key of a column in machine output: "address", "speed", "parity",
// "stopBits", "version".
QString FoundColumnKey(TFoundColumn Column);
// The cell for people: the parity by its name, the version as "1.2".
QString FoundDeviceCell(TFoundColumn Column, const TFoundDevice &Device);

// Whether a Modbus error says the line itself could not be used (the port
// did not open or set up, the gateway refused or dropped the connection or
// never answered), as opposed to a device that is simply not there.
bool IsLinkFailure(TModbusError Error);
