/*
 * Runs the two commands that set up many controllers, one from a manifest and one from a list of
 * addresses. Both check their input first, then fill a request and its callbacks and hand them to
 * RunFleet or RunAssign. As rows finish, the callbacks print them through a TCliPrinter and repeat
 * the unsuccessful ones on standard error. Interrupted serves as the stop callback of both. The
 * summary that comes back goes to standard error and decides the exit status.
 */
#include "cli/CliFleet.h"

#include "app/commissioning/AddressAssign.h"
#include "app/commissioning/FleetRun.h"
#include "cli/CliInterrupt.h"
#include "cli/CliOutput.h"
#include "settings/SettingsFile.h"

namespace {

// With no default label, a compiler can warn about an enumerator left out. Skipped shares the
// return after the switch.
QString FleetResultText(TFleetResult Result) {
    switch (Result) {
    case TFleetResult::Done:
        return QStringLiteral("успешно");
    case TFleetResult::Failed:
        return QStringLiteral("ошибка");
    case TFleetResult::Differs:
        return QStringLiteral("отличается");
    case TFleetResult::Skipped:
        break;
    }
    return QStringLiteral("пропущено");
}

// The journal's records for --resume; EUsageError when it cannot be read.
QSet<QString> FinishedBefore(const TCliOptions &Options) {
    // Without --resume the set is empty, so no row counts as finished earlier.
    if (!Options.Resume)
        return {};
    try {
        return FinishedRowKeys(TFleetJournal::Read(Options.Journal));
    } catch (const Exception &e) {
        throw EUsageError(e.message());
    }
}

} // namespace

int RunFleetCommand(const TCliOptions &Options) {
    const QList<TFleetRow> rows = ReadFleetManifest(Options.File, Options.Connection);
    // The corrections of the set values, told as write tells its own, with
    // the manifest line they come from.
    for (const TFleetRow &row : rows)
        for (const QString &line : row.Corrections)
            PrintErr(QStringLiteral("%1:%2: %3\n")
                         .arg(Options.File, QString::number(row.ManifestLine), line));
    TFleetRun run;
    run.Options = {Options.EEProm, Options.Reboot, Options.Jobs};
    // The earlier records are read before the journal is opened for this run below.
    run.Finished = FinishedBefore(Options);
    TFleetJournal journal;
    if (!Options.Journal.isEmpty()) {
        try {
            journal.Open(Options.Journal);
        } catch (const Exception &e) {
            throw EUsageError(e.message());
        }
        // run holds only a pointer to the local journal, so the journal has to live until RunFleet
        // has returned.
        run.Journal = &journal;
    }
    // Rows are printed as they finish, so the column's width cannot wait for the last of them. It
    // is measured over the whole manifest first: lines of 12 and 18 characters give 18.
    qsizetype lineWidth = 0;
    for (const TFleetRow &row : rows)
        lineWidth = std::max(lineWidth, row.Line.size());
    // RowDone fills its cells in the order of these columns, so both change together. The verified
    // column has no title, and its cells carry a value with an empty text.
    TCliPrinter printer(Options.Format,
                        {{QStringLiteral("line"), QStringLiteral("Линия"), lineWidth},
                         {QStringLiteral("address"), QStringLiteral("Адрес"), 5},
                         {QStringLiteral("result"), QStringLiteral("Итог"), 10},
                         {QStringLiteral("verified"), QString()},
                         {QStringLiteral("message"), QStringLiteral("Сообщение")}},
                        TCliRows::AsDone);
    run.StopRequested = Interrupted;
    run.RowDone = [&](const TFleetRow &Row, const TFleetOutcome &Outcome) {
        printer.Row({Row.Line,
                     {QString::number(Row.Address()), Row.Address()},
                     {FleetResultText(Outcome.Result), FleetResultKey(Outcome.Result)},
                     {QString(), Outcome.Verified},
                     Outcome.Message});
        // Standard error gets these too, so they stay visible when the rows go to a file or a
        // pipe. Done and skipped rows appear only in the output.
        if (Outcome.Result == TFleetResult::Failed || Outcome.Result == TFleetResult::Differs)
            PrintErr(QStringLiteral("%1 адрес %2: %3\n")
                         .arg(Row.Line)
                         .arg(Row.Address())
                         .arg(Outcome.Message));
    };
    const TFleetSummary summary = RunFleet(rows, run);
    printer.Finish();
    QString text = QStringLiteral("выполнено: %1, ошибок: %2, пропущено: %3")
                       .arg(summary.Done)
                       .arg(summary.Failed)
                       .arg(summary.Skipped);
    if (summary.NotRun > 0)
        text += QStringLiteral(", не начато: %1").arg(summary.NotRun);
    PrintErr((Interrupted() ? QStringLiteral("прервано; ") : QString()) + text + QLatin1Char('\n'));
    // An interruption outranks the counts: the status is 130 even if no row failed.
    if (Interrupted())
        return InterruptedStatus;
    // Rows that were never started spoil success just as failed ones do; skipped rows do not.
    return summary.Failed == 0 && summary.NotRun == 0 ? 0 : 1;
}

