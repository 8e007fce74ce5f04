// The main window: its pages, start and end, and the start page's ways to
// reach a device. The device actions are in VeltronMainDevice.cpp, the file
// actions and the status line in VeltronMainFiles.cpp.

#include "ui/VeltronMain.h"

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"
#include "procedures/EnumComPorts.h"
#include "share/OrlentaLog.h"
#include "share/ParamStore.h"
#include "ui/AppSetup.h"
#include "ui/ConnectionSettings.h"
#include "ui/Dialogs.h"
#include "ui/FoundDevicesPage.h"
#include "ui/Guarded.h"
#include "ui/ScanModbus.h"
#include "ui/SettingsGrid.h"
#include "ui/WaitForDevice.h"
#include "ui/WaitForScan.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

template <class W> W *Named(W *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *Bold(QLabel *label) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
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
    resize(size);
    // The wait windows come after the main window, as the program creates them.
    FWaitForDevice = new TFormWaitForDevice(this);
    FWaitForScan = new TFormWaitForScan(this);
}

TFormMain::~TFormMain() {
    FormDestroy();
}

void TFormMain::OnClick(QAbstractButton *Button, void (TFormMain::*Handler)()) {
    connect(Button, &QAbstractButton::clicked, this,
            [this, Handler] { Guarded([&] { (this->*Handler)(); }); });
}

QPushButton *TFormMain::MakeButton(QWidget *Parent, const char *Name, const QString &Caption,
                                   void (TFormMain::*Handler)()) {
    auto *button = Named(new QPushButton(Caption, Parent), Name);
    OnClick(button, Handler);
    return button;
}

void TFormMain::CreateControls() {
    PageControl1 = Named(new QStackedWidget(this), "PageControl1");
    PageControl1->setFocusPolicy(Qt::NoFocus);
    TabSheetStart = CreateStartPage();
    TabSheetDeviceConfig = CreateDeviceConfigPage();
    TabSheetFoundDevices = new TFoundDevicesPage(PageControl1);
    OnClick(TabSheetFoundDevices->ButtonConfigSelected, &TFormMain::ButtonConfigSelectedClick);
    connect(TabSheetFoundDevices->ButtonBack, &QPushButton::clicked, this,
            [this] { ShowPage(TabSheetStart); });
    PageControl1->addWidget(TabSheetStart);
    PageControl1->addWidget(TabSheetDeviceConfig);
    PageControl1->addWidget(TabSheetFoundDevices);
    setCentralWidget(PageControl1);
}

