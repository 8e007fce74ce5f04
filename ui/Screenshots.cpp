// ui_screenshots <folder>: draws every window of the program into PNG files,
// for the documentation. Run it with the offscreen platform (scripts/screenshots).
//
// Each picture is one row of Shots: a file name and a function that builds the
// window, fills it and shows it. Add a row for every new window or page.

#include "procedures/SegmentScan.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"
#include "sim/SimHarness.h"
#include "ui/AppSetup.h"
#include "ui/ConnectionSettings.h"
#include "ui/DevicePage.h"
#include "ui/Dialogs.h"
#include "ui/EnlargeMessageDialogs.h"
#include "ui/ScanModbus.h"
#include "ui/SettingsGrid.h"
#include "ui/TrendChart.h"
#include "ui/VeltronMain.h"
#include "ui/WaitForDevice.h"
#include "ui/WaitForScan.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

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

// The main window, with two simulated controllers behind loopback TCP
// (addresses 10 and 17) and its files in a temporary folder. Message boxes
// are answered Yes and printed, file dialogs answered from FileAnswers.
class TMainWindowShots {
public:
    TMainWindowShots() {
        SimOptions options;
        options.tcpPort = 0;
        options.devices = {{{10, 9600, 2, 1}, 0x0102}, {{17, 9600, 2, 1}, 0x0103}};
        Sim.start(options);
        SetMessageDlgHook([](const QString &text, TMsgDlgType, TMsgDlgButtons) {
            QTextStream(stderr) << "message box: " << text << '\n';
            return TModalResult::mrYes;
        });
        SetFileDialogHook([this](const TFileDialogRequest &) { return FileAnswer; });
    }

    std::unique_ptr<TFormMain> Start() {
        TMainWindowOptions options;
        options.LogFile = Dir.filePath(QStringLiteral("pid-configurator.log"));
        options.ProgramSettingsFile = Dir.filePath(QStringLiteral("pid-configurator.sav"));
        auto form = std::make_unique<TFormMain>(options);
        form->findChild<QTabWidget *>(QStringLiteral("PageControlProtocolSelect"))
            ->setCurrentIndex(1);
        form->findChild<QLineEdit *>(QStringLiteral("EditTCPAddress"))
            ->setText(QStringLiteral("127.0.0.1"));
        form->findChild<QLineEdit *>(QStringLiteral("EditTCPPort"))
            ->setText(QString::number(Sim.sim->tcpPort()));
        form->show();
        return form;
    }

    // Presses a button and lets the exchanges it starts run to their end.
    static void Click(TFormMain &form, const char *button) {
        form.findChild<QPushButton *>(QLatin1String(button))->click();
        const QDeadlineTimer deadline(30000);
        do
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        while ((form.ExchangeRunning() || QApplication::activeModalWidget()) &&
               !deadline.hasExpired());
    }

    std::unique_ptr<QWidget> DevicePage() {
        auto form = Start();
        // The size it opens with on a 1280 x 1024 screen; the offscreen
        // screen is smaller.
        form->resize(1240, 880);
        Click(*form, "ButtonFactorySettings");
        return form;
    }

    // The live readings and their chart after the pump has run a while,
    // polled every half second, the last minute in view.
    std::unique_ptr<QWidget> Trend() {
        auto form = DevicePage();
        auto *page = form->findChild<TDevicePage *>(QStringLiteral("TabSheetDeviceConfig"));
        page->SetLiveInterval(500);
        page->SettingsGrid->ShowConfigSection(1);
        page->TrendChart->SetView(0, 75 * 1000, true);
        const QDeadlineTimer deadline(75 * 1000);
        while (!deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return form;
    }

    // Compare mode against a file in which two settings of the first section
    // differ from the device.
    std::unique_ptr<QWidget> Compare() {
        auto form = Start();
        Click(*form, "ButtonFactorySettings");
        FileAnswer = Dir.filePath(QStringLiteral("device.dat"));
        Click(*form, "ButtonSaveToFile");
        TDeviceConfig other;
        LoadSettingsPatterns(other);
        ReadSettingsFromFile(other, FileAnswer);
        for (const auto &block : other)
            block->ApplyAllFileValues();
        other[0]->SettingByCodeName(QStringLiteral("pidP"))->ValueFromString(QStringLiteral("2"));
        other[0]
            ->SettingByCodeName(QStringLiteral("pressureMax"))
            ->ValueFromString(QStringLiteral("4"));
        // Beside the program, the status line shows the file's short name.
        FileAnswer = QCoreApplication::applicationDirPath() + QStringLiteral("/station 2.dat");
        SaveSettingsToFile(other, FileAnswer);
        Click(*form, "ButtonCompareWithFile");
        QFile::remove(FileAnswer);
        return form;
    }

    // The found devices page after a scan of the addresses 1 to 20.
    std::unique_ptr<QWidget> Found() {
        auto form = Start();
        QTimer::singleShot(100, [] {
            auto *dialog = qobject_cast<TDlgScanModubs *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->findChild<QLineEdit *>(QStringLiteral("EditModbusLastId"))
                ->setText(QStringLiteral("20"));
            dialog->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        Click(*form, "ButtonScan");
        return form;
    }

private:
    SimHarness Sim;
    QTemporaryDir Dir;
    QString FileAnswer;
};

// Made in main(), after the application object and gone before it.
TMainWindowShots *MainWindowShots = nullptr;

TMainWindowShots &MainShots() {
    return *MainWindowShots;
}

const TShot Shots[] = {
    {"main_start",
     [] {
         return std::unique_ptr<QWidget>(MainShots().Start());
     }},
    {"main_device_settings",
     [] {
         return MainShots().DevicePage();
     }},
    {"main_trend",
     [] {
         return MainShots().Trend();
     }},
    {"main_compare",
     [] {
         return MainShots().Compare();
     }},
    {"main_found_devices",
     [] {
         return MainShots().Found();
     }},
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
         form->ScanMessage(TScanMessage::Maximum, 247);
         form->ScanMessage(TScanMessage::FoundCount, 2);
         form->ScanMessage(TScanMessage::Position, 100);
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
    // As a Russian user sees the numbers.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TMainWindowShots mainShots;
    MainWindowShots = &mainShots;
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
