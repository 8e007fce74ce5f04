#pragma once

// The thread behind a line: one thread that runs the line's jobs, one at a
// time, on the port it keeps. The thread outlives a job, and so may the
// port: while jobs follow each other the port stays open, and a poll costs
// the request on the wire and little around it. The port (an RTU serial port
// or the gateway's TCP socket) is made, used and closed on this thread alone,
// as a socket must be.

#include "modbus/ModBusInterface.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// The port as a job sees it: opened when the job first asks for it.
class TLinePort {
public:
    // Builds the transport when the port is to be opened.
    using TMakeModbus = std::function<std::unique_ptr<TModbusInterface>()>;

    // The port, open and set up for Device (opened now when it was not);
    // nullptr when it could not be opened or set up, and the Modbus error
    // says why. Raises what opening and setting up raise.
    TModbusInterface *Open(const TDeviceConnSettings &Device, int Timeout);
    bool IsOpen() const { return bool(FModbus); }

private:
    friend class TLineWorker;
    void Close() noexcept;

    std::unique_ptr<TModbusInterface> FModbus;
    TMakeModbus FMakeModbus;
};

class TLineWorker : public QObject {
    Q_OBJECT
public:
    using TMakeModbus = TLinePort::TMakeModbus;
    // A job's work on the port, on the worker's thread. It must raise
    // nothing; it returns whether the port is fit for the next job (false
    // after a failure: the next job starts on a fresh port or connection, as
    // after an adapter plugged in again or a gateway that dropped us).
    using TWork = std::function<bool(TLinePort &Port)>;

    explicit TLineWorker(QObject *Parent = nullptr);
    // Waits for the job on the wire, closes the port and ends the thread.
    ~TLineWorker() override;
    TLineWorker(const TLineWorker &) = delete;
    TLineWorker &operator=(const TLineWorker &) = delete;

    // Starts one job; false (nothing started) while one runs. MakeModbus is
    // used only when the port is not open yet.
    bool Start(TWork Work, TMakeModbus MakeModbus);
    // Whether the port stays open after a good job; looked at when the job
    // ends, so the owner may change it while the job runs.
    void SetKeepOpen(bool On) { FKeepOpen = On; }
    // A job was started and its Finished has not come yet.
    bool Busy() const { return FBusy; }
    // Returns once no job is on the wire (its Finished may still be on the way).
    void Wait();
    // Closes the port kept open. Returns when it is closed; with a job on
    // the wire it returns at once, and the port is closed before that job's
    // Finished.
    void ReleasePort();
    bool PortOpen() const { return FOpen; }

signals:
    // On the worker object's own thread, once per Start.
    void Finished();

private:
    void Run();
    // With FLock held: closes the port and tells ReleasePort.
    void Release();
    void ClosePort();

    std::unique_ptr<QThread> FThread;
    bool FBusy = false; // the owner's side: from Start until Finished

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    TWork FWork;
    TMakeModbus FMakeModbus;
    std::atomic<bool> FKeepOpen{false};
    bool FWorking = false;
    bool FReleaseWanted = false;
    bool FQuit = false;
    // The port; the worker thread's alone.
    TLinePort FPort;
    std::atomic<bool> FOpen{false};
};