QWidget *TFormMain::CreateStartPage() {
    auto *page = Named(new QWidget(PageControl1), "TabSheetStart");
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 8);
    auto *intro = new QLabel(
        QStringLiteral("Для изменения настроек необходимо подключиться к устройству"), page);
    layout->addWidget(Bold(intro), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    const struct {
        const char *name;
        const char *caption;
        void (TFormMain::*handler)();
    } ways[] = {
        {"ButtonFactorySettings", "Устройство с заводскими настройками ModBus",
         &TFormMain::ButtonFactorySettingsClick},
        {"ButtonScan", "Поиск устройств в сегменте сети RS-485", &TFormMain::ButtonScanClick},
        {"ButtonSettingsFromFile", "Загрузить настройки для подключения из файла",
         &TFormMain::ButtonSettingsFromFileClick},
        {"ButtonSettingsManual", "Указать настройки подключения вручную",
         &TFormMain::ButtonSettingsManualClick},
    };
    for (const auto &way : ways) {
        QPushButton *button =
            MakeButton(page, way.name, QString::fromUtf8(way.caption), way.handler);
        button->setMinimumSize(387, 41);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(8);

    PageControlProtocolSelect = Named(new QTabWidget(page), "PageControlProtocolSelect");
    PageControlProtocolSelect->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 120px; }"));
    const QString zeroTimeout = QStringLiteral("0 — наименьшее ожидание");

    auto *rtu = Named(new QWidget, "TabSheetRTU");
    auto *rtuLayout = new QGridLayout(rtu);
    rtuLayout->addWidget(
        new QLabel(QStringLiteral("Укажите порт адаптера для подключения к сегменту RS-485"), rtu),
        0, 0, 1, 2);
    ComboBoxComPort = Named(new QComboBox(rtu), "ComboBoxComPort");
    connect(ComboBoxComPort, &QComboBox::activated, this,
            [this] { Guarded([this] { ComboBoxComPortClick(); }); });
    rtuLayout->addWidget(ComboBoxComPort, 1, 0, 1, 2);
    Label3 = Named(new QLabel(QStringLiteral("Таймаут, миллисекунды"), rtu), "Label3");
    EditRTUTimeout = Named(new QLineEdit(QStringLiteral("200"), rtu), "EditRTUTimeout");
    EditRTUTimeout->setToolTip(zeroTimeout);
    rtuLayout->addWidget(Label3, 2, 0);
    rtuLayout->addWidget(EditRTUTimeout, 2, 1);
    rtuLayout->setColumnStretch(1, 1);
    rtuLayout->setRowStretch(3, 1);
    PageControlProtocolSelect->addTab(rtu, QStringLiteral("Modbus RTU"));

    auto *tcp = Named(new QWidget, "TabSheetTCP");
    auto *tcpLayout = new QGridLayout(tcp);
    Label4 = Named(new QLabel(QStringLiteral("IP адрес или доменное имя шлюза"), tcp), "Label4");
    EditTCPAddress = Named(new QLineEdit(tcp), "EditTCPAddress");
    Label5 = Named(new QLabel(QStringLiteral("Номер порта"), tcp), "Label5");
    EditTCPPort = Named(new QLineEdit(QStringLiteral("502"), tcp), "EditTCPPort");
    Label6 = Named(new QLabel(QStringLiteral("Таймаут, секунды"), tcp), "Label6");
    EditTCPTimeout = Named(new QLineEdit(QStringLiteral("5"), tcp), "EditTCPTimeout");
    EditTCPTimeout->setToolTip(zeroTimeout);
    int row = 0;
    for (auto [label, edit] : {std::pair{Label4, EditTCPAddress}, std::pair{Label5, EditTCPPort},
                               std::pair{Label6, EditTCPTimeout}}) {
        tcpLayout->addWidget(label, row, 0);
        tcpLayout->addWidget(edit, row++, 1);
    }
    tcpLayout->setColumnStretch(1, 1);
    tcpLayout->setRowStretch(row, 1);
    PageControlProtocolSelect->addTab(tcp, QStringLiteral("Modbus TCP"));
    for (QLineEdit *edit : {EditRTUTimeout, EditTCPPort, EditTCPTimeout})
        AllowDigitsOnly(edit); // DigitsOnlyKeyPress
    layout->addWidget(PageControlProtocolSelect, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(MakeButton(page, "ButtonShowLog", QStringLiteral("Протокол работы программы"),
                                 &TFormMain::ButtonShowLogClick));
    CheckBoxVerboseLog =
        Named(new QCheckBox(QStringLiteral("Подробный протокол"), page), "CheckBoxVerboseLog");
    connect(CheckBoxVerboseLog, &QCheckBox::toggled, this, [this] { CheckBoxVerboseLogClick(); });
    bottom->addWidget(CheckBoxVerboseLog);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    return page;
}

QWidget *TFormMain::CreateDeviceConfigPage() {
    auto *page = Named(new QWidget(PageControl1), "TabSheetDeviceConfig");
    auto *layout = new QVBoxLayout(page);
    LabelConfigStatus = Bold(Named(new QLabel(page), "LabelConfigStatus"));
    LabelConfigStatus->setWordWrap(true);
    layout->addWidget(LabelConfigStatus);
    layout->addSpacing(10);

    SettingsGrid = new TSettingsGrid(page);
    connect(SettingsGrid, &TSettingsGrid::ConfigChanged, this,
            [this] { Guarded([this] { ConfigChanged(); }); });
    connect(SettingsGrid, &TSettingsGrid::AcceptFileValuesClicked, this,
            [this] { Guarded([this] { ButtonAcceptFileClick(); }); });
    connect(SettingsGrid, &TSettingsGrid::CloseCompareClicked, this,
            [this] { Guarded([this] { ButtonCloseCompareClick(); }); });
    layout->addWidget(SettingsGrid, 1);

    auto *panel = Named(new QWidget(page), "PanelConfigActions");
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 4, 0, 0);
    const struct {
        int row, column;
        const char *name;
        const char *caption;
        void (TFormMain::*handler)();
    } actions[] = {
        {0, 0, "ButtonSaveToDevice", "Записать на устройство", &TFormMain::ButtonSaveToDeviceClick},
        {0, 1, "ButtonReadFromDeviceAgain", "Перечитать с устройства",
         &TFormMain::ButtonReadFromDeviceAgainClick},
        {0, 2, "ButtonSaveToFile", "Записать в файл", &TFormMain::ButtonSaveToFileClick},
        {1, 0, "ButtonWriteToDeviceEEPRom", "Записать в EEPRom устройства",
         &TFormMain::ButtonWriteToDeviceEEPRomClick},
        {1, 1, "ButtonReadFromDeviceEEProm", "Прочесть из EEPRom устройства",
         &TFormMain::ButtonReadFromDeviceEEPromClick},
        {1, 2, "ButtonReadFromFile", "Прочесть из файла", &TFormMain::ButtonReadFromFileClick},
        {2, 0, "ButtonRebootDevice", "Перезагрузить устройство",
         &TFormMain::ButtonRebootDeviceClick},
        {2, 1, "ButtonFactoryDefaults", "Сброс к заводским настройкам",
         &TFormMain::ButtonFactoryDefaultsClick},
        {2, 2, "ButtonCompareWithFile", "Сравнить с файлом",
         &TFormMain::ButtonCompareWithFileClick},
        {3, 2, "ButtonBackToDeviceSelect", "Назад к выбору устройств",
         &TFormMain::ButtonBackToDeviceSelectClick},
    };
    for (const auto &action : actions) {
        QPushButton *button =
            MakeButton(panel, action.name, QString::fromUtf8(action.caption), action.handler);
        grid->addWidget(button, action.row, action.column);
    }
    ButtonSaveToDevice = panel->findChild<QPushButton *>(QStringLiteral("ButtonSaveToDevice"));
    ButtonWriteToDeviceEEPRom =
        panel->findChild<QPushButton *>(QStringLiteral("ButtonWriteToDeviceEEPRom"));
    layout->addWidget(panel);
    return page;
}

