#pragma once

#include "cli/CliOptions.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// One cell of an output row: the text people read in the table, and the value
// machine output gives (CSV, JSON), which never depends on the locale.
struct TCliCell {
    TCliCell() = default;
    TCliCell(const QString &Both)
        : Text(Both)
        , Value(Both) {}
    TCliCell(const QString &Text, const QJsonValue &Value)
        : Text(Text)
        , Value(Value) {}

    QString Text;
    // Undefined: absent from a JSON object, an empty CSV field.
    QJsonValue Value{QJsonValue::Undefined};
};
using TCliRow = QList<TCliCell>;

// One column: its key in machine output (none: the table's alone), its
// header in the table (none: machine output's alone), and for rows printed
// as they come, its width in the table (at least the header's).
struct TCliColumn {
    QString Key;
    QString Header;
    qsizetype Width = 0;
};

// Where a printer writes: the results to standard output, what people read
// beside them (summaries) to standard error.
enum class TCliStream { Out, Err };

enum class TCliRows {
    AsDone, // each row out at once (a JSON document still waits for Finish)
    AtEnd,  // all at Finish: the table's columns fit every row
};

// Prints rows under named columns: an aligned table under a header line, CSV
// with a header of keys and the fields quoted where they need it, a JSON array
// of objects, or JSON Lines (an object a line).
class TCliPrinter {
public:
    TCliPrinter(TCliFormat Format, QList<TCliColumn> Columns, TCliRows When,
                TCliStream Stream = TCliStream::Out);
    void Row(const TCliRow &Row);
    // The rows still held (all of a JSON document), the header when no row came.
    void Finish();
    qsizetype Count() const { return FCount; }

private:
    QList<qsizetype> Shown() const;
    void PrintLines(const QList<TCliRow> &Rows);
    QString TableLine(const QStringList &Cells) const;
    QJsonObject Object(const TCliRow &Row) const;
    void Print(const QString &Text) const;

    const TCliFormat FFormat;
    const QList<TCliColumn> FColumns;
    const TCliRows FWhen;
    const TCliStream FStream;
    QList<qsizetype> FWidths;
    QList<TCliRow> FHeld;
    bool FHeaderDone = false;
    qsizetype FCount = 0;
};

// UTF-8 to standard output and standard error, flushed at once so that the
// lines of a batch appear as each device is done.
void PrintOut(const QString &Text);
void PrintErr(const QString &Text);
// "\r[####......] Tail" on standard error: a progress bar that redraws itself.
void PrintProgress(int Done, int Total, const QString &Tail);
