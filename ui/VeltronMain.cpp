// The main window: its pages, start and end, the start page's ways to reach
// a device and the remembered program settings.

#include "ui/VeltronMain.h"

#include "app/connection/ModbusSection.h"
#include "app/connection/ProgramSettings.h"
#include "app/session/SessionQuestions.h"
#include "procedures/EnumComPorts.h"
#include "share/OrlentaLog.h"
#include "share/ParamStore.h"
#include "ui/AppSetup.h"
#include "ui/ConnectionSettings.h"
#include "ui/DevicePage.h"
#include "ui/Dialogs.h"
#include "ui/FoundDevicesPage.h"
#include "ui/Guarded.h"
#include "ui/ScanModbus.h"
#include "ui/SettingsGrid.h"
#include "ui/StartPage.h"
#include "ui/WaitForDevice.h"
#include "ui/WaitForScan.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

namespace {

// A handler of a user action: on the main thread, guarded.
template <class Sender, class Signal, class F>
void OnSignal(Sender *From, Signal Which, QObject *Context, F Handler) {
    QObject::connect(From, Which, Context, [Handler](auto &&...args) {
        Guarded([&] { Handler(std::forward<decltype(args)>(args)...); });
    });
}

} // namespace

TFormMain::TFormMain(const TMainWindowOptions &Options, QWidget *parent)
    : QMainWindow(parent)
    , FOptions(Options) {
    setObjectName(QStringLiteral("TFormMain"));
    setWindowTitle(QStringLiteral("Конфигуратор для PID Регулятора давления"));
    setFont(FormFont());
    FormCreate();
    // Measured once the section tabs exist: a hidden tab bar does not tell
    // its layout that it has grown. Where the system font is wider than
    // Tahoma the captions need more room than the classic 642 x 491; the
    // window grows rather than cut them.
    const QSize size = minimumSizeHint().expandedTo(QSize(642, 491));
    setMinimumSize(size);
    // Large enough for the grid and the chart side by side on a 1280 x 1024
    // screen, within what the screen has room for.
    QSize initial = QSize(1240, 880).expandedTo(size);
    if (const QScreen *screen = this->screen())
        initial = initial.boundedTo(screen->availableGeometry().size()).expandedTo(size);
    resize(initial);
    RestoreGeometry();
    // The wait windows come after the main window, as the program creates them.
    FWaitForDevice = new TFormWaitForDevice(this);
    FWaitForScan = new TFormWaitForScan(this);
    FMinimizedTimer = new QTimer(this);
    FMinimizedTimer->setSingleShot(true);
    FMinimizedTimer->setInterval(60 * 1000);
    connect(FMinimizedTimer, &QTimer::timeout, this,
            [this] { TabSheetDeviceConfig->SetWindowMinimized(true); });
}

void TFormMain::SetMinimizedPollingGrace(int Ms) {
    FMinimizedTimer->setInterval(Ms);
}

void TFormMain::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !FMinimizedTimer)
        return;
    // A short look elsewhere keeps the chart going; after a minute the line
    // rests until the window is back.
    if (isMinimized()) {
        if (!FMinimizedTimer->isActive())
            FMinimizedTimer->start();
    } else {
        FMinimizedTimer->stop();
        TabSheetDeviceConfig->SetWindowMinimized(false);
    }
}

TFormMain::~TFormMain() {
    FormDestroy();
}

