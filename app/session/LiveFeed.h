#pragma once

// The live readings of the open device as they come in: the section
// "currentData" read through the visit's line every interval while polling
// is on, the readings it holds, the history of its samples, when the last
// good one came and the failure that has repeated since. A poll changes
// nothing but the live readings: no flags, no status line, no file values.
//
// The feed belongs to a device session (TDeviceSession::Live) and asks it,
// through TVisit, for what a poll needs. A poll is a read job of the line:
// its worker reads registers only, and the feed puts them into the live
// section on its own thread, so the sections are never shared with a poll.
// No poll starts while the visit's exchange runs.

#include "app/connection/ConnectionChoice.h"
#include "app/session/LiveReadings.h"
#include "procedures/Line.h"

#include <QObject>
#include <QString>
#include <QTimer>

class TLiveFeed : public QObject {
    Q_OBJECT
public:
    // What the feed asks of the visit it polls for.
    class TVisit {
    public:
        virtual ~TVisit() = default;
        // The line the polls go to.
        virtual TLine &Line() = 0;
        // The device a poll reads and the time-out it waits.
        virtual const TConnectionChoice &Connection() const = 0;
        // An exchange was started and has not finished: no poll starts.
        virtual bool Running() const = 0;
        // The section a poll reads and fills, null when the settings have none.
        virtual TSettingsBlock *LiveSection() const = 0;
        // The first failure of a run of failed polls, for the visit's journal.
        virtual void PollFailed(qint64 TimeMs, const QString &Text) = 0;
    };

    explicit TLiveFeed(TVisit &Visit, QObject *Parent = nullptr);

    // The sections were built anew: the readings of the live section and an
    // empty history of its size, no readings without one.
    void SectionsLoaded();
    // A new device starts a new history: no samples, no good sample yet and
    // no failure to repeat.
    void NewDevice();
    // A read of every section brought the live readings too: the section's
    // values become a sample.
    void TakeSample();

    // While polling is on, the live section is read every interval (one
    // request) when no exchange or poll runs, and the line keeps its port
    // open between polls. Every poll ends in Polled; a good one also adds a
    // sample to the history. Polling goes on after a failed poll.
    void SetPolling(bool On);
    bool PollingOn() const { return FTimer.isActive(); }
    void SetPollInterval(int Ms);
    int PollInterval() const { return FTimer.interval(); }
    // A poll was asked for and its Polled has not come yet.
    bool PollRunning() const { return FPollAsked; }
    // Asks for one poll now; false (nothing asked) while an exchange or a
    // poll runs, or without the live section.
    bool Poll();

    const TLiveReadings &Readings() const { return FReadings; }
    const TLiveHistory &History() const { return FHistory; }
    // The time of the last good sample (milliseconds since the epoch), 0 when
    // none came since the device was opened.
    qint64 LastGoodSampleMs() const { return FLastGoodMs; }

signals:
    // A poll ended, well or not.
    void Polled(const TLivePoll &Poll);

private:
    void PollFinished(const TPollResult &Result);

    TVisit &FVisit;
    QTimer FTimer;
    bool FPollAsked = false;
    TLiveReadings FReadings;
    TLiveHistory FHistory;
    qint64 FLastGoodMs = 0;
    // The failure of the last poll, empty after a good one: a run of
    // failures is logged and journalled once, not every interval.
    QString FFailure;
};

// Polls once and waits for the outcome in a local event loop (pidcfg watch,
// tests); a feed that refuses the poll (an exchange or a poll runs) gives a
// failed outcome saying so.
TLivePoll RunPoll(TLiveFeed &Feed);
