#pragma once

#include <QString>

// A CSV field: as it is, or in double quotes (with its quotes doubled) when it
// holds a comma, a quote, a line break or blanks at either end.
inline QString CsvField(const QString &Text) {
    if (!Text.contains(QLatin1Char(',')) && !Text.contains(QLatin1Char('"')) &&
        !Text.contains(QLatin1Char('\n')) && !Text.contains(QLatin1Char('\r')) &&
        Text.trimmed() == Text)
        return Text;
    QString quoted = Text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
