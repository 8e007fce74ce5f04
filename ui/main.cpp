// pid-configurator: the one place where the application is put together.

#include "share/AppPaths.h"
#include "ui/AppSetup.h"
#include "ui/CommandLine.h"
#include "ui/EnlargeMessageDialogs.h"
#include "ui/ParentConsole.h"
#include "ui/VeltronMain.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>

#include <cstdio>

int main(int argc, char *argv[]) {
    // The per-user data folder is named after the application.
    QApplication::setApplicationName(QStringLiteral("pid-configurator"));
    QApplication::setApplicationVersion(QStringLiteral(CONFIGURATOR_VERSION));
    // Before the application: --help and a wrong option need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLine commandLine = ParseCommandLine(arguments);
    if (commandLine.Exit) {
        UseParentConsole();
        std::fputs(commandLine.Output.toUtf8().constData(),
                   commandLine.ExitCode == 0 ? stdout : stderr);
        return commandLine.ExitCode;
    }

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pid-configurator.svg")));
    SetupAppFonts();
    SetupAppLocale();
    InstallQtTranslations(app);
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});

    TMainWindowOptions options;
    options.LogFile = AppDataFilePath(QStringLiteral(".log"));
    options.ProgramSettingsFile = AppDataFilePath(QStringLiteral(".sav"));
    options.ExtraPorts = commandLine.Ports;
    TFormMain window(options);
    if (window.StartFailed())
        return 1; // the settings description is unusable; the user has been told
    if (!window.GeometryRestored())
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               window.screen()->availableGeometry()));
    window.show();
    return app.exec();
}
