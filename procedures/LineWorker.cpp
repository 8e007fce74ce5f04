/*
 * Passes jobs from the owner's thread to one long-lived thread and reports their end back. Start
 * fills the FWork slot and wakes Run, which empties it, works without the lock, then closes or
 * keeps the port and posts Finished. FLock guards the slot and the flags around it, while FBusy
 * belongs to the owner's thread.
 */
#include "procedures/LineWorker.h"

#include "procedures/WorkerThread.h"

#include <QThread>

#include <utility>

TModbusInterface *TLinePort::Open(const TDeviceConnSettings &Device, int Timeout) {
    if (!FModbus) {
        std::unique_ptr<TModbusInterface> modbus = FMakeModbus();
        if (!modbus->DoOpenPort())
            return nullptr;
        // Stored only once open, so after a failed opening the next call builds a new transport. A
        // failed setup leaves it stored, and the job closes it by returning false.
        FModbus = std::move(modbus);
    }
    // Cheap when nothing changed; the device's line settings may have.
    return FModbus->DoSetupPort(Device, Timeout) ? FModbus.get() : nullptr;
}

void TLinePort::Close() noexcept {
    if (!FModbus)
        return;
    CatchAtEdge([this] { FModbus->DoClosePort(); });
    FModbus.reset();
}

TLineWorker::TLineWorker(QObject *Parent)
    : QObject(Parent)
    , FThread(QThread::create([this] { Run(); })) {
    // Started in the body, when the lock and flags that Run uses, declared after FThread, exist.
    FThread->start();
}

TLineWorker::~TLineWorker() {
    {
        const std::lock_guard lock(FLock);
        FQuit = true;
    }
    FWake.notify_one();
    FThread->wait();
}

bool TLineWorker::Start(TWork Work, TMakeModbus MakeModbus) {
    // Stays true until the posted Finished is handled, so a Start between the work's end and that
    // moment is refused too.
    if (FBusy)
        return false;
    {
        const std::lock_guard lock(FLock);
        FWork = std::move(Work);
        FMakeModbus = std::move(MakeModbus);
    }
    FBusy = true;
    FWake.notify_one();
    return true;
}

void TLineWorker::Wait() {
    std::unique_lock lock(FLock);
    // FWork covers the time before the thread picks the job up, FWorking the time it runs.
    FIdle.wait(lock, [this] { return !FWorking && !FWork; });
}

void TLineWorker::ReleasePort() {
    std::unique_lock lock(FLock);
    const bool working = FWorking || FWork;
    if (!FOpen && !working)
        return;
    FReleaseWanted = true;
    FWake.notify_one();
    // A job started or on the wire closes the port once it is over.
    if (!working)
        FIdle.wait(lock, [this] { return !FReleaseWanted; });
}

void TLineWorker::Run() {
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FQuit || FReleaseWanted || FWork; });
        if (FQuit)
            break;
        const bool worked = bool(FWork);
        if (worked) {
            const TWork work = std::exchange(FWork, nullptr);
            FPort.FMakeModbus = std::exchange(FMakeModbus, nullptr);
            FWorking = true;
            lock.unlock();
            // A failed job closes the port even with keep-open on.
            if (!work(FPort) || !FKeepOpen)
                ClosePort();
            FOpen = FPort.IsOpen();
            lock.lock();
            FWorking = false;
        }
        // Also one asked for during the job: the port is free before the
        // job's end is told.
        if (FReleaseWanted)
            Release();
        // Wakes both Wait and ReleasePort, which sleep on the same condition.
        FIdle.notify_all();
        if (!worked)
            continue;
        // Comes on this object's thread; dropped when the object goes first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the signal, so a slot may call Start straight away.
                FBusy = false;
                emit Finished();
            },
            Qt::QueuedConnection);
    }
    ClosePort();
}

void TLineWorker::Release() {
    ClosePort();
    FReleaseWanted = false;
}

void TLineWorker::ClosePort() {
    FPort.Close();
    FOpen = false;
}
