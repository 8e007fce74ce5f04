/*
 * Runs a series of readings against one device and reports response times, failures and a
 * suggested timeout. The first showing of the dialog starts the check; a TLinkCheckThread does the
 * work, either as a thread of its own or handed to an existing TLine. Its Progress signal redraws
 * the figures, and Ended, reached through the end handler or the line's callback, redraws them
 * with the advice. Closing during a check asks it to stop, and the window goes once Ended has run.
 * Show turns a tally into the texts for all these moments.
 */
#include "ui/LinkCheckDialog.h"

#include "ui/AppSetup.h"
#include "ui/Widgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Number(double Value) {
    return QLocale().toString(Value, 'f', 1);
}

QString Ms(double Value) {
    return Number(Value) + QStringLiteral(" мс");
}

QLabel *Value(QWidget *Parent, const char *Name) {
    auto *label = Named(new QLabel(Parent), Name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TDlgLinkCheck::TDlgLinkCheck(const TConnectionChoice &Connection, int Count, TLine *Line,
                             QWidget *parent)
    : QDialog(parent)
    , FConnection(Connection)
    , FCount(Count)
    , FLine(Line) {
    setObjectName(QStringLiteral("TDlgLinkCheck"));
    setWindowTitle(QStringLiteral("Проверка связи"));
    setFont(FormFont());

    QString caption = QStringLiteral("%1, адрес устройства %2")
                          .arg(ConnectionName(Connection))
                          .arg(Connection.Device.Address);
    if (Connection.Protocol == TProtocol::RTU)
        caption += QStringLiteral(", %1 бод, %2, стоп битов %3")
                       .arg(Connection.Device.Speed)
                       .arg(ParityNames().value(Connection.Device.Parity))
                       .arg(Connection.Device.StopBits);
    auto *title = Bold(Named(new QLabel(caption, this), "LabelCheckConnection"));
    title->setWordWrap(true);
    auto *explain = new QLabel(QStringLiteral("Текущие показания читаются %1 раз подряд; время "
                                              "каждого ответа и сбои считаются.")
                                   .arg(Count),
                               this);
    explain->setWordWrap(true);

    ProgressBarCheck = Named(new QProgressBar(this), "ProgressBarCheck");
    ProgressBarCheck->setRange(0, Count);
    ProgressBarCheck->setFormat(QStringLiteral("%v из %m"));

    auto *figures = new QFormLayout;
    figures->setLabelAlignment(Qt::AlignRight);
    LabelRequests = Value(this, "LabelRequests");
    LabelRoundTrip = Value(this, "LabelRoundTrip");
    LabelWireTime = Value(this, "LabelWireTime");
    LabelFailures = Value(this, "LabelFailures");
    LabelFailures->setWordWrap(true);
    LabelRoundTrip->setWordWrap(true);
    LabelSuggested = Bold(Value(this, "LabelSuggested"));
    figures->addRow(QStringLiteral("Запросов, ответов:"), LabelRequests);
    figures->addRow(QStringLiteral("Время ответа:"), LabelRoundTrip);
    // LabelWireTime exists for the other protocols too, since Show writes to it without asking.
    // Left out of the form it has to be hidden, or it would lie loose in a corner of the dialog.
    if (Connection.Protocol == TProtocol::RTU)
        figures->addRow(QStringLiteral("Передача по линии:"), LabelWireTime);
    else
        LabelWireTime->hide();
    figures->addRow(QStringLiteral("Сбои:"), LabelFailures);
    figures->addRow(QStringLiteral("Рекомендуемый таймаут:"), LabelSuggested);

    LabelAdvice = Named(new QLabel(this), "LabelAdvice");
    LabelAdvice->setWordWrap(true);
    LabelAdvice->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    LabelAdvice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelAdvice->setMinimumHeight(fontMetrics().lineSpacing() * 6);

    const auto button = [this](const QString &Text, const char *Name) {
        auto *created = Named(new QPushButton(Text, this), Name);
        // A push button in a dialog is auto-default unless told otherwise, so Enter could press it
        // and stop or repeat a check by accident.
        created->setAutoDefault(false);
        return created;
    };
    ButtonStopCheck = button(QStringLiteral("Остановить"), "ButtonStopCheck");
    ButtonRepeatCheck = button(QStringLiteral("Проверить ещё раз"), "ButtonRepeatCheck");
    ButtonCloseCheck = button(QStringLiteral("Закрыть"), "ButtonCloseCheck");
    connect(ButtonStopCheck, &QPushButton::clicked, this, [this] {
        if (FThread)
            FThread->Stop();
    });
    connect(ButtonRepeatCheck, &QPushButton::clicked, this, [this] { Start(); });
    connect(ButtonCloseCheck, &QPushButton::clicked, this, &TDlgLinkCheck::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonStopCheck);
    buttons->addStretch(1);
    buttons->addWidget(ButtonRepeatCheck);
    buttons->addWidget(ButtonCloseCheck);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->addWidget(title);
    layout->addWidget(explain);
    layout->addWidget(ProgressBarCheck);
    layout->addLayout(figures);
    layout->addWidget(LabelAdvice, 1);
    layout->addLayout(buttons);
    setMinimumWidth(600);
    Show(TLinkTally{}, false);
}

TDlgLinkCheck::~TDlgLinkCheck() {
    // A check on the line outlives the window: it ends before its next read.
    if (FThread)
        FThread->Stop();
}

TLinkTally TDlgLinkCheck::Tally() const {
    return FThread ? FThread->Tally() : TLinkTally{};
}

QString TDlgLinkCheck::FailureText() const {
    return FThread ? FThread->FailureText() : QString();
}

void TDlgLinkCheck::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A dialog hidden and shown again gets another show event; the flag keeps that from starting a
    // new series.
    if (!FStarted) {
        FStarted = true;
        Start();
    }
}

// Makes a new thread object for the first check and for each repeat. With a line, the object is
// not started here: the line receives a share of it and a callback for the end, so no end handler
// is passed in. Without a line, it runs as its own thread and reports its end through the handler.
void TDlgLinkCheck::Start() {
    if (Running())
        return;
    FEnded = false;
    // The previous check ended: its handler has run, so it may go here.
    if (FLine)
        FThread = std::make_shared<TLinkCheckThread>(FConnection, FCount, nullptr);
    else
        FThread.reset(new TLinkCheckThread(FConnection, FCount, [this](QObject *) { Ended(); }));
    // The connection goes away with the thread object it was made on, so a repeat has to connect
    // again.
    connect(FThread.get(), &TLinkCheckThread::Progress, this,
            [this] { Show(FThread->Tally(), false); });
    ProgressBarCheck->setValue(0);
    ButtonStopCheck->setEnabled(true);
    ButtonRepeatCheck->setEnabled(false);
    Show(TLinkTally{}, false);
    if (FLine)
        RunLinkCheckOnLine(*FLine, FThread, [self = QPointer<TDlgLinkCheck>(this)] {
            // The line shares ownership of the check and may finish it after the dialog is gone;
            // the QPointer is then null and the callback does nothing.
            if (self)
                self->Ended();
        });
    else
        FThread->start();
}

void TDlgLinkCheck::Ended() {
    FEnded = true;
    ButtonStopCheck->setEnabled(false);
    ButtonRepeatCheck->setEnabled(true);
    Show(FThread->Tally(), true);
    // The closing that reject() put off happens here, through the base class, so the override is
    // not entered again.
    if (FCloseWhenEnded)
        QDialog::reject();
}

// Escape and the window's own close button come this way too, as QDialog routes both to reject().
void TDlgLinkCheck::reject() {
    if (!Running()) {
        QDialog::reject();
        return;
    }
    FCloseWhenEnded = true;
    FThread->Stop();
}

// Ended decides only what the advice label says; the figures above it are redrawn from the tally
// in both cases.
void TDlgLinkCheck::Show(const TLinkTally &Tally, bool Ended) {
    const TLinkFigures figures = LinkFigures(FConnection, Tally);
    ProgressBarCheck->setValue(Tally.Done);
    LabelRequests->setText(
        QStringLiteral("%1 из %2, ответов %3").arg(Tally.Done).arg(FCount).arg(Tally.Answers()));
    // The percent sign after 95 is followed by a space, so arg() does not take it for a place
    // marker.
    LabelRoundTrip->setText(figures.HaveAnswers
                                ? QStringLiteral("мин %1, медиана %2, 95% %3, макс %4 мс")
                                      .arg(Number(figures.MinMs), Number(figures.MedianMs),
                                           Number(figures.P95Ms), Number(figures.MaxMs))
                                : QStringLiteral("—"));
    LabelWireTime->setText(
        QStringLiteral("%1 (%2 байт)").arg(Ms(figures.WireMs)).arg(LiveReadingsWireBytes()));
    LabelFailures->setText(LinkFailuresText(Tally));
    const QString unit =
        TimeoutInMs(FConnection.Protocol) ? QStringLiteral(" мс") : QStringLiteral(" с");
    LabelSuggested->setText(figures.SuggestedTimeout > 0
                                ? QString::number(figures.SuggestedTimeout) + unit
                                : QStringLiteral("—"));
    // The waiting text stands until the first request is counted; from Done = 1 on the label is
    // empty until the check ends.
    if (!Ended) {
        LabelAdvice->setText(Tally.Done == 0 ? QStringLiteral("Проверка идёт…") : QString());
        return;
    }
    QStringList advice = LinkAdvice(FConnection, Tally, figures);
    // After a stop at 12 of 50 the note with these two numbers comes first, then the advice, then
    // the failure text if there is one, with a blank line between the paragraphs.
    if (Tally.Stopped)
        advice.prepend(QStringLiteral("Проверка остановлена после %1 запросов из %2.")
                           .arg(Tally.Done)
                           .arg(FCount));
    const QString failure = FailureText();
    if (!failure.isEmpty())
        advice << QStringLiteral("Проверка прервана: ") + failure;
    LabelAdvice->setText(advice.join(QStringLiteral("\n\n")));
}
