#pragma once

// First addressing of new controllers. They all leave the factory with one
// address and line settings, so they are connected one at a time: each that
// answers at the factory settings is given the next free address of the
// list (and the target line settings, a settings file, set values), stores
// them in EEPROM, is rebooted, and must then answer at its new address and
// no longer at the factory one. An address that already answers on the
// target line is never given again.

#include "app/connection/ConnectionChoice.h"
#include "app/session/SettingSets.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct TAssignRequest {
    // The port or gateway, and in Device the factory address and line
    // settings the new controllers answer at.
    TConnectionChoice Factory;
    // The addresses to give, in order.
    QList<int> Addresses;
    // The target line settings; none keeps the factory's.
    std::optional<int> NewSpeed;  // baud, one of ModbusSpeeds
    std::optional<int> NewParity; // 0 none, 1 odd, 2 even
    // Written in the same step (the file's Modbus section is never taken).
    QString File;
    TSettingSets Sets;
    // Wait for each next controller (checking every PollMs); false takes the
    // one present and stops.
    bool Wait = true;
    int PollMs = 1000;
};

enum class TAssignResult {
    Assigned, // answers at its new address and settings, no longer at the factory's
    Failed,   // stopped: Message says where
    Taken,    // the address already answers on the target line: skipped
};

struct TAssignRow {
    TAssignResult Result = TAssignResult::Failed;
    int Address = 0;
    QString Version; // the controller's version; empty for a skipped address
    QString Message;
};

struct TAssignEvents {
    // Asked while waiting and between controllers.
    std::function<bool()> StopRequested;
    // No controller answers at the factory settings: the next one is awaited.
    std::function<void(int Address)> Waiting;
    std::function<void(const TAssignRow &Row)> RowDone;
};

struct TAssignSummary {
    int Assigned = 0;
    int Taken = 0;
    bool Failed = false;
    // --no-wait found no controller, or a stop request came while waiting.
    bool NoController = false;
    bool Stopped = false;
    // A controller was waiting but every address left was taken.
    bool OutOfAddresses = false;
};

// The connection to the controller that gets Address, with the target line
// settings.
TConnectionChoice AssignTarget(const TAssignRequest &Request, int Address);

// Runs the assignment to the end of the list, a failure, or a stop request.
// Runs exchanges with RunExchange on the calling thread.
TAssignSummary RunAssign(const TAssignRequest &Request, const TAssignEvents &Events);
