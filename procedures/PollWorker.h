#pragma once

// The worker behind the live readings: one thread that reads a block of
// registers whenever asked. The thread outlives a read, and so may the port:
// while polls follow each other the port stays open, and a poll costs the
// request on the wire and little around it. An RTU port is ours alone while
// it is open, so whoever else needs the line asks for it back first
// (ReleasePort). A read's Modbus error stays with its result rather than
// become the process-wide last error, and is not logged here: a poll that
// fails every second would bury the log, so the owner logs a run of failures
// once.

#include "modbus/ModBusInterface.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

struct TPollRequest {
    TDeviceConnSettings Device;
    int Timeout = 0;
    // The register number of the first register (as the sections count).
    qint32 First = 0;
    qint32 Count = 0;
    // Whether the port stays open after a good read, for the next one. A
    // failed read always closes it: the next one starts on a fresh port or
    // connection (an adapter plugged in again, a gateway that dropped us).
    bool KeepOpen = false;
};

struct TPollResult {
    bool Success = false;
    TRegisters Registers;
    // The read's own Modbus error (none after a success).
    TModbusErrorRecord ModbusError;
    // "Class: message" of an error raised during the read; empty otherwise.
    QString FailureText;
};

class TPollWorker : public QObject {
    Q_OBJECT
public:
    // Builds the transport when the port is to be opened (on the worker's
    // thread, where a TCP socket must be made).
    using TMakeModbus = std::function<std::unique_ptr<TModbusInterface>()>;

    explicit TPollWorker(QObject *Parent = nullptr);
    // Waits for a read on the wire, closes the port and ends the thread.
    ~TPollWorker() override;
    TPollWorker(const TPollWorker &) = delete;
    TPollWorker &operator=(const TPollWorker &) = delete;

    // Starts one read; false (nothing started) while one runs. MakeModbus is
    // used only when the port is not open yet.
    bool Start(const TPollRequest &Request, TMakeModbus MakeModbus);
    // A read was started and its Finished has not come yet.
    bool Busy() const { return FBusy; }
    // Closes the port kept open. Returns when it is closed; with a read on
    // the wire it returns at once, and the port is closed before that read's
    // Finished.
    void ReleasePort();
    bool PortOpen() const { return FOpen; }

signals:
    // On the worker object's own thread, once per Start.
    void Finished(const TPollResult &Result);

private:
    void Run();
    TPollResult Read(const TPollRequest &Request, const TMakeModbus &MakeModbus);
    // With FLock held: closes the port and tells ReleasePort.
    void Release();
    void ClosePort();

    std::unique_ptr<QThread> FThread;
    bool FBusy = false; // the session's side: from Start until Finished

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FReleased;
    std::optional<TPollRequest> FRequest;
    TMakeModbus FMakeModbus;
    bool FReading = false;
    bool FReleaseWanted = false;
    bool FQuit = false;
    // The open port; the worker thread's alone.
    std::unique_ptr<TModbusInterface> FModbus;
    std::atomic<bool> FOpen{false};
};
