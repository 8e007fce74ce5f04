#include "app/commissioning/FleetRun.h"

#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// A stop was asked for, or the journal failed (a row it does not record
// would be done again on resume).
bool Stopping(const TFleetRun &Run, const std::atomic<bool> &JournalFailed) {
    return JournalFailed || (Run.StopRequested && Run.StopRequested());
}

// The rows of one wire, worked through in order on a thread of their own;
// each finished row goes to Report, called on this thread.
class TFleetLineWorker : public QThread {
public:
    TFleetLineWorker(QList<TFleetRow> Rows, const TFleetRun &Run, std::atomic<bool> &JournalFailed,
                     std::function<void(const TFleetRow &, const TFleetOutcome &)> Report)
        : FRows(std::move(Rows))
        , FRun(Run)
        , FJournalFailed(JournalFailed)
        , FReport(std::move(Report)) {}

    ~TFleetLineWorker() override { wait(); }

    // Rows this worker never started.
    int NotRun() const { return FNotRun; }

protected:
    void run() override {
        for (qsizetype i = 0; i < FRows.size(); ++i) {
            if (Stopping(FRun, FJournalFailed)) {
                FNotRun = int(FRows.size() - i);
                return;
            }
            Finish(FRows.at(i));
        }
    }

private:
    void Finish(const TFleetRow &Row) {
        TFleetOutcome outcome;
        if (FRun.Finished.contains(FleetRowKey(Row))) {
            outcome.Result = TFleetResult::Skipped;
            outcome.Verified = true;
            outcome.Message = QStringLiteral("выполнено и проверено ранее (журнал)");
        } else {
            outcome = RunFleetRow(Row, FRun.Options);
            if (FRun.Journal)
                if (const QString error = FRun.Journal->Append(FleetRecord(Row, outcome));
                    !error.isEmpty()) {
                    outcome.Message += QStringLiteral("; ") + error;
                    FJournalFailed = true;
                }
        }
        // Queued to the object's own thread, the one that runs the fleet.
        QMetaObject::invokeMethod(
            this, [report = FReport, Row, outcome] { report(Row, outcome); }, Qt::QueuedConnection);
    }

    const QList<TFleetRow> FRows;
    const TFleetRun &FRun;
    std::atomic<bool> &FJournalFailed;
    const std::function<void(const TFleetRow &, const TFleetOutcome &)> FReport;
    int FNotRun = 0;
};

// The rows by wire, the wires in the order the manifest first names them.
QList<QList<TFleetRow>> ByWire(const QList<TFleetRow> &Rows) {
    QList<QList<TFleetRow>> wires;
    QHash<QString, qsizetype> at; // wire: its index in wires
    for (const TFleetRow &row : Rows) {
        qsizetype index = at.value(row.Wire, -1);
        if (index < 0) {
            index = wires.size();
            at.insert(row.Wire, index);
            wires.append(QList<TFleetRow>());
        }
        wires[index] << row;
    }
    return wires;
}

} // namespace

TFleetSummary RunFleet(const QList<TFleetRow> &Rows, const TFleetRun &Run) {
    TFleetSummary summary;
    std::atomic<bool> journalFailed = false;
    const auto report = [&](const TFleetRow &Row, const TFleetOutcome &Outcome) {
        switch (Outcome.Result) {
        case TFleetResult::Done:
            ++summary.Done;
            break;
        case TFleetResult::Skipped:
            ++summary.Skipped;
            break;
        case TFleetResult::Failed:
        case TFleetResult::Differs:
            ++summary.Failed;
            break;
        }
        if (Run.RowDone)
            Run.RowDone(Row, Outcome);
    };

    const QList<QList<TFleetRow>> wires = ByWire(Rows);
    std::vector<std::unique_ptr<TFleetLineWorker>> workers;
    for (const QList<TFleetRow> &rows : wires)
        workers.push_back(std::make_unique<TFleetLineWorker>(rows, Run, journalFailed, report));
    const size_t jobs = Run.Options.Jobs > 0 ? size_t(Run.Options.Jobs) : workers.size();

    QEventLoop loop;
    size_t next = 0;
    size_t running = 0;
    std::function<void()> startMore = [&] {
        while (running < jobs && next < workers.size() && !Stopping(Run, journalFailed)) {
            TFleetLineWorker *worker = workers[next++].get();
            // Queued behind the worker's reports, which it posted first.
            QObject::connect(
                worker, &QThread::finished, &loop,
                [&] {
                    --running;
                    startMore();
                    if (running == 0)
                        loop.quit();
                },
                Qt::QueuedConnection);
            ++running;
            worker->start();
        }
    };
    startMore();
    if (running > 0)
        loop.exec();
    for (size_t i = 0; i < workers.size(); ++i)
        summary.NotRun += i < next ? workers[i]->NotRun() : int(wires.at(qsizetype(i)).size());
    return summary;
}
