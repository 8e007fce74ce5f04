#pragma once

#include "app/session/DeviceSession.h"
#include "procedures/SegmentScan.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QStackedWidget;
class QTimer;
class TDevicePage;
class TFormWaitForDevice;
class TFormWaitForScan;
class TFoundDevicesPage;
class TParamSection;
class TStartPage;

// Where the window keeps its files, and serial ports to offer beside the
// machine's own (the simulator's pseudo-terminal in a demonstration).
struct TMainWindowOptions {
    QString LogFile;
    QString ProgramSettingsFile;
    QList<TPortEntry> ExtraPorts;
};

// The main window: the start page with the four ways to reach a device, the
// device page over the device session, and the page of devices found by a
// scan. It lays the pages out and wires them: what to ask, what an exchange
// did and what the status line says come from the session. Every exchange
// runs on a worker thread behind a modal wait window.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(const TMainWindowOptions &Options, QWidget *parent = nullptr);
    ~TFormMain() override;

    // An exchange or a scan is under way; its handler has not run yet.
    bool ExchangeRunning() const { return FSession.Running() || !FScanRunning.isNull(); }
    // The settings description could not be loaded; the program must end.
    bool StartFailed() const { return FStartFailed; }
    const TMainWindowState &State() const { return FSession.State(); }
    TDeviceSession &Session() { return FSession; }
    TFormWaitForDevice *FormWaitForDevice() const { return FWaitForDevice; }
    TFormWaitForScan *FormWaitForScan() const { return FWaitForScan; }
    // The window took its place and size from the program settings; main()
    // centres it otherwise.
    bool GeometryRestored() const { return FGeometryRestored; }
    // How long the window stays minimised before the live readings stop.
    void SetMinimizedPollingGrace(int Ms);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void LoadProgramSettings();
    void SaveProgramSettings();
    void RestoreGeometry();
    void ComPortsEnumerated(QObject *Thread);

    // The start page's connection, checked; false after a warning.
    bool TakeConnection();
    void ButtonFactorySettingsClick();
    void ConnectWithDialog(bool FromFile);
    void ButtonScanClick();
    void ScanTerminated(QObject *Thread);
    void Connect(const TDeviceConnSettings &Device, bool FromScan);
    void ExchangeFinished(const TExchangeOutcome &Outcome);
    void ShowPage(QWidget *Page);

    const TMainWindowOptions FOptions;
    TDeviceSession FSession;
    // The connection of the start page as last checked.
    TConnectionChoice FChoice;

    QStackedWidget *PageControl1 = nullptr;
    TStartPage *TabSheetStart = nullptr;
    TDevicePage *TabSheetDeviceConfig = nullptr;
    TFoundDevicesPage *TabSheetFoundDevices = nullptr;
    TFormWaitForDevice *FWaitForDevice = nullptr;
    TFormWaitForScan *FWaitForScan = nullptr;

    std::unique_ptr<TParamSection> Settings;
    // The last finished scan; the found page shows a copy of its devices.
    // It lives until the next one ends, as a thread is not deleted inside its
    // own termination handler.
    std::unique_ptr<TSegmentScanThread> FLastScan;
    QPointer<QThread> FScanRunning;
    bool FStartFailed = false;
    bool FGeometryRestored = false;
    // Runs while the window is minimised; when it fires, polling stops.
    QTimer *FMinimizedTimer = nullptr;
};
