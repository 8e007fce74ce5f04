/*
 * Runs one-at-a-time reads of the live section and turns their answers into Polled signals. A
 * timer tick or a direct call enters Poll, which hands a request to the line; the answer returns
 * through PollFinished, which either fills the section and the history or records the failure.
 * FPollAsked spans the two and holds back a second request in between. SectionsLoaded has to
 * follow a rebuild of the sections, because it sizes the history by which TakeSample and
 * PollFinished measure a sample.
 */
#include "app/session/LiveFeed.h"

#include "procedures/WorkerThread.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "share/OrlentaLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>

TLiveFeed::TLiveFeed(TVisit &Visit, QObject *Parent)
    : QObject(Parent)
    , FVisit(Visit) {
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
}

void TLiveFeed::SectionsLoaded() {
    // Cleared before the section is looked up, so settings without a live section keep no readings
    // of the previous ones.
    FReadings.clear();
    const TSettingsBlock *live = FVisit.LiveSection();
    if (!live)
        return;
    FReadings = LiveReadingsOf(*live);
    qint32 first = 0;
    qint32 count = 0;
    // Poll takes its request from the same call, so a complete answer has exactly the length the
    // history expects.
    live->RegistersToRead(first, count);
    FHistory = TLiveHistory(count);
}

void TLiveFeed::NewDevice() {
    FHistory.Clear();
    FLastGoodMs = 0;
    FFailure.clear();
}

void TLiveFeed::TakeSample() {
    const TSettingsBlock *live = FVisit.LiveSection();
    if (!live)
        return;
    TRegisters registers(FHistory.RegisterCount());
    qint32 offset = 0;
    // The loop relies on ToRegisters moving offset past what it wrote; a setting that would
    // overrun the buffer is left out.
    for (const auto &setting : live->Settings)
        if (offset + setting->RegistersCount() <= registers.size())
            setting->ToRegisters(registers, offset);
    FLastGoodMs = QDateTime::currentMSecsSinceEpoch();
    FHistory.Append(FLastGoodMs, registers);
    FFailure.clear();
}

void TLiveFeed::SetPolling(bool On) {
    if (On && !FTimer.isActive())
        FTimer.start();
    else if (!On)
        FTimer.stop();
    FVisit.Line().SetKeepOpen(On);
}

void TLiveFeed::SetPollInterval(int Ms) {
    // A zero interval would make the timer fire whenever the event loop is idle, hence at least 1
    // ms.
    FTimer.setInterval(std::max(1, Ms));
}

bool TLiveFeed::Poll() {
    const TSettingsBlock *live = FVisit.LiveSection();
    if (FVisit.Running() || FPollAsked || !live)
        return false;
    const TConnectionChoice &connection = FVisit.Connection();
    TPollRequest request;
    request.Device = connection.Device;
    request.Timeout = ExchangeTimeout(connection);
    live->RegistersToRead(request.First, request.Count);
    // Set before Read, so the flag is already up whenever the callback comes to clear it.
    FPollAsked = true;
    // The factory lambda holds its own copy of the connection, and the QPointer turns the callback
    // into a no-op once the feed is destroyed.
    FVisit.Line().Read(
        request, [connection] { return CreateModbus(connection); },
        [self = QPointer<TLiveFeed>(this)](const TPollResult &Result) {
            if (self)
                self->PollFinished(Result);
        });
    return true;
}

void TLiveFeed::PollFinished(const TPollResult &Result) {
    // Cleared first, so the early return cannot block later polls and a slot on Polled may ask for
    // the next one.
    FPollAsked = false;
    TSettingsBlock *live = FVisit.LiveSection();
    if (!live)
        return;
    TLivePoll outcome;
    outcome.TimeMs = QDateTime::currentMSecsSinceEpoch();
    if (Result.Success && Result.Registers.size() == FHistory.RegisterCount()) {
        outcome.Success = true;
        outcome.Registers = Result.Registers;
        // Read-only settings take Value and OrigValue alike: nothing counts
        // as changed.
        live->FromRegisters(Result.Registers);
        FHistory.Append(outcome.TimeMs, Result.Registers);
        FLastGoodMs = outcome.TimeMs;
        FFailure.clear();
    } else {
        outcome.Error = Result.ModbusError.Code;
        outcome.ErrorText = !Result.ModbusError.Text.isEmpty() ? Result.ModbusError.Text
                            : !Result.FailureText.isEmpty()
                                ? Result.FailureText
                                : QStringLiteral("Показания не прочитаны");
        // Only a change of text is reported: failures A, A, B give two reports, and A after a good
        // poll is reported again.
        if (outcome.ErrorText != FFailure) {
            FVisit.PollFailed(outcome.TimeMs, outcome.ErrorText);
            CatchAtEdge([&] {
                WriteLog(QStringLiteral("Показания устройства не прочитаны: ") + outcome.ErrorText);
            });
        }
        FFailure = outcome.ErrorText;
    }
    outcome.LastGoodMs = FLastGoodMs;
    emit Polled(outcome);
}

TLivePoll RunPoll(TLiveFeed &Feed) {
    TLivePoll outcome;
    QEventLoop loop;
    // Connected before Poll is called, so the outcome cannot be missed.
    const auto connection =
        QObject::connect(&Feed, &TLiveFeed::Polled, &loop, [&](const TLivePoll &Poll) {
            outcome = Poll;
            loop.quit();
        });
    if (Feed.Poll()) {
        loop.exec();
    } else {
        outcome.TimeMs = QDateTime::currentMSecsSinceEpoch();
        outcome.ErrorText = QStringLiteral("Показания не прочитаны: обмен с устройством уже идет");
    }
    QObject::disconnect(connection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}
