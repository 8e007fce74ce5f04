#pragma once

// One line, a serial port or a gateway connection, and the one queue of jobs
// that use it. Jobs run one at a time in the order they were asked for, so a
// poll, a write and a link check asked for at once never meet on the wire,
// and a poll waits behind a write no longer than that write takes.
//
// A job is one of two kinds:
// - a read (a poll of the live readings): it runs on the line's worker
//   thread, on the port the line keeps open while reads keep coming;
// - a turn (an exchange or a link check, each with a worker of its own): the
//   line closes its port, hands the wire over, and starts its next job once
//   the turn's owner gives it back.
// The port kept open is closed when a turn begins, when the owner lets go of
// the line (Release: the device page left, another connection chosen) and
// after a failed read: the next read starts on a fresh port or connection.

#include "procedures/PollWorker.h"

#include <QObject>

#include <deque>
#include <functional>

class TLine : public QObject {
    Q_OBJECT
public:
    using TMakeModbus = TPollWorker::TMakeModbus;
    using TReadDone = std::function<void(const TPollResult &Result)>;
    // Gives the wire back; call it once, on the line's own thread.
    using TGiveBack = std::function<void()>;
    // Starts the turn's work, which calls GiveBack when it is over.
    using TTurn = std::function<void(TGiveBack GiveBack)>;

    explicit TLine(QObject *Parent = nullptr);
    // Waits for a read on the wire; jobs still queued are dropped.
    ~TLine() override;

    // Whether the port stays open after a good read, for the next one.
    // Turning it off closes the port kept open.
    void SetKeepOpen(bool On);
    bool KeepOpen() const { return FKeepOpen; }
    // Closes the port kept open; a read on the wire closes it when over.
    void Release();
    bool PortOpen() const { return FWorker.PortOpen(); }

    // Queues a read; MakeModbus builds the transport when the port is not
    // open yet. Done gets the result on the line's thread.
    void Read(const TPollRequest &Request, TMakeModbus MakeModbus, TReadDone Done);
    // Queues a turn.
    void Take(TTurn Turn);
    // Waits (handling events) for the line's turn, runs Work, gives the wire
    // back: for work that runs in a modal window, like the link check.
    void Hold(const std::function<void()> &Work);

    // A job runs or waits.
    bool Busy() const { return FRunning || !FQueue.empty(); }
    // A read is on the wire.
    bool Reading() const { return FRunning && FReadDone; }

private:
    struct TJob {
        // A read, or else a turn.
        TPollRequest Request;
        TMakeModbus MakeModbus;
        TReadDone ReadDone;
        TTurn Turn;
    };

    void Next();
    void ReadFinished(const TPollResult &Result);

    TPollWorker FWorker;
    std::deque<TJob> FQueue;
    // The job on the wire: a read's Done, or empty for a turn.
    TReadDone FReadDone;
    bool FRunning = false;
    bool FKeepOpen = false;
    // Counts the turns handed over; a give-back of an older one is ignored.
    quint64 FTurn = 0;
};
