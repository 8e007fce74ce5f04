#pragma once

// The device page: the status line, the settings grid and the actions on the
// open device. It shows what the device session says and hands the user's
// actions to it: the questions and texts, the flags and the exchanges are
// the session's; the page asks, shows and refreshes.

#include "app/session/DeviceSession.h"

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSplitter;
class TSettingsGrid;
class TTrendChart;

class TDevicePage : public QWidget {
    Q_OBJECT
public:
    TDevicePage(TDeviceSession &Session, QWidget *parent = nullptr);

    // Shows an exchange's outcome: the error, the report, the question that
    // reads the device again; after a read the page itself.
    void ShowOutcome(const TExchangeOutcome &Outcome);
    // Whether the user may leave the device page (or close the program): an
    // open editor's text is taken first, then the session's question asked.
    bool CanLeaveDevice();
    // Asks for a settings file and reads its values into the session; false
    // (after telling why) when none was read.
    bool ReadSettingsFile();

    // Live readings: polled while the page is the one shown, the window is
    // not minimised for longer than a minute and no wait window is up.
    void SetShown(bool Shown);
    void SetWindowMinimized(bool Minimized);
    void SetLiveInterval(int Ms);
    int LiveInterval() const;

    QLabel *LabelConfigStatus;
    QDoubleSpinBox *SpinLiveInterval;
    QLabel *LabelLiveStatus;
    QSplitter *SplitterDeviceConfig;
    TSettingsGrid *SettingsGrid;
    TTrendChart *TrendChart;
    QPushButton *ButtonSaveToDevice;
    QPushButton *ButtonWriteToDeviceEEPRom;

signals:
    // A read succeeded: the page has the device's settings to show.
    void DeviceOpened();
    // "Назад к выбору устройств" and the user may leave.
    void BackToDeviceSelect(bool ToScanResult);

private:
    // Asks the session's question for Action, if any, then starts it.
    void Run(TDeviceAction Action);
    void ButtonWriteToDeviceEEPRomClick();
    void ButtonBackToDeviceSelectClick();
    void ButtonSaveToFileClick();
    void ButtonReadFromFileClick();
    void ButtonCompareWithFileClick();
    void ButtonLinkCheckClick();
    // Whether the file's Modbus settings go to the device too (asked when
    // they differ from the device's).
    bool TakeModbusFromFile();
    void ButtonReportClick();
    void StateChanged();
    void UpdatePolling();
    void LivePolled(const TLivePoll &Poll);
    // The chart's band and unit from the device's settings, the samples
    // again, the grey state cleared: after a read or a write.
    void LiveTaken();

    TDeviceSession &FSession;
    bool FShown = false;
    bool FMinimized = false;
};
