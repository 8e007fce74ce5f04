#pragma once

#include "cli/CliOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

// One column of an output table: its key in JSON and CSV, its header for
// people, and whether JSON gets its cells as numbers.
struct TCliColumn {
    QString Key;
    QString Header;
    bool Numeric = false;
};

// What a command prints: rows of texts under named columns.
struct TCliTable {
    QList<TCliColumn> Columns;
    QList<QStringList> Rows;
};

// The table as text: aligned columns under a header line, a JSON array of
// objects (through QJsonDocument), or CSV with a header of keys and the
// fields quoted where they need it. Ends with a line break.
QString FormatTable(const TCliTable &Table, TCliFormat Format);

// UTF-8 to standard output and standard error, flushed at once so that the
// lines of a batch appear as each device is done.
void PrintOut(const QString &Text);
void PrintErr(const QString &Text);
