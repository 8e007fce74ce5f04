#include "cli/CliScan.h"

#include "app/scan/ScanSummary.h"
#include "cli/CliConsole.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOutput.h"
#include "procedures/SegmentScan.h"

#include <QEventLoop>

#include <cstdio>

namespace {

// Answers the scan's progress messages on the main thread: draws the bar
// and asks the scan to stop once Ctrl+C was pressed, or when the line cannot
// be used (there is nobody to ask whether to go on).
class TCliScanProgress : public TScanProgressReceiver {
public:
    explicit TCliScanProgress(bool ShowBar)
        : FShowBar(ShowBar) {}

    TScanAnswer ScanMessage(TScanMessage Message, int Value) override {
        switch (Message) {
        case TScanMessage::Maximum:
            Total = Value;
            break;
        case TScanMessage::Position:
            FDone = Value;
            if (FShowBar)
                Draw();
            break;
        case TScanMessage::FoundCount:
            FFound = Value;
            break;
        case TScanMessage::LinkTrouble:
            return TScanAnswer::Stop;
        }
        return Interrupted() ? TScanAnswer::Stop : TScanAnswer::Continue;
    }

    void EndBar() const {
        if (FShowBar && Total >= 0)
            PrintErr(QStringLiteral("\n"));
    }

    // -1 until the scan has opened its port and counted its probes.
    int Total = -1;

private:
    void Draw() const {
        PrintProgress(
            FDone, Total,
            QStringLiteral("%1/%2, найдено устройств: %3").arg(FDone).arg(Total).arg(FFound));
    }

    const bool FShowBar;
    int FDone = 0;
    int FFound = 0;
};

// People get the columns of the found devices' page: a line setting fixed
// for the scan is named in the caption instead. Scripts always get all five,
// the parity by its key; the line settings of a scan over TCP are no
// device's (a gateway or a converter stands between), so they are left out.
void PrintFound(const TSegmentScanThread &Scan, const TCliOptions &Options) {
    const QList<TFoundColumn> shown = FoundColumns(Scan);
    const QList<TFoundColumn> columns = AllFoundColumns();
    QList<TCliColumn> printed;
    for (const TFoundColumn column : columns)
        printed.append({FoundColumnKey(column),
                        shown.contains(column) ? FoundColumnHeader(column) : QString()});
    TCliPrinter printer(Options.Format, printed, TCliRows::AtEnd);
    const bool tcp = !LineSettingsAreOurs(Options.Connection.Protocol);
    for (const TFoundDevice &device : Scan.Found) {
        TCliRow row;
        for (const TFoundColumn column : columns) {
            const QString text = FoundDeviceCell(column, device);
            switch (column) {
            case TFoundColumn::Version:
                row << text;
                break;
            case TFoundColumn::Address:
                row << TCliCell(text, device.Settings.Address);
                break;
            case TFoundColumn::Parity:
                row << TCliCell(text, tcp ? QJsonValue(QJsonValue::Undefined)
                                          : QJsonValue(ParityKeys().value(device.Settings.Parity)));
                break;
            case TFoundColumn::Speed:
            case TFoundColumn::StopBits:
                row << TCliCell(text,
                                tcp ? QJsonValue(QJsonValue::Undefined) : QJsonValue(text.toInt()));
                break;
            }
        }
        printer.Row(row);
    }
    printer.Finish();
}

// What did not answer well, per line setting, and why nothing was found: to
// standard error, beside the list.
void PrintSummary(const TScanSummary &Summary, bool Found) {
    if (!Summary.Rows.isEmpty()) {
        PrintErr(QStringLiteral("Итоги сканирования:\n"));
        QList<TCliColumn> columns;
        for (const QString &header : Summary.Headers)
            columns.append({QString(), header});
        TCliPrinter printer(TCliFormat::Table, columns, TCliRows::AtEnd, TCliStream::Err);
        for (const QStringList &cells : Summary.Rows) {
            TCliRow row;
            for (const QString &cell : cells)
                row << TCliCell(cell);
            printer.Row(row);
        }
        printer.Finish();
    }
    QStringList lines;
    if (!Summary.QuietNote.isEmpty())
        lines << Summary.QuietNote;
    lines << Summary.Suspects;
    if (!Found)
        lines << NothingFoundText(Summary);
    for (const QString &line : lines)
        PrintErr(line + QLatin1Char('\n'));
}

} // namespace

int RunScan(const TCliOptions &Options) {
    TCliScanProgress progress(StandardErrorIsConsole());

    QEventLoop loop;
    auto *started = StartSegmentScan(
        Options.Connection, Options.Scan, [&](QObject *) { loop.quit(); }, &progress);
    loop.exec();
    const std::unique_ptr<TSegmentScanThread> scan(started);
    progress.EndBar();

    ClearModbusError();
    const TScanSummary summary = SummarizeScan(*scan);
    // The port did not open: no list to print, only why.
    if (scan->Tallies.isEmpty() && scan->Errors.isEmpty()) {
        PrintErr(NothingFoundText(summary) + QLatin1Char('\n'));
        return 1;
    }
    if (Options.Format == TCliFormat::Table)
        PrintOut(QStringLiteral("Устройства, найденные в сегменте Modbus %1%2\n")
                     .arg(ConnectionName(Options.Connection), scan->ScanParams()));
    PrintFound(*scan, Options);
    for (const QString &error : scan->Errors)
        PrintErr(error + QLatin1Char('\n'));
    PrintSummary(summary, !scan->Found.isEmpty());
    if (Interrupted())
        return InterruptedStatus;
    // Stopped for a line that cannot be used: status 1, found or not.
    return !scan->Found.isEmpty() && scan->StoppedFor == TScanLinkTrouble::None ? 0 : 1;
}
