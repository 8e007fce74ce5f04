#include "cli/CliScan.h"

#include "cli/CliInterrupt.h"
#include "cli/CliOutput.h"
#include "procedures/SegmentScan.h"

#include <QEventLoop>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define PIDCFG_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define PIDCFG_ISATTY(f) isatty(fileno(f))
#endif

namespace {

// Answers the scan's progress messages on the main thread: draws the bar
// and asks the scan to stop once Ctrl+C was pressed.
class TCliScanProgress : public TScanProgressReceiver {
public:
    explicit TCliScanProgress(bool ShowBar)
        : FShowBar(ShowBar) {}

    int ScanMessage(TScanMessage Message, int Value) override {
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
            // Nobody to ask: the scan stops and says why.
            return 1;
        }
        return Interrupted() ? 1 : 0;
    }

    void EndBar() const {
        if (FShowBar && Total >= 0)
            PrintErr(QStringLiteral("\n"));
    }

    // -1 until the scan has opened its port and counted its probes.
    int Total = -1;

private:
    void Draw() const {
        constexpr int width = 30;
        const int filled = Total > 0 ? int(qint64(FDone) * width / Total) : width;
        PrintErr(
            QStringLiteral("\r[%1%2] %3/%4, найдено устройств: %5")
                .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                .arg(FDone)
                .arg(Total)
                .arg(FFound));
    }

    const bool FShowBar;
    int FDone = 0;
    int FFound = 0;
};

// People get the columns of the found devices' page: a line setting fixed
// for the scan is named in the caption instead. Scripts always get all five,
// the parity by its key; a TCP scan's line settings are no device's (a
// gateway stands between), so they are left out.
void PrintFound(const TSegmentScanThread &Scan, const TCliOptions &Options) {
    const QList<TFoundColumn> shown = FoundColumns(Scan);
    const QList<TFoundColumn> columns = AllFoundColumns();
    QList<TCliColumn> printed;
    for (const TFoundColumn column : columns)
        printed.append({FoundColumnKey(column),
                        shown.contains(column) ? FoundColumnHeader(column) : QString()});
    TCliPrinter printer(Options.Format, printed, TCliRows::AtEnd);
    const bool tcp = Options.Connection.Protocol == TProtocol::TCP;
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

} // namespace

int RunScan(const TCliOptions &Options) {
    const TScanRanges ranges = ScanRanges(Options.Connection.Protocol, Options.Scan);
    TCliScanProgress progress(PIDCFG_ISATTY(stderr));

    QEventLoop loop;
    ClearModbusError();
    auto *started = StartThread<TSegmentScanThread>(
        CreateModbus(Options.Connection), ranges.Start, ranges.Stop,
        ExchangeTimeout(Options.Connection), [&](QObject *) { loop.quit(); }, &progress);
    loop.exec();
    const std::unique_ptr<TSegmentScanThread> scan(started);
    progress.EndBar();

    // The port did not open, or nothing answered: the last Modbus error says
    // why (the port's failure, or the last probe's).
    const QString lastError = GetModbusErrorText();
    ClearModbusError();
    if (progress.Total < 0 && scan->Errors.isEmpty()) {
        PrintErr(lastError + QLatin1Char('\n'));
        return 1;
    }
    if (Options.Format == TCliFormat::Table)
        PrintOut(QStringLiteral("Устройства, найденные в сегменте Modbus %1%2\n")
                     .arg(ConnectionName(Options.Connection), scan->ScanParams()));
    PrintFound(*scan, Options);
    for (const QString &error : scan->Errors)
        PrintErr(error + QLatin1Char('\n'));
    if (Interrupted())
        return InterruptedStatus;
    if (!scan->Found.isEmpty())
        return 0;
    PrintErr(lastError.isEmpty() ? QStringLiteral("Устройства не найдены\n")
                                 : QStringLiteral("Устройства не найдены: %1\n").arg(lastError));
    return 1;
}
