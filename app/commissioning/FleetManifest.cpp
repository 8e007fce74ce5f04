/*
 * Turns a CSV manifest into checked fleet rows. ReadFleetManifest splits the file into lines,
 * takes the first non-blank one as the header and sends each later one through CsvFields and
 * ReadRow, where ParseFleetLine builds the connection and the canonical line and wire texts are
 * derived back from it. CheckAddresses runs last, because address clashes show only once all rows
 * are known. Helpers report problems by throwing EUsageError, and the reading loop adds the file
 * name and line number.
 */
#include "app/commissioning/FleetManifest.h"

#include "app/common/CommandLine.h"
#include "app/common/FieldChecks.h"
#include "app/connection/ModbusSection.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

const QString LineForms = QStringLiteral(
    "ожидается tcp:ХОСТ:ПОРТ, rtutcp:ХОСТ:ПОРТ или rtu:ПОРТ:СКОРОСТЬ:ЧЕТНОСТЬ:СТОПБИТЫ");

// Tab, at 0x09, is among the characters this covers.
bool IsControl(QChar C) {
    return C.unicode() < 0x20 || C.unicode() == 0x7F;
}

// A control character as the messages show it: \x00.
QString ControlText(QChar C) {
    // Two hex digits padded with a zero, so a tab shows as \x09.
    return QStringLiteral("\\x%1").arg(uint(C.unicode()), 2, 16, QLatin1Char('0'));
}

// The line text with its control characters shown, never sent to a terminal.
QString Shown(const QString &Text) {
    QString shown;
    for (const QChar c : Text)
        shown += IsControl(c) ? ControlText(c) : QString(c);
    return shown;
}

[[noreturn]] void BadLine(const QString &Text, const QString &Why = LineForms) {
    // Both texts go into a single arg call, so a "%2" inside the user's line is shown as it is and
    // not replaced by the reason.
    throw EUsageError(QStringLiteral("неверная линия «%1»: %2").arg(Shown(Text), Why));
}

// The host of a tcp or rtutcp line, brackets taken off an IPv6 address; a
// host the connection would read otherwise than written (a stray colon, a
// bracket out of place, a space) is refused.
QString TcpHost(const QString &Line, const QString &Written) {
    const QString example = QStringLiteral("адрес IPv6 пишется в скобках: tcp:[::1]:502");
    QString host = Written;
    // "[::1]" passes both bracket tests and becomes "::1". A host with colons but no opening
    // bracket is refused, since it can't be told where such a host ends and the port begins.
    if (host.startsWith(QLatin1Char('['))) {
        if (!host.contains(QLatin1Char(']')))
            BadLine(Line, QStringLiteral("не закрыта скобка «[»; ") + example);
        if (!host.endsWith(QLatin1Char(']')))
            BadLine(Line, QStringLiteral("после «]» ожидается :ПОРТ"));
        host = host.mid(1, host.size() - 2); // [::1]
    } else if (host.contains(QLatin1Char(':'))) {
        BadLine(Line, QStringLiteral("лишнее двоеточие в «%1»; ").arg(host) + example);
    }
    // Catches what the first branch leaves behind: "[[::1]]" has lost only its outer pair by now,
    // and "a[b" never entered that branch.
    if (host.contains(QLatin1Char('[')) || host.contains(QLatin1Char(']')))
        BadLine(Line, QStringLiteral("скобка не на месте; ") + example);
    for (const QChar c : host)
        if (c.isSpace())
            BadLine(Line, QStringLiteral("пробел в имени хоста"));
    // Reached by "tcp::502" and "tcp:[]:502", which both leave nothing for the host.
    if (host.isEmpty())
        BadLine(Line);
    return host;
}

qint64 Number(const QString &Line, const QString &Text, qint64 Min, qint64 Max,
              const QString &What) {
    // The value stays 64 bits wide until the range is checked; callers narrow it to int only
    // afterwards.
    qint64 value = 0;
    if (!ParseNumber(Text, value) || value < Min || value > Max)
        BadLine(Line,
                QStringLiteral("%1 %2 вне диапазона %3..%4").arg(What, Text).arg(Min).arg(Max));
    return value;
}

int Parity(const QString &Line, const QString &Text) {
    static const QStringList letters{QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("e")};
    const QString lower = Text.toLower();
    // indexOf gives -1 where a list has no match, so the larger result is the index from the list
    // that matched: "e" is 2 among the letters. That index is stored as the parity itself, so the
    // order none, odd, even must hold in both lists.
    const int parity = int(std::max(ParityKeys().indexOf(lower), letters.indexOf(lower)));
    if (parity < 0)
        BadLine(Line, QStringLiteral("четность %1: ожидается none, odd или even").arg(Text));
    return parity;
}

