/*
 * Shows the progress of a running scan in a modal window and carries the user's wish to stop back
 * to it. Messages arrive through the receiver object, which forwards them to ScanMessage; that
 * updates a control or asks a question, and its return value is the reply. The cancel button, the
 * close button and a refused link question do no more than set FTerminated, which that reply
 * reports. FRunning, set by Start and cleared by Stop, decides whether the window may be closed.
 */
#include "ui/WaitForScan.h"
#include "ui/Widgets.h"

#include "app/scan/ScanSummary.h"
#include "procedures/SegmentScan.h"
#include "ui/AppSetup.h"
#include "ui/Dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString FoundPrefix = QStringLiteral("Найдено устройств: ");

// The scan calls this object, blocking, on the main thread; it hands each
// message to the window.
class TWaitForScanReceiver : public TScanProgressReceiver {
public:
    explicit TWaitForScanReceiver(TFormWaitForScan *Form)
        : TScanProgressReceiver(Form)
        , FForm(Form) {}
    TScanAnswer ScanMessage(TScanMessage Message, int Value) override {
        return FForm->ScanMessage(Message, Value);
    }

private:
    TFormWaitForScan *FForm;
};

} // namespace

TFormWaitForScan::TFormWaitForScan(QWidget *parent)
    : QDialog(parent)
    , FHandle(new TWaitForScanReceiver(this)) {
    setObjectName(QStringLiteral("TFormWaitForScan"));
    setWindowTitle(QStringLiteral("Пожалуйста подождите"));
    setWindowModality(Qt::ApplicationModal);
    setFont(FormFont());

    LabelCurrentState =
        Bold(Named(new QLabel(QStringLiteral("Сканирование сегмента сети Modbus"), this),
                   "LabelCurrentState"));
    LabelCurrentState->setAlignment(Qt::AlignCenter);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    LabelFoundCount = new QLabel(FoundPrefix + QStringLiteral("0"), this);
    LabelFoundCount->setObjectName(QStringLiteral("LabelFoundCount"));
    LabelFoundCount->setAlignment(Qt::AlignCenter);

    ButtonCancel = new QPushButton(QStringLiteral("Прервать"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press the button and
    // stop the scan by accident.
    ButtonCancel->setAutoDefault(false);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormWaitForScan::ButtonCancelClick);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ButtonCancel);
    buttonRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->addWidget(LabelCurrentState);
    layout->addWidget(ProgressBar1);
    layout->addWidget(LabelFoundCount);
    layout->addLayout(buttonRow);
    setFixedWidth(390);
    // Taken last, since the size hint counts only what the layout already holds.
    setFixedHeight(sizeHint().height());
}

TScanProgressReceiver *TFormWaitForScan::Handle() const {
    return FHandle;
}

void TFormWaitForScan::Start() {
    // Left set, a stop request from the previous scan would answer Stop to the first message of
    // this one.
    FTerminated = false;
    FRunning = true;
    SetFoundCount(0);
    if (!isVisible())
        show();
}

void TFormWaitForScan::Stop() {
    FRunning = false;
    if (isVisible())
        done(QDialog::Accepted);
}

TScanAnswer TFormWaitForScan::ScanMessage(TScanMessage Message, int Value) {
    switch (Message) {
    // The minimum stays 0: after a Maximum of 200, a Position of 50 fills a quarter of the bar.
    case TScanMessage::Maximum:
        ProgressBar1->setMaximum(Value);
        break;
    case TScanMessage::Position:
        ProgressBar1->setValue(Value);
        break;
    case TScanMessage::FoundCount:
        SetFoundCount(Value);
        break;
    case TScanMessage::LinkTrouble:
        // The scan waits for the answer; the error that stands is its own.
        if (!FTerminated &&
            MessageDlg(ScanLinkQuestion(TScanLinkTrouble(Value), GetModbusErrorText()),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
            FTerminated = true;
        break;
    }
    // Reached by every message: if the user cancels between positions 12 and 13, 13 still moves
    // the bar and is then answered with Stop.
    return FTerminated ? TScanAnswer::Stop : TScanAnswer::Continue;
}

void TFormWaitForScan::SetFoundCount(int Value) {
    FFound = Value;
    LabelFoundCount->setText(FoundPrefix + QString::number(Value));
}

void TFormWaitForScan::showEvent(QShowEvent *event) {
    ProgressBar1->setValue(0);
    QDialog::showEvent(event);
}

void TFormWaitForScan::ButtonCancelClick() {
    FTerminated = true;
}

void TFormWaitForScan::closeEvent(QCloseEvent *event) {
    if (!FRunning) {
        QDialog::closeEvent(event);
        return;
    }
    FTerminated = true;
    event->ignore();
}

// Escape ends up here. During a scan it is swallowed without setting FTerminated, so unlike the
// close button it does not ask the scan to stop.
void TFormWaitForScan::reject() {
    if (!FRunning)
        QDialog::reject();
}
