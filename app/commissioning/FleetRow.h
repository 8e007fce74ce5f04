#pragma once

// One row of a fleet run, start to end: the controller is read, given the
// row's file and set values (only the stretches that change), optionally
// stored in EEPROM and rebooted, then read back and compared with what it
// was meant to get. The outcome is what the journal keeps and pidcfg prints.

#include "app/commissioning/FleetManifest.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct TFleetOptions {
    bool EEProm = false; // store the settings in EEPROM after the write
    bool Reboot = false; // then reboot (wants EEProm: else the write is lost)
    int Jobs = 0;        // lines at once; 0: all of them
};

enum class TFleetResult {
    Done,    // written, read back and found as meant
    Failed,  // an exchange failed; Message says which and what was written
    Differs, // written, but the read-back differs (Differences)
    Skipped, // done and verified by an earlier run, as the journal says
};

// The result as machine output and the journal name it: done, error,
// differs, skipped.
QString FleetResultKey(TFleetResult Result);

struct TFleetOutcome {
    TFleetResult Result = TFleetResult::Failed;
    QDateTime Time;
    // The stretches written ("main 1029-1037"); after a failure, the
    // sections that reached the device.
    QStringList Written;
    bool Stored = false;
    bool Rebooted = false;
    // The read-back took place and found every writable setting as meant.
    bool Verified = false;
    QStringList Differences;
    QString Message;
};

// Runs the row on the calling thread, which must have an event dispatcher
// (the main thread, or a QThread's): each exchange runs through the device
// session and RunExchange.
TFleetOutcome RunFleetRow(const TFleetRow &Row, const TFleetOptions &Options);

// The journal's record of a finished row: the time, the row (line, address,
// file, set and the corrections of its set values), what was written, the
// outcome and the read-back.
QJsonObject FleetRecord(const TFleetRow &Row, const TFleetOutcome &Outcome);

// What identifies a row between runs: its line, address, file and set as the
// manifest writes them. A row whose file or values changed is another row.
QString FleetRowKey(const TFleetRow &Row);

// The keys of the rows whose last record says done and verified.
QSet<QString> FinishedRowKeys(const QList<QJsonObject> &Records);
