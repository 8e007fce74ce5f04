#pragma once

// A scan as a front end sets it up and shows it: the ranges from the user's
// choices, and the found devices as rows of named columns. The window's scan
// dialog and found page and pidcfg's scan share these.

#include "app/connection/ConnectionChoice.h"
#include "procedures/SegmentScan.h"
#include "settings/CommonData.h"

#include <QByteArray>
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

// The ranges of a scan over Protocol. Modbus TCP and RTU over TCP scan the
// addresses once: the line settings are the gateway's or the converter's,
// not ours to change (9600, no parity, one stop bit stand for them).
TScanRanges ScanRanges(TProtocol Protocol, const TScanChoice &Choice);

// Starts the scan the user chose over Connection: its ranges, a Modbus
// master of its own and the connection's time-out, the Modbus error of an
// earlier exchange cleared. The caller owns the scan once OnTerminate has
// run; Receiver (may be null) answers its progress messages.
TSegmentScanThread *StartSegmentScan(const TConnectionChoice &Connection, const TScanChoice &Choice,
                                     TNotifyEvent OnTerminate, TScanProgressReceiver *Receiver);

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

// The found devices as a file under the given columns, with the cells as the
// found page shows them: CSV (UTF-8 with a byte order mark, so spreadsheets
// take the Cyrillic right; a header line of column keys) or a JSON array of
// objects by column key, the address, speed and stop bits as numbers.
enum class TFoundListFormat { Csv, Json };
QByteArray FoundListFile(const QList<TFoundColumn> &Columns, const QList<TFoundDevice> &Devices,
                         TFoundListFormat Format);
// The format a file name asks for: JSON for ".json" (any case), else CSV.
TFoundListFormat FoundListFormatOf(const QString &FileName);
// Writes FoundListFile in the format the name asks for, whole or not at all
// (an existing file stays as it was); raises EFCreateError or EWriteError.
void SaveFoundList(const QString &FileName, const QList<TFoundColumn> &Columns,
                   const QList<TFoundDevice> &Devices);
