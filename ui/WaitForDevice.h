#pragma once

// The window that keeps the user waiting while an exchange thread works.

#include <QDialog>

class QLabel;

// Created once, over the main window, and reused. Start it right after the
// exchange thread has been started and Stop it first thing in the thread's
// termination handler. Start does not block: the window is application
// modal, so the user can touch nothing else until Stop, and cannot close it.
//
// Stop always wins: after a Stop the window is hidden and nothing shows it
// again until the next Start, whatever order Start, Stop and the window's own
// events come in. A Start while the window is on screen only changes its
// text.
class TFormWaitForDevice : public QDialog {
    Q_OBJECT
public:
    explicit TFormWaitForDevice(QWidget *parent = nullptr);

    // Shows Msg followed by "..."; no text means "Чтение данных с устройства".
    void Start(const QString &Msg = QString());
    void Stop();
    // Between a Start and its Stop.
    bool Running() const { return FRunning; }

protected:
    // The user cannot close the window (FormCloseQuery); only Stop does.
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QLabel *LabelInfo;
    bool FRunning = false;
};