int RunAssignCommand(const TCliOptions &Options) {
    for (const QString &line : CheckSets(Options.Sets, Options.Addresses.size()))
        PrintErr(line + QLatin1Char('\n'));
    if (!Options.File.isEmpty()) {
        // A trial read into a throwaway configuration: a file that cannot be read ends the command
        // with 1 before RunAssign is called. The request below carries only the file's name, not
        // what was read here.
        TDeviceConfig scratch;
        LoadSettingsPatterns(scratch);
        const TSettingsFileOutcome read = ReadSettingsFromFile(scratch, Options.File);
        if (!read.Success) {
            PrintErr(read.Message + QLatin1Char('\n'));
            return 1;
        }
    }
    TAssignRequest request;
    request.Factory = Options.Connection;
    request.Addresses = Options.Addresses;
    request.NewSpeed = Options.NewSpeed;
    request.NewParity = Options.NewParity;
    request.File = Options.File;
    request.Sets = Options.Sets;
    request.Wait = !Options.NoWait;

    TCliPrinter printer(Options.Format,
                        {{QStringLiteral("address"), QStringLiteral("Адрес"), 5},
                         {QStringLiteral("version"), QStringLiteral("Версия"), 6},
                         {QStringLiteral("result"), QStringLiteral("Итог"), 9},
                         {QStringLiteral("message"), QStringLiteral("Сообщение")}},
                        TCliRows::AsDone);
    TAssignEvents events;
    events.StopRequested = Interrupted;
    events.Waiting = [](int Address) {
        PrintErr(
            QStringLiteral("Подключите следующий контроллер (получит адрес %1)\n").arg(Address));
    };
    events.RowDone = [&](const TAssignRow &Row) {
        // Both lists are indexed by the number of TAssignResult, so their order has to follow the
        // enum: number 1 gives the error text here and the error key below.
        static const QStringList texts{QStringLiteral("назначен"), QStringLiteral("ошибка"),
                                       QStringLiteral("пропущен")};
        static const QStringList keys{QStringLiteral("assigned"), QStringLiteral("error"),
                                      QStringLiteral("taken")};
        // An unknown version is an empty text but a null value, so that a reader of the data can
        // tell it from a real one.
        printer.Row({{QString::number(Row.Address), Row.Address},
                     {Row.Version, Row.Version.isEmpty() ? QJsonValue() : QJsonValue(Row.Version)},
                     {texts.at(int(Row.Result)), keys.at(int(Row.Result))},
                     Row.Message});
        if (Row.Result != TAssignResult::Assigned)
            PrintErr(QStringLiteral("адрес %1: %2\n").arg(Row.Address).arg(Row.Message));
    };
    const TAssignSummary summary = RunAssign(request, events);
    printer.Finish();
    if (summary.NoController)
        PrintErr(QStringLiteral("Нет контроллера с заводскими настройками\n"));
    if (summary.OutOfAddresses)
        PrintErr(QStringLiteral("Свободные адреса из списка кончились\n"));
    PrintErr(QStringLiteral("назначено адресов: %1, пропущено занятых: %2\n")
                 .arg(summary.Assigned)
                 .arg(summary.Taken));
    if (summary.Stopped)
        return InterruptedStatus;
    // Addresses passed over as taken do not by themselves make the command fail.
    return summary.Failed || summary.NoController || summary.OutOfAddresses ? 1 : 0;
}
