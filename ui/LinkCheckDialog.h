#pragma once

// "Проверка связи": reads the live readings of the open device again and
// again and shows the times, the failures and the advice as they come.

#include "app/linkcheck/LinkCheck.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// Starts the check when shown: as a job of the device's line when given one
// (polls wait meanwhile), else on a thread and port of its own.
// "Остановить" ends it before the next read, keeping the figures;
// "Проверить ещё раз" starts it afresh; closing the window while it runs
// stops it first and closes once it has ended.
class TDlgLinkCheck : public QDialog {
    Q_OBJECT
public:
    TDlgLinkCheck(const TConnectionChoice &Connection, int Count, TLine *Line = nullptr,
                  QWidget *parent = nullptr);
    ~TDlgLinkCheck() override;

    bool Running() const { return !FEnded; }
    // The last check's figures, as shown, and what ended it early (empty
    // when nothing did).
    TLinkTally Tally() const;
    QString FailureText() const;

    QProgressBar *ProgressBarCheck;
    QLabel *LabelRequests;
    QLabel *LabelRoundTrip;
    QLabel *LabelWireTime;
    QLabel *LabelFailures;
    QLabel *LabelSuggested;
    QLabel *LabelAdvice;
    QPushButton *ButtonStopCheck;
    QPushButton *ButtonRepeatCheck;
    QPushButton *ButtonCloseCheck;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void Start();
    void Show(const TLinkTally &Tally, bool Ended);
    void Ended();

    const TConnectionChoice FConnection;
    const int FCount;
    TLine *const FLine;
    std::shared_ptr<TLinkCheckThread> FThread;
    bool FEnded = true;
    bool FStarted = false;
    bool FCloseWhenEnded = false;
};
