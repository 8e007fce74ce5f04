// pid-configurator: the one place where the application is put together.

#include "ui/AppSetup.h"
#include "ui/EnlargeMessageDialogs.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    SetupAppFonts();
    InstallQtTranslations(app);
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Конфигуратор для PID Регулятора давления"));
    window.resize(642, 491);
    window.show();
    return app.exec();
}