// The fields of one CSV line: separated by commas, a field in double quotes
// may hold commas and doubled quotes. Raises for an unclosed quote.
QStringList CsvFields(const QString &Text) {
    QStringList fields;
    QString field;
    bool quoted = false;
    // Reads one character at a time, with quoted telling whether a comma separates or is text. The
    // input "a ""b"", c",2 gives two fields: a "b", c and 2. Quotes may also open in the middle of
    // a field and are dropped there, so a"b"c reads as abc.
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (quoted) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('"'))
                field += Text.at(++i);
            else
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    // The manifest is split at newlines before this runs, so a quoted field can't continue on the
    // next line and ends up here.
    if (quoted)
        throw EUsageError(QStringLiteral("не закрыты кавычки"));
    // The last field has no comma after it to push it into the list. Thus "a," gives two fields,
    // the second one empty.
    return fields << field.trimmed();
}

TSettingSets SetItems(const QString &Text) {
    TSettingSets sets;
    // Empty parts are skipped, so a trailing ';' does no harm and an empty text gives no items.
    for (const QString &item : Text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // Refuses both a missing '=' (-1) and a missing code (0). Only the first '=' splits:
        // "a=b=c" is code a with value "b=c", and "a=" has an empty value.
        if (eq <= 0)
            throw EUsageError(QStringLiteral("set: ожидается КОД=ЗНАЧЕНИЕ: %1").arg(trimmed));
        sets.append({trimmed.left(eq), trimmed.mid(eq + 1)});
    }
    return sets;
}

// The values double as indexes into the names list in HeaderColumns, so both must keep the same
// order.
enum class TColumn { Line, Address, File, Set };

// The column of each header name; line and address are wanted.
QMap<TColumn, qsizetype> HeaderColumns(const QStringList &Header) {
    const QStringList names{QStringLiteral("line"), QStringLiteral("address"),
                            QStringLiteral("file"), QStringLiteral("set")};
    QMap<TColumn, qsizetype> columns;
    for (qsizetype i = 0; i < Header.size(); ++i) {
        const int column = int(names.indexOf(Header.at(i).toLower()));
        // A repeated column is refused just like an unknown one, as it would be unclear which of
        // the two counts.
        if (column < 0 || columns.contains(TColumn(column)))
            throw EUsageError(
                QStringLiteral("заголовок: столбец «%1»; ожидается line,address,file,set")
                    .arg(Header.at(i)));
        // Columns may stand in any order: "address,line" maps Address to 0 and Line to 1.
        columns.insert(TColumn(column), i);
    }
    if (!columns.contains(TColumn::Line) || !columns.contains(TColumn::Address))
        throw EUsageError(QStringLiteral("заголовок: нужны столбцы line и address"));
    return columns;
}

// The address a row's controller has once it is done: a set modbusAddress
// (checked to be 1..247), else its own.
int FinalAddress(const TFleetRow &Row, const TDeviceConfig &Patterns) {
    int address = Row.Address();
    // If several items set the address, the last one counts.
    for (const auto &[code, value] : Row.Sets) {
        const TNamedSetting named = SettingByCodeName(Patterns, code);
        if (named.Setting && IsModbusAddress(*named.Block, *named.Setting))
            address = value.toInt();
    }
    return address;
}

TFleetRow ReadRow(const QStringList &Fields, const QMap<TColumn, qsizetype> &Columns,
                  const QDir &Folder, const TConnectionChoice &Base, QSet<QString> &ReadableFiles) {
    // A column absent from the header and a row too short to reach it both give an empty string.
    // That leaves file and set optional, while an empty line or address fails its own check below.
    const auto field = [&](TColumn Column) {
        return Columns.contains(Column) ? Fields.value(Columns.value(Column)) : QString();
    };
    TFleetRow row;
    row.Connection = ParseFleetLine(field(TColumn::Line), Base);
    // Line and Wire are built from the parsed connection, not from the text, so different
    // spellings compare equal: "RTU:COM3:9600:E:1" and "rtu:COM3:9600:even:1" give the same line.
    row.Line = FleetLineText(row.Connection);
    row.Wire = FleetWire(row.Connection);
    qint64 address = 0;
    const QString addressText = field(TColumn::Address);
    if (!ParseNumber(addressText, address) || address < 1 || address > 247)
        throw EUsageError(QStringLiteral("адрес «%1» вне диапазона 1..247").arg(addressText));
    row.Connection.Device.Address = int(address);
    row.FileText = field(TColumn::File);
    // An absolute path is kept and a relative one is resolved against the manifest's folder.
    // Cleaning out "." and ".." lets different spellings of one path share an entry in
    // ReadableFiles.
    if (!row.FileText.isEmpty())
        row.File = QDir::cleanPath(Folder.absoluteFilePath(row.FileText));
    // A station's rows mostly share a few files: each is read once.
    if (!row.File.isEmpty() && !ReadableFiles.contains(row.File)) {
        // The file is loaded only to prove that it reads; the values go into a throwaway config
        // and are dropped.
        TDeviceConfig scratch;
        LoadSettingsPatterns(scratch);
        const TSettingsFileOutcome read = ReadSettingsFromFile(scratch, row.File);
        if (!read.Success)
            throw EUsageError(QStringLiteral("файл %1: %2").arg(row.FileText, read.Message));
        ReadableFiles.insert(row.File);
    }
    row.SetText = field(TColumn::Set);
    row.Sets = SetItems(row.SetText);
    row.Corrections = CheckSets(row.Sets, 1, QStringLiteral("set"));
    return row;
}

