#pragma once

#include "modbus/ModBusInterface.h"
#include "procedures/ModBusProcedures.h"
#include "procedures/SegmentScan.h"
#include "settings/CommonData.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindowState.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TFormWaitForDevice;
class TFormWaitForScan;
class TFoundDevicesPage;
class TParamSection;
class TSettingsGrid;

// Where the window keeps its files, and serial ports to offer beside the
// machine's own (the simulator's pseudo-terminal in a demonstration).
struct TMainWindowOptions {
    QString LogFile;
    QString ProgramSettingsFile;
    QStringList ExtraPorts;
};

// The main window: the start page with the four ways to reach a device, the
// device settings page, and the page of devices found by a scan. Every
// exchange with a device runs on a worker thread behind a modal wait window;
// the thread hands its outcome to one of the *Terminated handlers on the main
// thread, and until then the window leaves the settings blocks alone.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(const TMainWindowOptions &Options, QWidget *parent = nullptr);
    ~TFormMain() override;

    // An exchange or a scan is under way; its handler has not run yet.
    bool ExchangeRunning() const { return !FRunning.isNull(); }
    // The settings description could not be loaded; the program must end.
    bool StartFailed() const { return FStartFailed; }
    const TMainWindowState &State() const { return FState; }
    TFormWaitForDevice *FormWaitForDevice() const { return FWaitForDevice; }
    TFormWaitForScan *FormWaitForScan() const { return FWaitForScan; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Building the pages (VeltronMain.cpp).
    void OnClick(QAbstractButton *Button, void (TFormMain::*Handler)());
    QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Caption,
                            void (TFormMain::*Handler)());
    void CreateControls();
    QWidget *CreateStartPage();
    QWidget *CreateDeviceConfigPage();
    void FormCreate();
    void FormDestroy();
    void LoadProgramSettings();
    void ApplyProgramSettings();
    void CollectProgramSettings();
    void SaveProgramSettings();

    // Start page (VeltronMain.cpp).
    void ButtonFactorySettingsClick();
    void ButtonScanClick();
    void ButtonSettingsFromFileClick();
    void ButtonSettingsManualClick();
    void ButtonShowLogClick();
    void CheckBoxVerboseLogClick();
    void ComboBoxComPortClick();
    void ComPortsEnumerated(QObject *Thread);
    bool CheckConnectionParams();
    bool CheckComPortSelected();
    TProtocol Protocol() const;
    std::unique_ptr<TModbusInterface> CreateModbus();
    QString ConnectionName() const;
    void ConnectWithDialog(bool FromFile);
    void ScanTerminated(QObject *Thread);
    void ButtonConfigSelectedClick();
    void ShowPage(QWidget *Page);

    // Device actions (VeltronMainDevice.cpp).
    void ReadDeviceConfig();
    void ButtonSaveToDeviceClick();
    void ButtonWriteToDeviceEEPRomClick();
    void ButtonReadFromDeviceAgainClick();
    void ButtonReadFromDeviceEEPromClick();
    void ButtonRebootDeviceClick();
    void ButtonFactoryDefaultsClick();
    void ButtonBackToDeviceSelectClick();
    void ReadConfigTerminated(QObject *Thread);
    void WriteConfigTerminated(QObject *Thread);
    void WriteEEPRomTerminated(QObject *Thread);
    void FactoryDefaultsTerminated(QObject *Thread);
    void RebootTerminated(QObject *Thread);
    void ReadAfterReboot();
    bool CheckThreadResult(QObject *Thread);
    static bool IsEEPromThread(QObject *Thread);
    void ShowModbusError();
    void ShowReadConfig();
    bool CanLeaveDevice();
    // Start a worker with the window's master, device and time-out and cover
    // the window while it runs; Handler gets the finished thread.
    template <class T>
    void StartConfigThread(bool EEProm, const QString &WaitText,
                           void (TFormMain::*Handler)(QObject *));
    void StartCommand(TDeviceCommand Command, const QString &WaitText,
                      void (TFormMain::*Handler)(QObject *));
    // The handler as the worker calls it: on the main thread, guarded, and
    // not at all once the window is gone.
    TNotifyEvent Terminated(void (TFormMain::*Handler)(QObject *));

    // File actions and the status line (VeltronMainFiles.cpp).
    void ButtonSaveToFileClick();
    void ButtonReadFromFileClick();
    void ButtonCompareWithFileClick();
    void ButtonAcceptFileClick();
    void ButtonCloseCompareClick();
    bool ReadSettingsFile();
    void StartCompare();
    void CloseCompare();
    bool ConfigHasChanges(bool AgainstFile) const;
    TConfigChanges Changes() const;
    void ConfigChanged();
    void ConfigWritten(bool EEProm);
    QString BuildStatusText() const;
    void UpdateStatus();
    void UpdateWriteButtons();

    const TMainWindowOptions FOptions;

    // Controls, named as the user's tools and the tests find them.
    QStackedWidget *PageControl1 = nullptr;
    QWidget *TabSheetStart = nullptr;
    QWidget *TabSheetDeviceConfig = nullptr;
    TFoundDevicesPage *TabSheetFoundDevices = nullptr;
    QTabWidget *PageControlProtocolSelect = nullptr;
    QComboBox *ComboBoxComPort = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *EditRTUTimeout = nullptr;
    QLineEdit *EditTCPAddress = nullptr;
    QLineEdit *EditTCPPort = nullptr;
    QLineEdit *EditTCPTimeout = nullptr;
    QCheckBox *CheckBoxVerboseLog = nullptr;
    QLabel *LabelConfigStatus = nullptr;
    TSettingsGrid *SettingsGrid = nullptr;
    QPushButton *ButtonSaveToDevice = nullptr;
    QPushButton *ButtonWriteToDeviceEEPRom = nullptr;
    TFormWaitForDevice *FWaitForDevice = nullptr;
    TFormWaitForScan *FWaitForScan = nullptr;

    // The window's fields.
    TDeviceConnSettings DeviceSettings;
    TDeviceConfig DeviceConfig;
    TMainWindowState FState;
    std::unique_ptr<TParamSection> Settings;
    std::unique_ptr<TSegmentScanThread> FoundDevices;
    QString DeviceName;
    QString ComPortName;
    int DefaultTimeout = 0;

    // The worker whose handler is still to come; null when none runs.
    QPointer<QThread> FRunning;
    bool FStartFailed = false;
};
