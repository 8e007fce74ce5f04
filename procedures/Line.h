#pragma once

// One line, a serial port or a gateway connection, and the one queue of jobs
// that use it: exchanges, polls of the live readings, link checks. Jobs run
// one at a time in the order they were asked for, on the line's worker thread
// and the port it keeps, so a poll, a write and a link check asked for at
// once never meet on the wire, and a poll waits behind a write no longer than
// that write takes.
//
// The port stays open while jobs keep coming: after a job, when the next one
// already waits or keep-open is on (while the live readings are polled). It
// is closed after a job that failed (the next one starts on a fresh port or
// connection), when the owner lets go of the line (Release: the device page
// left, another connection chosen) and when the line goes.

#include "procedures/LineWorker.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

struct TPollRequest {
    TDeviceConnSettings Device;
    int Timeout = 0;
    // The register number of the first register (as the sections count).
    qint32 First = 0;
    qint32 Count = 0;
};

struct TPollResult {
    bool Success = false;
    TRegisters Registers;
    // The read's own Modbus error (none after a success).
    TModbusErrorRecord ModbusError;
    // "Class: message" of an error raised during the read; empty otherwise.
    QString FailureText;
};

class TLine : public QObject {
    Q_OBJECT
public:
    using TMakeModbus = TLineWorker::TMakeModbus;
    using TWork = TLineWorker::TWork;
    using TDone = std::function<void()>;
    using TReadDone = std::function<void(const TPollResult &Result)>;
    using TJobId = quint64;

    explicit TLine(QObject *Parent = nullptr);
    // Waits for the job on the wire; jobs still queued are dropped.
    ~TLine() override;

    // Whether the port stays open after a good job even when no other one
    // waits. Turning it off closes the port kept open.
    void SetKeepOpen(bool On);
    bool KeepOpen() const { return FKeepOpen; }
    // Closes the port kept open; a job on the wire closes it when over.
    void Release();
    bool PortOpen() const { return FWorker.PortOpen(); }

    // Queues a job: Work runs on the line's thread; MakeModbus builds the
    // transport when the port is not open yet; Done comes on the line's own
    // thread once Work is over.
    TJobId Run(TWork Work, TMakeModbus MakeModbus, TDone Done);
    // Queues a read of a block of registers (a poll). Its failures are its
    // own: they never become the error of an exchange and are not logged
    // here, since a poll that fails every second would bury the log.
    TJobId Read(const TPollRequest &Request, TMakeModbus MakeModbus, TReadDone Done);
    // Takes a job back: dropped while it waits, waited for while it is on
    // the wire. Its Done does not come.
    void Withdraw(TJobId Job);

    // A job runs or waits.
    bool Busy() const { return FRunning != 0 || !FQueue.empty(); }

private:
    struct TJob {
        TJobId Id = 0;
        TWork Work;
        TMakeModbus MakeModbus;
        TDone Done;
    };

    void Next();
    void Finished();
    // The port stays open after the job on the wire when the next one
    // already waits.
    void KeepOpenAfterJob() { FWorker.SetKeepOpen(FKeepOpen || !FQueue.empty()); }

    TLineWorker FWorker;
    std::deque<TJob> FQueue;
    // The job on the wire (0: none) and its Done.
    TJobId FRunning = 0;
    TDone FDone;
    TJobId FLastId = 0;
    bool FKeepOpen = false;
};
