#pragma once

// A fleet run: the manifest's rows grouped by wire, one worker thread per
// wire working through its rows in manifest order (an RS-485 line is half
// duplex and a gateway serves one request at a time), at most Jobs wires at
// once. Each finished row is journaled by its worker at once, then reported
// on the thread that runs the fleet.

#include "app/commissioning/FleetJournal.h"
#include "app/commissioning/FleetRow.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

struct TFleetSummary {
    int Done = 0;    // done and verified, now
    int Failed = 0;  // failed, or the read-back differs
    int Skipped = 0; // done by an earlier run
    int NotRun = 0;  // left by a stop request
};

struct TFleetRun {
    TFleetOptions Options;
    // Where finished rows go; none: no journal.
    TFleetJournal *Journal = nullptr;
    // The keys of rows an earlier run finished (FinishedRowKeys): skipped.
    QSet<QString> Finished;
    // Asked between rows, from the workers too: true stops the run after the
    // rows in progress.
    std::function<bool()> StopRequested;
    // Each row as it finishes, on the thread that called RunFleet.
    std::function<void(const TFleetRow &Row, const TFleetOutcome &Outcome)> RowDone;
};

// Runs the rows and returns the counts once every worker has ended. A
// journal that cannot be written stops the run as a stop request does: a
// row it does not record would be done again on resume.
TFleetSummary RunFleet(const QList<TFleetRow> &Rows, const TFleetRun &Run);
