#include "cli/CliScan.h"

#include "cli/CliExchange.h"
#include "cli/CliOutput.h"
#include "procedures/SegmentScan.h"

#include <QEventLoop>

#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define PIDCFG_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define PIDCFG_ISATTY(f) isatty(fileno(f))
#endif

namespace {

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
    Interrupted = 1;
}

// Answers the scan's progress messages on the main thread: draws the bar
// and asks the scan to stop once Ctrl+C was pressed.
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
        }
        return Interrupted ? TScanAnswer::Stop : TScanAnswer::Continue;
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

QString ConnectionName(const TCliConnection &Connection) {
    if (!Connection.Tcp)
        return Connection.PortName;
    return Connection.Port == 502
               ? Connection.Host
               : QStringLiteral("%1:%2").arg(Connection.Host).arg(Connection.Port);
}

TCliTable FoundTable(const TSegmentScanThread &Scan, TCliFormat Format) {
    static const QStringList parityKeys{QStringLiteral("none"), QStringLiteral("odd"),
                                        QStringLiteral("even")};
    const bool people = Format == TCliFormat::Table;
    TCliTable table;
    table.Columns = {{QStringLiteral("address"), QStringLiteral("Адрес"), true},
                     {QStringLiteral("speed"), QStringLiteral("Скорость"), true},
                     {QStringLiteral("parity"), QStringLiteral("Четность")},
                     {QStringLiteral("stopBits"), QStringLiteral("Стоп битов"), true},
                     {QStringLiteral("version"), QStringLiteral("Версия")}};
    for (const TFoundDevice &device : Scan.Found) {
        const TDeviceConnSettings &s = device.Settings;
        table.Rows.append({QString::number(s.Address), QString::number(s.Speed),
                           people ? ParityNames().value(s.Parity) : parityKeys.value(s.Parity),
                           QString::number(s.StopBits), VersionToStr(device.Version)});
    }
    if (!people)
        return table;
    // People get the window's columns: a line setting fixed for the scan is
    // named in the caption instead. Scripts always get all five.
    TCliTable shown;
    const TIntegerArray columns = Scan.GridColumns();
    for (const qint32 column : columns)
        shown.Columns << table.Columns.at(column);
    for (const QStringList &row : table.Rows) {
        QStringList cells;
        for (const qint32 column : columns)
            cells << row.at(column);
        shown.Rows << cells;
    }
    return shown;
}

} // namespace

int RunScan(const TCliOptions &Options) {
    TDeviceConnSettings start = Options.ScanStart;
    TDeviceConnSettings stop = Options.ScanStop;
    if (Options.Connection.Tcp) {
        // Over a gateway only the addresses vary, as in the scan dialog.
        start = {start.Address, 9600, 0, 1};
        stop = {stop.Address, 9600, 0, 1};
    }
    TCliScanProgress progress(PIDCFG_ISATTY(stderr));
    Interrupted = 0;
    const auto previous = std::signal(SIGINT, OnInterrupt);

    QEventLoop loop;
    ClearModbusError();
    auto *started = StartThread<TSegmentScanThread>(
        CreateModbus(Options.Connection), start, stop, DefaultTimeout(Options.Connection),
        [&](QObject *) { loop.quit(); }, &progress);
    loop.exec();
    const std::unique_ptr<TSegmentScanThread> scan(started);
    std::signal(SIGINT, previous);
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
    PrintOut(FormatTable(FoundTable(*scan, Options.Format), Options.Format));
    for (const QString &error : scan->Errors)
        PrintErr(error + QLatin1Char('\n'));
    if (Interrupted)
        return 130;
    if (!scan->Found.isEmpty())
        return 0;
    PrintErr(lastError.isEmpty() ? QStringLiteral("Устройства не найдены\n")
                                 : QStringLiteral("Устройства не найдены: %1\n").arg(lastError));
    return 1;
}
