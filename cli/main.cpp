// pidcfg: the configurator on the command line, for provisioning many
// controllers from a script. It sits on the application floor (app/) beside
// the window: the same connection choice, device session, scan set-up,
// setting edits, settings files and log.

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pidcfg"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIDCFG_VERSION));

    TCliOptions options;
    try {
        options = ParseCliOptions(QCoreApplication::arguments());
    } catch (const EUsageError &e) {
        PrintErr(QStringLiteral("pidcfg: %1\n").arg(e.message()));
        return 2;
    }
    if (options.Command == TCliCommand::Help) {
        PrintOut(options.HelpText);
        return 0;
    }
    if (options.Command == TCliCommand::Version) {
        PrintOut(QStringLiteral("pidcfg %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    return RunCliCommand(options);
}
