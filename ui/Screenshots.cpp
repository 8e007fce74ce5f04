// ui_screenshots <folder>: draws every window of the program into PNG files,
// for the documentation. Run it with the offscreen platform (scripts/screenshots).
//
// Each picture is one row of Shots: a file name and a function that builds the
// window, fills it and shows it. Add a row for every new window or page.

#include "ui/AppSetup.h"
#include "ui/ConnectionSettings.h"
#include "ui/Dialogs.h"
#include "ui/EnlargeMessageDialogs.h"
#include "ui/ScanModbus.h"
#include "ui/WaitForDevice.h"
#include "ui/WaitForScan.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

struct TShot {
    const char *Name;
    std::function<std::unique_ptr<QWidget>()> Build;
};

template <class T> std::unique_ptr<QWidget> Shown(std::unique_ptr<T> Window) {
    Window->show();
    return Window;
}

std::unique_ptr<QWidget> ConnectionDialog(bool Rtu) {
    auto dialog = std::make_unique<TDlgConnectionSettings>();
    dialog->SetComSettingsVisible(Rtu);
    return Shown(std::move(dialog));
}

std::unique_ptr<QWidget> ScanDialog(bool Rtu) {
    auto dialog = std::make_unique<TDlgScanModubs>();
    dialog->SetComSettingsVisible(Rtu);
    return Shown(std::move(dialog));
}

const TShot Shots[] = {
    {"connection_rtu",
     [] {
         return ConnectionDialog(true);
     }},
    {"connection_tcp",
     [] {
         return ConnectionDialog(false);
     }},
    {"scan_rtu",
     [] {
         return ScanDialog(true);
     }},
    {"scan_tcp",
     [] {
         return ScanDialog(false);
     }},
    {"wait_for_device",
     [] {
         auto form = std::make_unique<TFormWaitForDevice>();
         form->Start(QStringLiteral("Выполняется сброс устройства к заводским настройкам"));
         return std::unique_ptr<QWidget>(std::move(form));
     }},
    {"wait_for_scan",
     [] {
         auto form = std::make_unique<TFormWaitForScan>();
         form->Start();
         form->ScanMessage(1, 247);
         form->ScanMessage(3, 2);
         form->ScanMessage(2, 100);
         return std::unique_ptr<QWidget>(std::move(form));
     }},
    {"message_warning",
     [] {
         return Shown(CreateMessageBox(QStringLiteral("Слишком маленькое значение для Адрес "
                                                      "ModBus, введите значение не меньше 1"),
                                       TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK, nullptr));
     }},
    {"message_confirmation",
     [] {
         return Shown(CreateMessageBox(QStringLiteral("Записать настройки на устройство?"),
                                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                                       nullptr));
     }},
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    SetupAppFonts();
    InstallQtTranslations(app);
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});

    const QStringList args = QApplication::arguments();
    const QDir folder(args.size() > 1 ? args[1] : QStringLiteral("docs/screenshots"));
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << folder.path() << '\n';
        return 1;
    }
    int failures = 0;
    for (const TShot &shot : Shots) {
        const std::unique_ptr<QWidget> window = shot.Build();
        QApplication::processEvents();
        const QString file = folder.filePath(QLatin1String(shot.Name) + QStringLiteral(".png"));
        if (!window->grab().save(file)) {
            QTextStream(stderr) << "cannot write " << file << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
