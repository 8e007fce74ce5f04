/*
 * Turns the user's scan choices into the two ends of a range, starts the scan thread with them,
 * and renders the devices it found as text cells or as a file. The column enumeration ties the
 * parts together: FoundColumns takes it from the scan, and headers, keys and cells are each looked
 * up by it. Both file formats are built from the same cells, so a change in FoundDeviceCell shows
 * in CSV and JSON alike. SaveFoundList picks the format from the file name and hands over the
 * finished bytes.
 */
#include "app/scan/ScanSetup.h"

#include "app/common/CsvField.h"
#include "share/AtomicFile.h"
#include "share/Exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Parity codes run from 0 to 2, so the last one is ParityCount - 1; stop bits are counted from 1,
// so there StopBitsCount is itself the upper end.
constexpr int ParityCount = 3;
constexpr int StopBitsCount = 2;

} // namespace

TScanRanges ScanRanges(TProtocol Protocol, const TScanChoice &Choice) {
    TScanRanges ranges;
    // The addresses pass through as given; only the three line settings are checked against their
    // ranges below.
    ranges.Start.Address = Choice.FirstAddress;
    ranges.Stop.Address = Choice.LastAddress;
    if (!LineSettingsAreOurs(Protocol)) {
        // Equal ends on every line setting leave one combination to go through, so only the
        // address varies.
        ranges.Start.Speed = ranges.Stop.Speed = ModbusSpeeds[0];
        ranges.Start.Parity = ranges.Stop.Parity = 0;
        ranges.Start.StopBits = ranges.Stop.StopBits = 1;
        return ranges;
    }
    // True for an index that picks one value. OpenChoice (-1) fails the test, and so does an index
    // past the end: it opens the whole range instead of reading outside ModbusSpeeds.
    const auto fixed = [](int Index, int Count) {
        return Index >= 0 && Index < Count;
    };
    const int speedCount = int(ModbusSpeeds.size());
    const bool speed = fixed(Choice.SpeedIndex, speedCount);
    const bool parity = fixed(Choice.ParityIndex, ParityCount);
    const bool stopBits = fixed(Choice.StopBitsIndex, StopBitsCount);
    // A picked index goes to both ends: SpeedIndex 2 gives ModbusSpeeds[2] twice. An open one
    // gives the first and the last entry of the table.
    ranges.Start.Speed = ModbusSpeeds[speed ? Choice.SpeedIndex : 0];
    ranges.Stop.Speed = ModbusSpeeds[speed ? Choice.SpeedIndex : speedCount - 1];
    ranges.Start.Parity = parity ? Choice.ParityIndex : 0;
    ranges.Stop.Parity = parity ? Choice.ParityIndex : ParityCount - 1;
    // The choice is an index but the setting is a number of bits, hence the + 1: index 1 means two
    // stop bits at both ends, an open choice means 1 to 2.
    ranges.Start.StopBits = stopBits ? Choice.StopBitsIndex + 1 : 1;
    ranges.Stop.StopBits = stopBits ? Choice.StopBitsIndex + 1 : StopBitsCount;
    return ranges;
}

TSegmentScanThread *StartSegmentScan(const TConnectionChoice &Connection, const TScanChoice &Choice,
                                     TNotifyEvent OnTerminate, TScanProgressReceiver *Receiver) {
    const TScanRanges ranges = ScanRanges(Connection.Protocol, Choice);
    // Must come before the thread starts: cleared later, it could wipe out an error of the scan
    // itself.
    ClearModbusError();
    return StartThread<TSegmentScanThread>(CreateModbus(Connection), ranges.Start, ranges.Stop,
                                           ExchangeTimeout(Connection), std::move(OnTerminate),
                                           Receiver);
}

QList<TFoundColumn> FoundColumns(const TSegmentScanThread &Scan) {
    QList<TFoundColumn> columns;
    // The scan's column codes are cast without a check, so the numbers given to TFoundColumn have
    // to stay equal to the codes GridColumns returns.
    for (const qint32 code : Scan.GridColumns())
        columns << TFoundColumn(code);
    return columns;
}

QList<TFoundColumn> AllFoundColumns() {
    return {TFoundColumn::Address, TFoundColumn::Speed, TFoundColumn::Parity,
            TFoundColumn::StopBits, TFoundColumn::Version};
}