void TFormMain::FormCreate() {
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFocusPolicy(Qt::NoFocus);
    TabSheetStart = new TStartPage(PageControl1);
    TabSheetDeviceConfig = new TDevicePage(FSession, PageControl1);
    TabSheetFoundDevices = new TFoundDevicesPage(PageControl1);
    for (QWidget *page :
         {static_cast<QWidget *>(TabSheetStart), static_cast<QWidget *>(TabSheetDeviceConfig),
          static_cast<QWidget *>(TabSheetFoundDevices)})
        PageControl1->addWidget(page);
    setCentralWidget(PageControl1);

    TStartPage *start = TabSheetStart;
    OnSignal(start->ButtonFactorySettings, &QPushButton::clicked, this,
             [this](bool) { ButtonFactorySettingsClick(); });
    OnSignal(start->ButtonScan, &QPushButton::clicked, this, [this](bool) { ButtonScanClick(); });
    OnSignal(start->ButtonSettingsFromFile, &QPushButton::clicked, this,
             [this](bool) { ConnectWithDialog(true); });
    OnSignal(start->ButtonSettingsManual, &QPushButton::clicked, this,
             [this](bool) { ConnectWithDialog(false); });
    OnSignal(start->ButtonShowLog, &QPushButton::clicked, this,
             [this](bool) { QDesktopServices::openUrl(QUrl::fromLocalFile(FOptions.LogFile)); });
    connect(start, &TStartPage::VerboseLogToggled, this, [](bool On) { SetVerboseLog(On); });
    OnSignal(TabSheetFoundDevices, &TFoundDevicesPage::ConfigSelected, this,
             [this](const TDeviceConnSettings &Device) { Connect(Device, true); });
    connect(TabSheetFoundDevices, &TFoundDevicesPage::BackClicked, this,
            [this] { ShowPage(TabSheetStart); });
    connect(TabSheetDeviceConfig, &TDevicePage::DeviceOpened, this,
            [this] { ShowPage(TabSheetDeviceConfig); });
    connect(TabSheetDeviceConfig, &TDevicePage::BackToDeviceSelect, this, [this](bool ToScan) {
        ShowPage(ToScan ? static_cast<QWidget *>(TabSheetFoundDevices) : TabSheetStart);
    });
    OnSignal(&FSession, &TDeviceSession::ExchangeStarted, this,
             [this](TDeviceAction Action) { FWaitForDevice->Start(WaitText(Action)); });
    OnSignal(&FSession, &TDeviceSession::ExchangeFinished, this,
             [this](const TExchangeOutcome &Outcome) { ExchangeFinished(Outcome); });
    ShowPage(TabSheetStart);

    OpenLog(FOptions.LogFile, false);
    try {
        FSession.LoadPatterns();
        TabSheetDeviceConfig->SettingsGrid->SetConfig(&FSession.Config());
        // A tab bar that gets its tabs while hidden keeps its old (empty) size
        // in the layout until told otherwise.
        TabSheetDeviceConfig->SettingsGrid
            ->findChild<QTabBar *>(QStringLiteral("TabControlDeviceSettingsSections"))
            ->updateGeometry();
    } catch (const Exception &e) {
        ShowError(QStringLiteral("Внутренняя ошибка программы. Не удалось прочесть шаблоны "
                                 "настроек устройства. ") +
                  e.message());
        FStartFailed = true;
        return;
    }
    Settings = std::make_unique<TParamSection>(QStringLiteral("\\"));
    LoadProgramSettings();
    QPointer<TFormMain> self(this);
    StartThread<TEnumComPortsThread>([self](QObject *Thread) {
        if (self)
            Guarded([&] { self->ComPortsEnumerated(Thread); });
    });
}

void TFormMain::FormDestroy() {
    try {
        SaveProgramSettings();
    } catch (const std::exception &e) {
        WriteLog(DescribeException(e));
    }
    // The controls go first: the device page refers to the sections.
    delete takeCentralWidget();
    Settings.reset();
    FLastScan.reset();
    CloseLog();
}

void TFormMain::LoadProgramSettings() {
    LoadProgramSettingsFile(*Settings, FOptions.ProgramSettingsFile);
    TabSheetDeviceConfig->SetLiveInterval(WindowSettingsFromStore(*Settings).LiveIntervalMs);
    if (!HaveProgramSettings(*Settings))
        return;
    const TProgramSettings values = ProgramSettingsFromStore(*Settings);
    FChoice = ConnectionFromProgramSettings(values, FChoice);
    TabSheetStart->ShowChoice(FChoice);
    TabSheetStart->SetConverterChosen(values.TCPConverter);
    TabSheetStart->SetVerboseLog(values.VerboseLog);
    SetVerboseLog(values.VerboseLog);
}

