// pid-configurator: the one place where the application is put together.

#include "ui/AppSetup.h"
#include "ui/EnlargeMessageDialogs.h"
#include "ui/ProgramPaths.h"
#include "ui/VeltronMain.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The per-user data folder is named after the application.
    QApplication::setApplicationName(QStringLiteral("pid-configurator"));
    SetupAppFonts();
    InstallQtTranslations(app);
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});

    TMainWindowOptions options;
    options.LogFile = ProgramFilePath(QStringLiteral(".log"));
    options.ProgramSettingsFile = ProgramFilePath(QStringLiteral(".sav"));
    TFormMain window(options);
    if (window.StartFailed())
        return 1; // the settings description is unusable; the user has been told
    window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                           window.screen()->availableGeometry()));
    window.show();
    return app.exec();
}
