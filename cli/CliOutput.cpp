#include "cli/CliOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

// A first line naming the columns (by their header or their key), then a line
// per row, each made by Line.
template <typename TLine>
QString Lines(const TCliTable &Table, QString TCliColumn::*Name, const TLine &Line) {
    QStringList names;
    for (const TCliColumn &column : Table.Columns)
        names << column.*Name;
    QString text = Line(names);
    for (const QStringList &row : Table.Rows)
        text += Line(row);
    return text;
}

QString FormatAligned(const TCliTable &Table) {
    QList<qsizetype> widths;
    for (const TCliColumn &column : Table.Columns)
        widths << column.Header.size();
    for (const QStringList &row : Table.Rows)
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row.at(i).size());

    const auto line = [&](const QStringList &cells) {
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i)
            text += cells.at(i).leftJustified(widths[i] + 2);
        // No blanks at the ends of lines, also after an empty last cell.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    return Lines(Table, &TCliColumn::Header, line);
}

QString FormatJson(const TCliTable &Table) {
    QJsonArray rows;
    for (const QStringList &row : Table.Rows) {
        QJsonObject object;
        for (qsizetype i = 0; i < Table.Columns.size() && i < row.size(); ++i) {
            const TCliColumn &column = Table.Columns.at(i);
            bool isNumber = false;
            const qint64 number = row.at(i).toLongLong(&isNumber);
            if (column.Numeric && isNumber)
                object.insert(column.Key, number);
            else
                object.insert(column.Key, row.at(i));
        }
        rows.append(object);
    }
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
}

QString CsvField(const QString &Text) {
    if (!Text.contains(QLatin1Char(',')) && !Text.contains(QLatin1Char('"')) &&
        !Text.contains(QLatin1Char('\n')) && !Text.contains(QLatin1Char('\r')) &&
        Text.trimmed() == Text)
        return Text;
    QString quoted = Text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString FormatCsv(const TCliTable &Table) {
    const auto line = [](const QStringList &cells) {
        QStringList fields;
        for (const QString &cell : cells)
            fields << CsvField(cell);
        return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    return Lines(Table, &TCliColumn::Key, line);
}

void Print(FILE *Stream, const QString &Text) {
    const QByteArray bytes = Text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

} // namespace

QString FormatTable(const TCliTable &Table, TCliFormat Format) {
    switch (Format) {
    case TCliFormat::Json:
        return FormatJson(Table);
    case TCliFormat::Csv:
        return FormatCsv(Table);
    case TCliFormat::Table:
        break;
    }
    return FormatAligned(Table);
}

void PrintOut(const QString &Text) {
    Print(stdout, Text);
}

void PrintErr(const QString &Text) {
    Print(stderr, Text);
}
