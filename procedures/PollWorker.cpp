#include "procedures/PollWorker.h"

#include "procedures/WorkerThread.h"

#include <QThread>

#include <utility>

TPollWorker::TPollWorker(QObject *Parent)
    : QObject(Parent)
    , FThread(QThread::create([this] { Run(); })) {
    FThread->start();
}

TPollWorker::~TPollWorker() {
    {
        const std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWake.notify_one();
    FThread->wait();
}

bool TPollWorker::Start(const TPollRequest &Request, TMakeModbus MakeModbus) {
    if (FBusy)
        return false;
    {
        const std::lock_guard lock(FLock);
        FRequest = Request;
        FMakeModbus = std::move(MakeModbus);
    }
    FBusy = true;
    FWake.notify_one();
    return true;
}

void TPollWorker::ReleasePort() {
    std::unique_lock lock(FLock);
    const bool reading = FReading || FRequest.has_value();
    if (!FOpen && !reading)
        return;
    FReleaseWanted = true;
    FWake.notify_one();
    // A read started or on the wire closes the port once it is over.
    if (!reading)
        FReleased.wait(lock, [this] { return !FReleaseWanted; });
}

void TPollWorker::Run() {
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FQuit || FReleaseWanted || FRequest.has_value(); });
        if (FQuit)
            break;
        std::optional<TPollResult> result;
        if (FRequest) {
            const TPollRequest request = *std::exchange(FRequest, std::nullopt);
            const TMakeModbus makeModbus = std::exchange(FMakeModbus, nullptr);
            FReading = true;
            lock.unlock();
            result = Read(request, makeModbus);
            lock.lock();
            FReading = false;
        }
        // Also one asked for during the read: the port is free before the
        // read's end is told.
        if (FReleaseWanted)
            Release();
        if (!result)
            continue;
        // Comes on this object's thread; dropped when the object goes first.
        QMetaObject::invokeMethod(
            this,
            [this, result = *result] {
                FBusy = false;
                emit Finished(result);
            },
            Qt::QueuedConnection);
    }
    ClosePort();
}

TPollResult TPollWorker::Read(const TPollRequest &Request, const TMakeModbus &MakeModbus) {
    TPollResult result;
    // The poll's failures are its own, never the error of an exchange.
    const TModbusErrorScope errors(/*Quiet=*/true);
    result.FailureText = CatchAtEdge([&] {
        if (!FModbus) {
            FModbus = MakeModbus();
            if (!FModbus->DoOpenPort()) {
                FModbus.reset();
                return;
            }
            FOpen = true;
        }
        // Cheap when nothing changed; the device's line settings may have.
        if (FModbus->DoSetupPort(Request.Device, Request.Timeout))
            result.Success = FModbus->ReadRegisters(Request.Device.Address, Request.First - 1,
                                                    Request.Count, result.Registers);
    });
    result.ModbusError = ThreadModbusError();
    if (!result.FailureText.isEmpty())
        result.Success = false;
    if (!result.Success || !Request.KeepOpen)
        ClosePort();
    return result;
}

void TPollWorker::Release() {
    ClosePort();
    FReleaseWanted = false;
    FReleased.notify_all();
}

void TPollWorker::ClosePort() {
    if (!FModbus)
        return;
    CatchAtEdge([this] { FModbus->DoClosePort(); });
    FModbus.reset();
    FOpen = false;
}
