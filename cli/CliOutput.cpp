/*
 * Turns rows of cells into a table, CSV, JSON or JSON Lines and writes them to standard output or
 * standard error. Row either keeps a row or passes it straight to PrintLines, which puts the
 * header before the first output; Finish measures and prints what was kept. A caller therefore
 * ends with Finish, or kept rows never appear. The column list decides, by empty keys and headers,
 * which cells a format shows.
 */
#include "cli/CliOutput.h"

#include "app/common/CsvField.h"
#include "cli/CliConsole.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace {

// A value as a CSV field's text: numbers with a point, true and false, an
// empty field for none.
QString MachineText(const QJsonValue &Value) {
    if (Value.isUndefined() || Value.isNull())
        return {};
    return Value.toVariant().toString();
}

} // namespace

TCliPrinter::TCliPrinter(TCliFormat Format, QList<TCliColumn> Columns, TCliRows When,
                         TCliStream Stream)
    : FFormat(Format)
    , FColumns(std::move(Columns))
    , FWhen(When)
    , FStream(Stream) {
    // The narrowest each column may be: a 5-letter header with Width 3 gives 5. Rows printed as
    // they come rely on this alone, since only Finish widens it.
    for (const TCliColumn &column : FColumns)
        FWidths << std::max(column.Header.size(), column.Width);
}

void TCliPrinter::Row(const TCliRow &Row) {
    ++FCount;
    // A JSON array is one document and a fitted table needs every row's width, so both wait. CSV
    // and JSON Lines need neither and go out at once, even with AtEnd.
    if (FFormat == TCliFormat::Json || (FFormat == TCliFormat::Table && FWhen == TCliRows::AtEnd))
        FHeld << Row;
    else
        PrintLines({Row});
}

void TCliPrinter::Finish() {
    if (FFormat == TCliFormat::Json) {
        QJsonArray rows;
        for (const TCliRow &row : FHeld)
            rows.append(Object(row));
        Print(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
        return;
    }
    // Must run before PrintLines, which pads with these widths. Cells beyond the last column are
    // ignored.
    for (const TCliRow &row : FHeld)
        for (qsizetype i = 0; i < row.size() && i < FWidths.size(); ++i)
            FWidths[i] = std::max(FWidths[i], row.at(i).Text.size());
    // With no rows at all this still prints the header; after rows already printed one by one it
    // prints nothing more.
    if (!FHeld.isEmpty() || !FHeaderDone)
        PrintLines(FHeld);
    FHeld.clear();
}

// Gives positions in the full column list, not a renumbered one: if the second of three columns
// has no header, a table gets 0 and 2. Rows must therefore carry a cell for hidden columns too.
QList<qsizetype> TCliPrinter::Shown() const {
    QList<qsizetype> shown;
    const bool people = FFormat == TCliFormat::Table;
    for (qsizetype i = 0; i < FColumns.size(); ++i)
        if (!(people ? FColumns.at(i).Header : FColumns.at(i).Key).isEmpty())
            shown << i;
    return shown;
}

void TCliPrinter::PrintLines(const QList<TCliRow> &Rows) {
    const QList<qsizetype> shown = Shown();
    QString text;
    if (!FHeaderDone && FFormat != TCliFormat::JsonLines) {
        QStringList names;
        for (const qsizetype i : shown)
            names << (FFormat == TCliFormat::Table ? FColumns.at(i).Header : FColumns.at(i).Key);
        text += FFormat == TCliFormat::Table ? TableLine(names)
                                             : names.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    FHeaderDone = true;
    for (const TCliRow &row : Rows) {
        switch (FFormat) {
        case TCliFormat::Table: {
            QStringList cells;
            // A row shorter than the columns yields an empty cell here instead of failing.
            for (const qsizetype i : shown)
                cells << row.value(i).Text;
            text += TableLine(cells);
            break;
        }
        case TCliFormat::Csv: {
            QStringList fields;
            for (const qsizetype i : shown)
                fields << CsvField(MachineText(row.value(i).Value));
            text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
            break;
        }
        case TCliFormat::JsonLines:
        case TCliFormat::Json:
            text += QString::fromUtf8(QJsonDocument(Object(row)).toJson(QJsonDocument::Compact)) +
                    QLatin1Char('\n');
            break;
        }
    }
    Print(text);
}

void TCliPrinter::Print(const QString &Text) const {
    if (FStream == TCliStream::Err)
        PrintErr(Text);
    else
        PrintOut(Text);
}

QJsonObject TCliPrinter::Object(const TCliRow &Row) const {
    QJsonObject object;
    // An undefined value drops its key from the object, while a null one stays as null.
    for (const qsizetype i : Shown())
        if (const QJsonValue value = Row.value(i).Value; !value.isUndefined())
            object.insert(FColumns.at(i).Key, value);
    return object;
}

// The cells of the table's columns, each as wide as its column; no blanks at
// the end of the line, also after an empty last cell.
QString TCliPrinter::TableLine(const QStringList &Cells) const {
    const QList<qsizetype> shown = Shown();
    QString text;
    // Cells holds only the shown columns, so its index goes through shown to find the width. Two
    // blanks part the columns: "10" in a column of width 5 takes 7 characters. A longer text is
    // not cut but pushes the rest of its line to the right.
    for (qsizetype i = 0; i < Cells.size(); ++i)
        text += Cells.at(i).leftJustified(FWidths.at(shown.at(i)) + 2);
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text + QLatin1Char('\n');
}

void PrintOut(const QString &Text) {
    WriteText(stdout, Text);
}

void PrintErr(const QString &Text) {
    WriteText(stderr, Text);
}

void PrintProgress(int Done, int Total, const QString &Tail) {
    constexpr int width = 30;
    // Multiplied in 64 bits so that a large Done cannot overflow, and rounded down: 7 of 20 fills
    // 10 of 30 marks. A Total of zero or less draws a full bar.
    const int filled = Total > 0 ? int(qint64(Done) * width / Total) : width;
    // Tail is added after the substitution, so a percent sign in it is left alone. No line feed is
    // written; the caller ends the line.
    PrintErr(
        QStringLiteral("\r[%1%2] ")
            .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.'))) +
        Tail);
}