// No two controllers on one wire end at one address, and no row's
// controller is given an address another row's controller has.
void CheckAddresses(const QList<TFleetRow> &Rows, const QString &Where) {
    // The first pass records the addresses all controllers have now, the second where they will
    // end. Present must be complete before the second pass, since a row may clash with one further
    // down. Both maps point into Rows, so the list must not change meanwhile.
    QHash<QString, const TFleetRow *> present; // wire + address: the row
    for (const TFleetRow &row : Rows) {
        const QString key = row.Wire + QLatin1Char('#') + QString::number(row.Address());
        if (const TFleetRow *other = present.value(key))
            throw EUsageError(QStringLiteral("%1:%2: адрес %3 на линии %4 уже указан в строке %5")
                                  .arg(Where)
                                  .arg(row.ManifestLine)
                                  .arg(row.Address())
                                  .arg(row.Wire)
                                  .arg(other->ManifestLine));
        present.insert(key, &row);
    }
    TDeviceConfig patterns;
    LoadSettingsPatterns(patterns);
    QHash<QString, const TFleetRow *> final;
    for (const TFleetRow &row : Rows) {
        const int address = FinalAddress(row, patterns);
        const QString key = row.Wire + QLatin1Char('#') + QString::number(address);
        // A move onto an address that its holder is itself about to leave is refused too: with 1
        // going to 2 and 2 going to 3, the first row could be written while the second controller
        // still answers at 2.
        const TFleetRow *holder = present.value(key);
        // A row that keeps its address finds itself here, which is no clash.
        if (holder == &row)
            holder = nullptr;
        // Catches two rows that move to the same unused address, such as 1 to 9 and 2 to 9, which
        // present can't show.
        if (!holder)
            holder = final.value(key);
        if (holder)
            throw EUsageError(
                QStringLiteral("%1:%2: адрес Modbus %3 на линии %4 уже у устройства строки %5")
                    .arg(Where)
                    .arg(row.ManifestLine)
                    .arg(address)
                    .arg(row.Wire)
                    .arg(holder->ManifestLine));
        final.insert(key, &row);
    }
}

} // namespace

