// ui_screenshots <folder>: draws every window of the program into PNG files,
// for the documentation. Run it with the offscreen platform (scripts/screenshots).
// ui_screenshots <folder> --report writes the sample service report instead
// (scripts/sample-report).
//
// Each picture is one row of Shots: a file name and a function that builds the
// window, fills it and shows it. Add a row for every new window or page.

#include "procedures/SegmentScan.h"
#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"
#include "sim/SimHarness.h"
#include "ui/AppSetup.h"
#include "ui/ConnectionSettings.h"
#include "ui/DevicePage.h"
#include "ui/Dialogs.h"
#include "ui/EnlargeMessageDialogs.h"
#include "ui/LinkCheckDialog.h"
#include "ui/ScanModbus.h"
#include "ui/SettingsGrid.h"
#include "ui/TrendChart.h"
#include "ui/VeltronMain.h"
#include "ui/WaitForDevice.h"
#include "ui/WaitForScan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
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
// (addresses 10 and 17) and on a pseudo-terminal, and its files in a
// temporary folder. Message boxes
// are answered Yes and printed, file dialogs answered from FileAnswers.
class TMainWindowShots {
public:
    TMainWindowShots() {
        SimOptions options;
        options.tcpPort = 0;
        options.rtu = true;
        options.devices = {{{10, 9600, 2, 1}, 0x0102}, {{17, 9600, 2, 1}, 0x0103}};
        Sim.start(options);
        SetMessageDlgHook([](const QString &text, TMsgDlgType, TMsgDlgButtons) {
            QTextStream(stderr) << "message box: " << text << '\n';
            return TModalResult::mrYes;
        });
        SetFileDialogHook([this](const TFileDialogRequest &) { return FileAnswer; });
    }

    // TcpPort 0: the simulator's.
    std::unique_ptr<TFormMain> Start(quint16 TcpPort = 0) {
        TMainWindowOptions options;
        options.LogFile = Dir.filePath(QStringLiteral("pid-configurator.log"));
        options.ProgramSettingsFile = Dir.filePath(QStringLiteral("pid-configurator.sav"));
        options.ExtraPorts << TPortEntry{RtuCaption(), Sim.sim->rtuPath()};
        auto form = std::make_unique<TFormMain>(options);
        form->findChild<QTabWidget *>(QStringLiteral("PageControlProtocolSelect"))
            ->setCurrentIndex(1);
        // The gateway, whatever an earlier shot left remembered.
        form->findChild<QRadioButton *>(QStringLiteral("RadioButtonGateway"))->setChecked(true);
        form->findChild<QLineEdit *>(QStringLiteral("EditTCPAddress"))
            ->setText(QStringLiteral("127.0.0.1"));
        form->findChild<QLineEdit *>(QStringLiteral("EditTCPPort"))
            ->setText(QString::number(TcpPort != 0 ? TcpPort : Sim.sim->tcpPort()));
        form->show();
        return form;
    }
    // The Modbus TCP tab with the converter chosen: its time-out in
    // milliseconds, the echo on and a pause.
    std::unique_ptr<QWidget> StartConverter() {
        auto form = Start();
        form->findChild<QRadioButton *>(QStringLiteral("RadioButtonConverter"))->setChecked(true);
        form->findChild<QLineEdit *>(QStringLiteral("EditTCPAddress"))
            ->setText(QStringLiteral("192.168.1.60"));
        form->findChild<QLineEdit *>(QStringLiteral("EditTCPPort"))
            ->setText(QStringLiteral("4001"));
        form->findChild<QCheckBox *>(QStringLiteral("CheckBoxEcho"))->setChecked(true);
        form->findChild<QLineEdit *>(QStringLiteral("EditPause"))->setText(QStringLiteral("20"));
        return form;
    }

