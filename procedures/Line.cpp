/*
 * Queues jobs for one line and hands them to the worker one by one. Run and Withdraw change the
 * queue, and Next starts the front job when none is running. The worker's Finished signal brings
 * control back here, where Done is called and the next job starts.
 */
#include "procedures/Line.h"

#include "procedures/WorkerThread.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

TPollResult ReadOnPort(TLinePort &Port, const TPollRequest &Request) {
    TPollResult result;
    // The poll's failures are its own, never the error of an exchange.
    const TModbusErrorScope errors(/*Quiet=*/true);
    // Register numbers count from one, addresses from zero: First 1400 is read at 1399. A raised
    // error becomes text here, since a job must raise nothing.
    result.FailureText = CatchAtEdge([&] {
        if (TModbusInterface *modbus = Port.Open(Request.Device, Request.Timeout))
            result.Success = modbus->ReadRegisters(Request.Device.Address, Request.First - 1,
                                                   Request.Count, result.Registers);
    });
    result.ModbusError = ThreadModbusError();
    if (!result.FailureText.isEmpty())
        result.Success = false;
    return result;
}

} // namespace

TLine::TLine(QObject *Parent)
    : QObject(Parent) {
    connect(&FWorker, &TLineWorker::Finished, this, &TLine::Finished);
}

TLine::~TLine() {
    // The job on the wire may use what its Done keeps alive.
    FQueue.clear();
    FWorker.Wait();
}

void TLine::SetKeepOpen(bool On) {
    FKeepOpen = On;
    KeepOpenAfterJob();
    if (!On)
        Release();
}

void TLine::Release() {
    FWorker.ReleasePort();
}

TLine::TJobId TLine::Run(TWork Work, TMakeModbus MakeModbus, TDone Done) {
    // Ids start at 1, because 0 in FRunning means no job.
    const TJobId id = ++FLastId;
    FQueue.push_back({id, std::move(Work), std::move(MakeModbus), std::move(Done)});
    KeepOpenAfterJob();
    Next();
    return id;
}

TLine::TJobId TLine::Read(const TPollRequest &Request, TMakeModbus MakeModbus, TReadDone Done) {
    // Written on the worker's thread, read on ours once the job is over.
    auto result = std::make_shared<TPollResult>();
    return Run(
        [Request, result](TLinePort &Port) {
            *result = ReadOnPort(Port, Request);
            return result->Success;
        },
        std::move(MakeModbus), [result, Done = std::move(Done)] { Done(*result); });
}

void TLine::Withdraw(TJobId Job) {
    // Only Done is cleared: the worker's Finished still comes for this job, resets FRunning and
    // starts the next one.
    if (Job == FRunning) {
        FWorker.Wait();
        FDone = nullptr;
        return;
    }
    std::erase_if(FQueue, [Job](const TJob &Queued) { return Queued.Id == Job; });
    KeepOpenAfterJob();
}

void TLine::Next() {
    if (FRunning != 0 || FQueue.empty())
        return;
    TJob job = std::move(FQueue.front());
    FQueue.pop_front();
    FRunning = job.Id;
    FDone = std::move(job.Done);
    // Set after the pop, so a job doesn't count itself as waiting: with jobs 1 and 2 queued, the
    // port stays open after 1 and, unless FKeepOpen is set, closes after 2.
    KeepOpenAfterJob();
    FWorker.Start(std::move(job.Work), std::move(job.MakeModbus));
}

void TLine::Finished() {
    // Both are cleared before done runs, since done may call Run, which then starts a job at once,
    // or may delete the line.
    const TDone done = std::exchange(FDone, nullptr);
    FRunning = 0;
    const QPointer<TLine> alive(this);
    if (done)
        done();
    if (alive)
        Next();
}