QString FoundColumnHeader(TFoundColumn Column) {
    switch (Column) {
    case TFoundColumn::Address:
        return QStringLiteral("Адрес");
    case TFoundColumn::Speed:
        return QStringLiteral("Скорость");
    case TFoundColumn::Parity:
        return QStringLiteral("Четность");
    case TFoundColumn::StopBits:
        return QStringLiteral("Стоп битов");
    case TFoundColumn::Version:
        return QStringLiteral("Версия");
    }
    // Reached only by a value cast from a number outside the enumeration. The switch has no
    // default, so a compiler can warn when a new column is not handled.
    return {};
}

// These keys are the CSV header and the JSON member names, so renaming one breaks scripts that
// read the files; the Russian captions of FoundColumnHeader can change freely.
QString FoundColumnKey(TFoundColumn Column) {
    switch (Column) {
    case TFoundColumn::Address:
        return QStringLiteral("address");
    case TFoundColumn::Speed:
        return QStringLiteral("speed");
    case TFoundColumn::Parity:
        return QStringLiteral("parity");
    case TFoundColumn::StopBits:
        return QStringLiteral("stopBits");
    case TFoundColumn::Version:
        return QStringLiteral("version");
    }
    return {};
}

QString FoundDeviceCell(TFoundColumn Column, const TFoundDevice &Device) {
    const TDeviceConnSettings &s = Device.Settings;
    switch (Column) {
    case TFoundColumn::Address:
        return QString::number(s.Address);
    case TFoundColumn::Speed:
        return QString::number(s.Speed);
    case TFoundColumn::Parity:
        // A parity code from the scan's ranges is always 0 to 2; anything
        // else would be a broken scan, shown as an empty cell, not a crash.
        return s.Parity >= 0 && s.Parity < ParityNames().size() ? ParityNames()[s.Parity]
                                                                : QString();
    case TFoundColumn::StopBits:
        return QString::number(s.StopBits);
    case TFoundColumn::Version:
        return VersionToStr(Device.Version);
    }
    return {};
}

namespace {

// Names the columns whose cell is a plain decimal number. Parity is a name and a version such as
// 1.2 is text, so both stay strings in JSON.
bool NumericColumn(TFoundColumn Column) {
    return Column == TFoundColumn::Address || Column == TFoundColumn::Speed ||
           Column == TFoundColumn::StopBits;
}

QByteArray FoundListCsv(const QList<TFoundColumn> &Columns, const QList<TFoundDevice> &Devices) {
    const auto line = [](const QStringList &Fields) {
        QStringList quoted;
        for (const QString &field : Fields)
            quoted << CsvField(field);
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    QStringList keys;
    for (const TFoundColumn column : Columns)
        keys << FoundColumnKey(column);
    // The mark must be the very first character; toUtf8 turns it into the bytes EF BB BF. With no
    // devices the file still has its header line.
    QString text = QChar(0xFEFF) + line(keys);
    for (const TFoundDevice &device : Devices) {
        QStringList cells;
        for (const TFoundColumn column : Columns)
            cells << FoundDeviceCell(column, device);
        text += line(cells);
    }
    return text.toUtf8();
}

QByteArray FoundListJson(const QList<TFoundColumn> &Columns, const QList<TFoundDevice> &Devices) {
    QJsonArray rows;
    for (const TFoundDevice &device : Devices) {
        QJsonObject row;
        for (const TFoundColumn column : Columns) {
            const QString cell = FoundDeviceCell(column, device);
            // The number is read back from the cell text, "9600" to 9600. toInt gives 0 for
            // anything that is not a number, so a column may be listed in NumericColumn only if
            // its cell is one.
            if (NumericColumn(column))
                row.insert(FoundColumnKey(column), cell.toInt());
            else
                row.insert(FoundColumnKey(column), cell);
        }
        rows.append(row);
    }
    // QJsonObject keeps its members sorted by key, so the order of Columns does not show in the
    // JSON, only in the CSV. With no devices this is an empty array.
    return QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

} // namespace

QByteArray FoundListFile(const QList<TFoundColumn> &Columns, const QList<TFoundDevice> &Devices,
                         TFoundListFormat Format) {
    return Format == TFoundListFormat::Json ? FoundListJson(Columns, Devices)
                                            : FoundListCsv(Columns, Devices);
}

TFoundListFormat FoundListFormatOf(const QString &FileName) {
    // "found.JSON" gives JSON; "found.txt" and a name without an extension give CSV, so no name is
    // refused.
    return FileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? TFoundListFormat::Json
                                                                          : TFoundListFormat::Csv;
}

void SaveFoundList(const QString &FileName, const QList<TFoundColumn> &Columns,
                   const QList<TFoundDevice> &Devices) {
    // The whole content is built in memory before the writing starts.
    WriteFileAtomically(FileName, FoundListFile(Columns, Devices, FoundListFormatOf(FileName)));
}
