// pidcfg: the configurator on the command line, for provisioning many
// controllers from a script. It sits on the application floor (app/) beside
// the window: the same connection choice, device session, scan set-up,
// setting edits, settings files and log.

#include "cli/CliCommands.h"
#include "cli/CliConsole.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <memory>

int main(int argc, char *argv[]) {
    SetUpConsole();
    // A PDF report lays out text, which needs the fonts of a QGuiApplication;
    // offscreen, so that pidcfg never wants a display.
    const bool pdf = argc > 1 && std::strcmp(argv[1], "report") == 0 &&
                     std::any_of(argv + 2, argv + argc, [](const char *Argument) {
                         return QByteArray(Argument).toLower().endsWith(".pdf");
                     });
    if (pdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        pdf ? std::make_unique<QGuiApplication>(argc, argv)
            : std::make_unique<QCoreApplication>(argc, argv);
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