TConnectionChoice ParseFleetLine(const QString &Text, const TConnectionChoice &Base) {
    TConnectionChoice choice = Base;
    // A control character would cut the host or the port name where the
    // system takes it: the row would reach another line than written.
    for (const QChar c : Text)
        if (IsControl(c))
            BadLine(Text, QStringLiteral("недопустимый символ %1").arg(ControlText(c)));
    // The kind ends at the first colon; later colons stay in rest for the branches below to
    // interpret.
    const QString kind = Text.section(QLatin1Char(':'), 0, 0).toLower();
    const QString rest = Text.section(QLatin1Char(':'), 1);
    const bool converter = kind == QLatin1String("rtutcp");
    if (converter || kind == QLatin1String("tcp")) {
        // The port follows the last colon, so "tcp:[::1]:502" splits into "[::1]" and 502. In
        // "tcp:[::1]" the last colon lies inside the address, which the test for a closing bracket
        // at the end detects.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0 || rest.endsWith(QLatin1Char(']'))) // no port
            BadLine(Text);
        choice.Protocol = converter ? TProtocol::RtuOverTcp : TProtocol::TCP;
        choice.TcpHost = TcpHost(Text, rest.left(colon));
        choice.TcpPort = int(Number(Text, rest.mid(colon + 1), 1, 65535, QStringLiteral("порт")));
        // Device is left as Base had it, since this form of line carries no line settings.
        return choice;
    }
    const QStringList fields = rest.split(QLatin1Char(':'));
    if (kind != QLatin1String("rtu") || fields.size() < 4)
        BadLine(Text);
    // Speed, parity and stop bits are counted from the end and whatever precedes them is joined
    // back, so a port name may hold colons: "rtu:a:b:9600:even:1" gives the port "a:b".
    const QString port = QStringList(fields.mid(0, fields.size() - 3)).join(QLatin1Char(':'));
    if (port.isEmpty())
        BadLine(Text);
    const QString speedText = fields.at(fields.size() - 3);
    qint64 speed = 0;
    if (!ParseNumber(speedText, speed) ||
        std::find(ModbusSpeeds.begin(), ModbusSpeeds.end(), speed) == ModbusSpeeds.end())
        BadLine(Text, QStringLiteral("скорости %1 нет в списке 9600, 19200, 38400, 57600, 115200")
                          .arg(speedText));
    choice.Protocol = TProtocol::RTU;
    choice.PortName = port;
    choice.PortCaption = port;
    choice.Device.Speed = qint32(speed);
    choice.Device.Parity = Parity(Text, fields.at(fields.size() - 2));
    choice.Device.StopBits = int(Number(Text, fields.last(), 1, 2, QStringLiteral("стоп биты")));
    return choice;
}

QString FleetLineText(const TConnectionChoice &Connection) {
    if (!LineSettingsAreOurs(Connection.Protocol))
        return FleetWire(Connection);
    return QStringLiteral("%1:%2:%3:%4")
        .arg(FleetWire(Connection))
        .arg(Connection.Device.Speed)
        .arg(ParityKeys().value(Connection.Device.Parity))
        .arg(Connection.Device.StopBits);
}

QString FleetWire(const TConnectionChoice &Connection) {
    // Brackets taken off while parsing are put back, so the text can be parsed again: host "::1"
    // with port 502 gives "tcp:[::1]:502".
    if (!LineSettingsAreOurs(Connection.Protocol))
        return QStringLiteral("%1:%2:%3")
            .arg(Connection.Protocol == TProtocol::RtuOverTcp ? QStringLiteral("rtutcp")
                                                              : QStringLiteral("tcp"))
            .arg(Connection.TcpHost.contains(QLatin1Char(':'))
                     ? QLatin1Char('[') + Connection.TcpHost + QLatin1Char(']')
                     : Connection.TcpHost)
            .arg(Connection.TcpPort);
    // Speed and parity are left out on purpose: rows with different line settings on one port
    // still share the wire, and CheckAddresses compares them with each other.
    return QStringLiteral("rtu:") + Connection.PortName;
}

QList<TFleetRow> ReadFleetManifest(const QString &FileName, const TConnectionChoice &Base) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EUsageError(
            QStringLiteral("не удалось открыть список %1: %2").arg(FileName, file.errorString()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QDir folder = QFileInfo(FileName).absoluteDir();
    QList<TFleetRow> rows;
    QMap<TColumn, qsizetype> columns;
    QSet<QString> readableFiles;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Blank lines are counted as well, so the number matches what a text editor shows.
        const int number = int(i + 1);
        QString text = lines.at(i);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (number == 1 && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1); // a byte order mark from a spreadsheet
        if (text.trimmed().isEmpty())
            continue;
        try {
            const QStringList fields = CsvFields(text);
            // HeaderColumns never returns an empty map, as it insists on line and address, so this
            // branch runs for the first non-blank line only.
            if (columns.isEmpty()) {
                columns = HeaderColumns(fields);
                continue;
            }
            // Too many fields often come from an unquoted comma inside a value, and reading on
            // would silently drop the tail. Too few are accepted and read as empty.
            if (fields.size() > columns.size())
                throw EUsageError(QStringLiteral("полей %1, а столбцов в заголовке %2")
                                      .arg(fields.size())
                                      .arg(columns.size()));
            rows << ReadRow(fields, columns, folder, Base, readableFiles);
            rows.last().ManifestLine = number;
        } catch (const EUsageError &e) {
            throw EUsageError(
                QStringLiteral("%1:%2: %3").arg(FileName).arg(number).arg(e.message()));
        }
    }
    // Reached by an empty file and by one holding only a header.
    if (rows.isEmpty())
        throw EUsageError(QStringLiteral("%1: в списке нет ни одного устройства").arg(FileName));
    // Stays outside the try block because its messages already carry the file name and the row's
    // line number.
    CheckAddresses(rows, FileName);
    return rows;
}