void TFormMain::FormCreate() {
    CreateControls();
    ShowPage(TabSheetStart);
    OpenLog(FOptions.LogFile, false);
    try {
        LoadSettingsPatterns(DeviceConfig);
        SettingsGrid->SetConfig(&DeviceConfig);
        // A tab bar that gets its tabs while hidden keeps its old (empty) size
        // in the layout until told otherwise.
        SettingsGrid->findChild<QTabBar *>(QStringLiteral("TabControlDeviceSettingsSections"))
            ->updateGeometry();
    } catch (const Exception &e) {
        MessageDlg(QStringLiteral("Внутренняя ошибка программы. Не удалось прочесть шаблоны "
                                  "настроек устройства. ") +
                       e.message(),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        FStartFailed = true;
        return;
    }
    Settings = std::make_unique<TParamSection>(QStringLiteral("\\"));
    LoadProgramSettings();
    ApplyProgramSettings();
    QPointer<TFormMain> self(this);
    StartThread<TEnumComPortsThread>([self](QObject *Thread) {
        if (self)
            Guarded([&] { self->ComPortsEnumerated(Thread); });
    });
}

void TFormMain::FormDestroy() {
    try {
        CollectProgramSettings();
        SaveProgramSettings();
    } catch (const std::exception &e) {
        WriteLog(DescribeException(e));
    }
    // An exchange still running would write into the sections freed below.
    if (qobject_cast<TDeviceExchangeThread *>(FRunning.data()))
        FRunning->wait();
    // The controls go first: the grid refers to the sections.
    delete takeCentralWidget();
    DeviceConfig.clear();
    Settings.reset();
    FoundDevices.reset();
    CloseLog();
}

// LoadProgramSettings, ApplyProgramSettings, CollectProgramSettings and
// SaveProgramSettings are in VeltronMainSettings.cpp.

void TFormMain::closeEvent(QCloseEvent *event) {
    // While a worker runs the sections are its own; the wait window ends first.
    bool canClose = !ExchangeRunning();
    if (canClose && PageControl1->currentWidget() == TabSheetDeviceConfig) {
        canClose = false;
        Guarded([&] { canClose = CanLeaveDevice(); });
    }
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TFormMain::ShowPage(QWidget *Page) {
    PageControl1->setCurrentWidget(Page);
}

TProtocol TFormMain::Protocol() const {
    switch (PageControlProtocolSelect->currentIndex()) {
    case 0:
        return TProtocol::RTU;
    case 1:
        return TProtocol::TCP;
    }
    return TProtocol::Unknown;
}

void TFormMain::ComPortsEnumerated(QObject *Thread) {
    QStringList names;
    static_cast<TEnumComPortsThread *>(Thread)->AssignPortNames(names);
    names += FOptions.ExtraPorts;
    ComboBoxComPort->clear();
    ComboBoxComPort->addItems(names);
    DeviceName = Settings->TryString(QStringLiteral("AutoSave\\ComPort"), QString());
    ComboBoxComPort->setCurrentIndex(ComboBoxComPort->findText(DeviceName, Qt::MatchExactly));
    ComPortName = ComboBoxComPort->currentIndex() < 0 ? QString() : ComPortFileName(DeviceName);
}

void TFormMain::ComboBoxComPortClick() {
    DeviceName = ComboBoxComPort->currentText();
    ComPortName = ComPortFileName(DeviceName);
}

bool TFormMain::CheckComPortSelected() {
    if (!ComPortName.isEmpty())
        return true;
    MessageDlg(QStringLiteral("Выберите номер порта"), TMsgDlgType::mtWarning,
               TMsgDlgButtons::mbOK);
    ComboBoxComPort->setFocus();
    return false;
}

bool TFormMain::CheckConnectionParams() {
    switch (Protocol()) {
    case TProtocol::RTU:
        if (!CheckComPortSelected() || !CheckNumber(EditRTUTimeout, Label3, 0, 2147483647))
            return false;
        DefaultTimeout = EditRTUTimeout->text().toInt();
        return true;
    case TProtocol::TCP:
        return CheckNotEmpty(EditTCPAddress, Label4) &&
               CheckNumber(EditTCPPort, Label5, 1, 65535) &&
               CheckNumber(EditTCPTimeout, Label6, 0, 2147483647);
    case TProtocol::Unknown:
        break;
    }
    return false;
}

std::unique_ptr<TModbusInterface> TFormMain::CreateModbus() {
    switch (Protocol()) {
    case TProtocol::RTU:
        return std::make_unique<TModbusRTU>(ComPortName);
    case TProtocol::TCP:
        return std::make_unique<TModbusTCP>(EditTCPAddress->text(), EditTCPPort->text().toInt(),
                                            EditTCPTimeout->text().toInt());
    case TProtocol::Unknown:
        break;
    }
    throw Exception(QStringLiteral("Внутренняя ошибка программы, не могу определить протокол для "
                                   "подключения к устройству"));
}

QString TFormMain::ConnectionName() const {
    return ::ConnectionName(Protocol(), ComPortName, EditTCPAddress->text(), EditTCPPort->text());
}

void TFormMain::ButtonFactorySettingsClick() {
    if (!CheckConnectionParams())
        return;
    // The connection dialog's initial values are the factory settings.
    DeviceSettings = TDlgConnectionSettings(this).GetSettings();
    FState.ReturnToScanResult = false;
    ReadDeviceConfig();
}

void TFormMain::ButtonSettingsFromFileClick() {
    ConnectWithDialog(true);
}

void TFormMain::ButtonSettingsManualClick() {
    ConnectWithDialog(false);
}

void TFormMain::ConnectWithDialog(bool FromFile) {
    if (!CheckConnectionParams() || (FromFile && !ReadSettingsFile()))
        return;
    TDlgConnectionSettings dialog(this);
    dialog.SetComSettingsVisible(Protocol() == TProtocol::RTU);
    if (FromFile)
        dialog.SetSettingsFromConfig(DeviceConfig.at(2).get()); // the Modbus connection section
    if (dialog.exec() != QDialog::Accepted)
        return;
    DeviceSettings = dialog.GetSettings();
    FState.ReturnToScanResult = false;
    ReadDeviceConfig();
}

void TFormMain::ButtonScanClick() {
    if (!CheckConnectionParams())
        return;
    TDlgScanModubs dialog(this);
    dialog.SetComSettingsVisible(Protocol() == TProtocol::RTU);
    if (dialog.exec() != QDialog::Accepted)
        return;
    FRunning = StartThread<TSegmentScanThread>(
        CreateModbus(), dialog.GetStartSettings(), dialog.GetEndSettings(), DefaultTimeout,
        Terminated(&TFormMain::ScanTerminated), FWaitForScan->Handle());
    FWaitForScan->Start();
}

void TFormMain::ScanTerminated(QObject *Thread) {
    FWaitForScan->Stop();
    auto *scan = qobject_cast<TSegmentScanThread *>(Thread);
    if (!scan)
        return;
    // The finished scan is the page's data until the next one ends.
    FoundDevices.reset(scan);
    if (scan->Found.isEmpty() && scan->Errors.isEmpty())
        return;
    ShowPage(TabSheetFoundDevices);
    TabSheetFoundDevices->ShowScan(*scan, ConnectionName());
}

void TFormMain::ButtonConfigSelectedClick() {
    const int index = TabSheetFoundDevices->SelectedDevice();
    if (!FoundDevices || index < 0)
        return; // a scan with errors only lists no device to open
    FState.ReturnToScanResult = true;
    DeviceSettings = FoundDevices->Found[index].Settings;
    ReadDeviceConfig();
}

void TFormMain::ButtonShowLogClick() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(FOptions.LogFile));
}

void TFormMain::CheckBoxVerboseLogClick() {
    SetVerboseLog(CheckBoxVerboseLog->isChecked());
}