void TFormMain::RestoreGeometry() {
    if (!Settings)
        return;
    const TWindowSettings window = WindowSettingsFromStore(*Settings);
    const QRect place(window.Left, window.Top, window.Width, window.Height);
    // A place on a screen that is no longer there is not taken.
    const QScreen *screen = QGuiApplication::screenAt(place.center());
    if (place.isEmpty() || !screen)
        return;
    setGeometry(QRect(place.topLeft(), place.size().expandedTo(minimumSize())));
    if (window.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    FGeometryRestored = true;
}

void TFormMain::SaveProgramSettings() {
    // Nothing was loaded when the start failed; nothing is to be written then.
    if (!Settings)
        return;
    TProgramSettings values;
    // A field that holds no number is remembered as a first run has it.
    ConnectionToProgramSettings(TabSheetStart->CollectChoice(TConnectionChoice{}), values);
    values.TCPConverter = TabSheetStart->ConverterChosen();
    values.VerboseLog = TabSheetStart->VerboseLog();
    ProgramSettingsToStore(values, *Settings);
    TWindowSettings window;
    const QRect place = normalGeometry().isValid() ? normalGeometry() : geometry();
    window.Left = place.left();
    window.Top = place.top();
    window.Width = place.width();
    window.Height = place.height();
    window.Maximized = isMaximized();
    window.LiveIntervalMs = TabSheetDeviceConfig->LiveInterval();
    WindowSettingsToStore(window, *Settings);
    SaveProgramSettingsFile(*Settings, FOptions.ProgramSettingsFile);
}

void TFormMain::closeEvent(QCloseEvent *event) {
    // While a worker runs the sections are its own; the wait window ends first.
    bool canClose = !ExchangeRunning();
    if (canClose && PageControl1->currentWidget() == TabSheetDeviceConfig) {
        canClose = false;
        Guarded([&] { canClose = TabSheetDeviceConfig->CanLeaveDevice(); });
    }
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TFormMain::ShowPage(QWidget *Page) {
    PageControl1->setCurrentWidget(Page);
    TabSheetDeviceConfig->SetShown(Page == TabSheetDeviceConfig);
}

void TFormMain::ComPortsEnumerated(QObject *Thread) {
    QStringList names;
    static_cast<TEnumComPortsThread *>(Thread)->AssignPortNames(names);
    QList<TPortEntry> ports;
    for (const QString &name : names)
        ports << TPortEntry{name, ComPortFileName(name)};
    TabSheetStart->SetPorts(ports + FOptions.ExtraPorts);
}

bool TFormMain::TakeConnection() {
    const auto problem = TakeConnectionFields(TabSheetStart->Fields(), FChoice);
    if (problem)
        TabSheetStart->ShowProblem(*problem);
    return !problem;
}

void TFormMain::ButtonFactorySettingsClick() {
    if (TakeConnection())
        Connect(TConnectionChoice().Device, false); // the factory settings
}

void TFormMain::ConnectWithDialog(bool FromFile) {
    if (!TakeConnection() || (FromFile && !TabSheetDeviceConfig->ReadSettingsFile()))
        return;
    TDlgConnectionSettings dialog(this);
    dialog.SetComSettingsVisible(FChoice.Protocol == TProtocol::RTU);
    if (FromFile)
        dialog.SetSettingsFromConfig(
            SectionByName(FSession.Config(), QLatin1String(ModbusSectionName)));
    if (dialog.exec() == QDialog::Accepted)
        Connect(dialog.GetSettings(), false);
}

void TFormMain::Connect(const TDeviceConnSettings &Device, bool FromScan) {
    FChoice.Device = Device;
    FSession.SetConnection(FChoice);
    FSession.SetReturnToScanResult(FromScan);
    FSession.Start(TDeviceAction::Read);
}

void TFormMain::ExchangeFinished(const TExchangeOutcome &Outcome) {
    FWaitForDevice->Stop();
    TabSheetDeviceConfig->ShowOutcome(Outcome);
}

void TFormMain::ButtonScanClick() {
    if (!TakeConnection())
        return;
    TDlgScanModubs dialog(this);
    dialog.SetComSettingsVisible(FChoice.Protocol == TProtocol::RTU);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPointer<TFormMain> self(this);
    FScanRunning = StartSegmentScan(
        FChoice, dialog.Choice(),
        [self](QObject *Thread) {
            if (self)
                Guarded([&] { self->ScanTerminated(Thread); });
        },
        FWaitForScan->Handle());
    FWaitForScan->Start();
}

void TFormMain::ScanTerminated(QObject *Thread) {
    FScanRunning.clear();
    FWaitForScan->Stop();
    auto *scan = qobject_cast<TSegmentScanThread *>(Thread);
    if (!scan)
        return;
    FLastScan.reset(scan);
    // The page says what the probes came to, and why nothing was found;
    // the scan kept the error texts it needs.
    ClearModbusError();
    ShowPage(TabSheetFoundDevices);
    TabSheetFoundDevices->ShowScan(*scan, ConnectionName(FChoice));
}