    // The start page on the simulator's serial line, a short time-out.
    std::unique_ptr<TFormMain> StartRtu() {
        auto form = Start();
        form->findChild<QTabWidget *>(QStringLiteral("PageControlProtocolSelect"))
            ->setCurrentIndex(0);
        auto *ports = form->findChild<QComboBox *>(QStringLiteral("ComboBoxComPort"));
        const QDeadlineTimer deadline(10000);
        while (ports->findText(RtuCaption()) < 0 && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        ports->setCurrentIndex(ports->findText(RtuCaption()));
        emit ports->activated(ports->currentIndex());
        form->findChild<QLineEdit *>(QStringLiteral("EditRTUTimeout"))
            ->setText(QStringLiteral("50"));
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
        SettingByCodeName(other, QStringLiteral("pidP"))
            .Setting->ValueFromString(QStringLiteral("2"));
        SettingByCodeName(other, QStringLiteral("pressureMax"))
            .Setting->ValueFromString(QStringLiteral("4"));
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
        Scan(*form, false);
        return form;
    }

    // An RTU scan at 9600 baud and one stop bit, parity open: address 10 is
    // flagged, 17 is found under each parity (a pseudo-terminal has none).
    std::unique_ptr<QWidget> ScanSummary() {
        SimFaults twin;
        twin.twin = true;
        Sim.sim->device(10)->setFaults(twin);
        auto form = StartRtu();
        Scan(*form, true);
        return form;
    }

    // A TCP scan of a port where nothing listens (the question answered Yes).
    std::unique_ptr<QWidget> NothingFound() {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        auto form = Start(port);
        Scan(*form, false);
        return form;
    }

    // The link check of device 10 over TCP, answering 5 to 35 ms late, run
    // to its end.
    std::unique_ptr<QWidget> LinkCheck() {
        SimFaults jitter;
        jitter.delayMs = 20;
        jitter.delayJitterMs = 15;
        Sim.sim->device(10)->setFaults(jitter);
        TConnectionChoice connection;
        connection.Protocol = TProtocol::TCP;
        connection.TcpHost = QStringLiteral("127.0.0.1");
        connection.TcpPort = Sim.sim->tcpPort();
        auto dialog = std::make_unique<TDlgLinkCheck>(connection, 50);
        dialog->show();
        const QDeadlineTimer deadline(30000);
        do
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        while (dialog->Running() && !deadline.hasExpired());
        return dialog;
    }

    // The sample service report of docs/: a visit in which one setting was
    // written and stored, the link checked, and the pump watched for a while.
    bool SampleReport(const QDir &Folder) {
        auto form = Start();
        Click(*form, "ButtonFactorySettings");
        auto *page = form->findChild<TDevicePage *>(QStringLiteral("TabSheetDeviceConfig"));
        page->SetLiveInterval(500);
        TDeviceSession &session = form->Session();
        const TNamedSetting rest =
            SettingByCodeName(session.Config(), QStringLiteral("pumpRestTime"));
        EditSettingText(*rest.Block, *rest.Setting, QStringLiteral("30"));
        session.Edited();
        Click(*form, "ButtonSaveToDevice");
        Click(*form, "ButtonWriteToDeviceEEPRom");
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&closer] {
            auto *dialog = qobject_cast<TDlgLinkCheck *>(QApplication::activeModalWidget());
            if (dialog && !dialog->Running()) {
                closer.stop();
                dialog->ButtonCloseCheck->click();
            }
        });
        closer.start(50);
        Click(*form, "ButtonLinkCheck");
        const QDeadlineTimer deadline(90 * 1000);
        while (!deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        bool written = true;
        for (const char *name : {"sample-report.html", "sample-report.pdf"}) {
            FileAnswer = Folder.filePath(QLatin1String(name));
            Click(*form, "ButtonReport");
            written = written && QFile::exists(FileAnswer);
        }
        return written;
    }

private:
    QString RtuCaption() const { return QStringLiteral("Симулятор (%1)").arg(Sim.sim->rtuPath()); }

    // Scans the addresses 1 to 20; Rtu: at 9600 baud and one stop bit.
    static void Scan(TFormMain &Form, bool Rtu) {
        QTimer::singleShot(100, [Rtu] {
            auto *dialog = qobject_cast<TDlgScanModubs *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->findChild<QLineEdit *>(QStringLiteral("EditModbusLastId"))
                ->setText(QStringLiteral("20"));
            if (Rtu) {
                dialog->findChild<QComboBox *>(QStringLiteral("ComboBoxSpeed"))->setCurrentIndex(0);
                dialog->findChild<QComboBox *>(QStringLiteral("ComboBoxStopBits"))
                    ->setCurrentIndex(0);
            }
            dialog->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        Click(Form, "ButtonScan");
    }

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
    {"main_start_converter",
     [] {
         return MainShots().StartConverter();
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
    {"main_scan_summary",
     [] {
         return MainShots().ScanSummary();
     }},
    {"main_scan_nothing_found",
     [] {
         return MainShots().NothingFound();
     }},
    {"link_check",
     [] {
         return MainShots().LinkCheck();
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
    QApplication::setApplicationVersion(QStringLiteral(CONFIGURATOR_VERSION));
    SetupAppFonts();
    InstallQtTranslations(app);
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});

    const QStringList args = QApplication::arguments();
    const QDir folder(args.size() > 1 ? args[1] : QStringLiteral("docs/screenshots"));
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << folder.path() << '\n';
        return 1;
    }
    SetupAppLocale();
    TMainWindowShots mainShots;
    MainWindowShots = &mainShots;
    if (args.size() > 2 && args[2] == QLatin1String("--report"))
        return mainShots.SampleReport(folder) ? 0 : 1;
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
