#include "ui/WaitForDevice.h"
#include "ui/Widgets.h"

#include "ui/AppSetup.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

TFormWaitForDevice::TFormWaitForDevice(QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TFormWaitForDevice"));
    setWindowTitle(QStringLiteral("Пожалуйста, подождите"));
    setWindowModality(Qt::ApplicationModal);
    // No help button and no close button to press in vain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(FormFont());

    LabelInfo =
        Bold(Named(new QLabel(QStringLiteral("Чтение данных с устройства..."), this), "LabelInfo"));
    LabelInfo->setAlignment(Qt::AlignCenter);
    LabelInfo->setWordWrap(true);

    // The text sits in the middle of a window of fixed size, however many
    // lines it wraps into.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(LabelInfo);
    setFixedSize(320, 99);
}

void TFormWaitForDevice::Start(const QString &Msg) {
    LabelInfo->setText((Msg.isEmpty() ? QStringLiteral("Чтение данных с устройства") : Msg) +
                       QStringLiteral("..."));
    FRunning = true;
    if (!isVisible())
        show();
}

void TFormWaitForDevice::Stop() {
    FRunning = false;
    if (isVisible())
        done(QDialog::Accepted);
}

void TFormWaitForDevice::closeEvent(QCloseEvent *event) {
    if (FRunning)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TFormWaitForDevice::reject() {
    if (!FRunning)
        QDialog::reject();
}
