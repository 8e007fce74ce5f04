/*
 * Builds the service report from a single session, which gathers the patterns, the connection, the
 * device's values and the compared file's. Each failed step prints its message and ends with
 * status 1 before the report is saved.
 */
#include "cli/CliReport.h"

#include "app/report/ServiceReport.h"
#include "app/session/DeviceSession.h"
#include "cli/CliOutput.h"
#include "print/ReportFile.h"

#include <QCoreApplication>

int RunReport(const TCliOptions &Options) {
    const bool withFile = !Options.CompareFile.isEmpty();
    TDeviceSession session;
    session.LoadPatterns();
    if (withFile) {
        // A refused file is told before the device is asked anything.
        const TSettingsFileOutcome checked = session.ReadFile(Options.CompareFile);
        if (!checked.Success) {
            PrintErr(checked.Message + QLatin1Char('\n'));
            return 1;
        }
    }
    TConnectionChoice connection = Options.Connection;
    // The address in Connection.Device is unused for this command, so the first listed one is put
    // in, or 10 for an empty list.
    connection.Device.Address = Options.Addresses.value(0, 10);
    session.SetConnection(connection);
    const TExchangeOutcome read = RunExchange(session, TDeviceAction::Read);
    if (!read.Success) {
        PrintErr(read.ErrorText + QLatin1Char('\n'));
        return 1;
    }
    // Read again after the exchange, so the file may have changed since the first check and its
    // outcome is tested anew.
    if (withFile) {
        const TSettingsFileOutcome file = session.ReadFile(Options.CompareFile);
        if (!file.Success) {
            PrintErr(file.Message + QLatin1Char('\n'));
            return 1;
        }
    }
    const TServiceReport report =
        BuildServiceReport(session, {QCoreApplication::applicationVersion(), withFile});
    SaveServiceReport(report, Options.Output);
    PrintErr(QStringLiteral("Отчет записан в файл %1\n").arg(Options.Output));
    return 0;
}
