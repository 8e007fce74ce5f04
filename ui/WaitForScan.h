#pragma once

// The window that shows the progress of a segment scan and lets the user stop
// it.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class TScanProgressReceiver;
enum class TScanMessage;
enum class TScanAnswer;

// Created once, over the main window, and reused. Hand Handle() to the scan
// thread as its progress receiver, Start the window right after the thread
// and Stop it first thing in the scan's termination handler. Start does not
// block: the window is application modal until Stop.
//
// "Прервать" and the window's close button only ask the scan to stop: the
// answer to the scan's next progress message tells it so, and the window
// stays until the scan has ended and Stop is called.
class TFormWaitForScan : public QDialog {
    Q_OBJECT
public:
    explicit TFormWaitForScan(QWidget *parent = nullptr);

    // Clears the stop request and the count of a previous scan, then shows the
    // window.
    void Start();
    void Stop();

    // The receiver to give TSegmentScanThread; it lives as long as the window.
    TScanProgressReceiver *Handle() const;
    // A progress message of the scan: the total, the probes done, the devices
    // found, or whether to go on though the line cannot be used (No stops).
    // Answers Stop once the user has asked to stop.
    TScanAnswer ScanMessage(TScanMessage Message, int Value);
    // The user asked to stop.
    bool Terminated() const { return FTerminated; }

protected:
    void showEvent(QShowEvent *event) override;
    // The close button asks the scan to stop; the window stays (FormCloseQuery).
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void ButtonCancelClick();
    void SetFoundCount(int Value);

    QLabel *LabelCurrentState;
    QProgressBar *ProgressBar1;
    QLabel *LabelFoundCount;
    QPushButton *ButtonCancel;
    TScanProgressReceiver *FHandle;
    bool FTerminated = false;
    bool FRunning = false;
    int FFound = 0;
};
