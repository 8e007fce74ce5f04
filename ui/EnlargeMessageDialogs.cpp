/*
 * Watches the events of the whole application and restyles message and input boxes as they appear,
 * so the code that opens a box need not take part. The event filter picks out the boxes: a show or
 * an activation leads to the full restyling, a resize to centring alone. Restyling measures the
 * box's present font against the configured one, scales the layout's blank space by the result,
 * sets the font, marks the box and centres it. By that mark later resize events recognise a box
 * already handled.
 */
#include "ui/EnlargeMessageDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Marks a box this object has restyled, so that its later resizes (Qt sizes a
// message box as it is shown) keep it centred.
const char *const EnlargedProperty = "enlargedMessageDlg";

QWidget *MainForm() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
            return widget;
    return nullptr;
}

int Scaled(int Value, double Ratio) {
    return int(std::lround(Value * Ratio));
}

} // namespace

TEnlargeMsgDlg::TEnlargeMsgDlg(const TEnlargeSettings &Settings)
    : FSettings(Settings) {
    qApp->installEventFilter(this);
}

TEnlargeMsgDlg::~TEnlargeMsgDlg() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TEnlargeMsgDlg::eventFilter(QObject *Watched, QEvent *Event) {
    const QEvent::Type type = Event->type();
    // The filter sees the events of every object in the application, so the cheap test of the type
    // comes before the casts.
    if (type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::Resize)
        return false;
    auto *form = qobject_cast<QWidget *>(Watched);
    if (!form || !form->isWindow() || !IsMessageForm(form))
        return false;
    if (type == QEvent::Resize) {
        if (form->isVisible() && form->property(EnlargedProperty).toBool())
            CenterForm(form);
    } else {
        EnlargeForm(form);
    }
    // False lets the box handle the event as usual; true would swallow it.
    return false;
}

void TEnlargeMsgDlg::EnlargeMessageDlg(QWidget *Form) {
    if (Form && IsMessageForm(Form))
        EnlargeForm(Form);
}

bool TEnlargeMsgDlg::IsMessageForm(const QWidget *Form) const {
    // A box without the property gives an invalid QVariant, whose toInt() is 0, so it counts as
    // untagged.
    return (qobject_cast<const QMessageBox *>(Form) || qobject_cast<const QInputDialog *>(Form)) &&
           Form->property("Tag").toInt() == 0;
}

void TEnlargeMsgDlg::EnlargeForm(QWidget *Form) {
    QFont font(FSettings.FontName);
    font.setPointSize(FSettings.FontSize);
    font.setBold(FSettings.FontBold);

    // Both fonts must be measured before setFont() below, which would make them equal. With a
    // height going from 16 to 24 and a width from 14 to 20, 24 * 14 = 336 exceeds 20 * 16 = 320,
    // so the ratio is 24 / 16 = 1.5 and a margin of 10 becomes 15.
    const QFontMetrics before(Form->font());
    const QFontMetrics after(font);
    const qint64 h1 = before.height(), w1 = before.horizontalAdvance(QStringLiteral("01"));
    const qint64 h2 = after.height(), w2 = after.horizontalAdvance(QStringLiteral("01"));
    // The box grows by the larger of the two ratios; a tie takes the width.
    const double ratio = h2 * w1 > w2 * h1 ? double(h2) / double(h1) : double(w2) / double(w1);

    // The layout sizes the texts and buttons from the font; the blank space
    // around and between them is what the ratio has to scale.
    if (QLayout *layout = Form->layout(); layout && ratio != 1.0) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(Scaled(m.left(), ratio), Scaled(m.top(), ratio),
                                   Scaled(m.right(), ratio), Scaled(m.bottom(), ratio));
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            grid->setHorizontalSpacing(Scaled(grid->horizontalSpacing(), ratio));
            grid->setVerticalSpacing(Scaled(grid->verticalSpacing(), ratio));
        } else if (layout->spacing() >= 0) {
            layout->setSpacing(Scaled(layout->spacing(), ratio));
        }
    }
    Form->setFont(font);
    Form->setProperty(EnlargedProperty, true);
    CenterForm(Form);
}

void TEnlargeMsgDlg::CenterForm(QWidget *Form) const {
    QRect area;
    if (QWidget *main = FSettings.CenterOnMainForm ? MainForm() : nullptr)
        area = main->frameGeometry();
    else if (QScreen *screen = Form->screen())
        area = screen->geometry();
    else
        return;
    const QSize size = Form->frameGeometry().size();
    // A box 600 wide over an area of 400 starting at 0 would open at -100; the bound moves it to
    // 0.
    Form->move(std::max(0, area.left() + (area.width() - size.width()) / 2),
               std::max(0, area.top() + (area.height() - size.height()) / 2));
}
