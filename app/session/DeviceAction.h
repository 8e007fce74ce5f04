#pragma once

// What a front end does with the device it has open, the questions it asks
// first, and how an exchange ended, as data: the window shows these, pidcfg
// prints them.

#include "modbus/ModBusInterface.h"
#include "procedures/ModBusProcedures.h"

#include <QString>
#include <QStringList>

#include <optional>

enum class TDeviceAction {
    Read,            // connect: read every section
    ReadAgain,       // read every section again
    ReadEEProm,      // load the settings from EEPROM, then read them
    Write,           // write the changed stretch of every changed section
    WriteAndStore,   // the same, then store the settings in EEPROM
    StoreEEProm,     // store the settings in EEPROM, nothing written
    LoadEEProm,      // load the settings from EEPROM, nothing read
    FactoryDefaults, // return to the factory settings
    Reboot,          // restart the device
    ReadAfterReboot, // read every section once the device answers again
};

enum class TQuestionKind { Confirmation, Warning };
// The answer Enter gives.
enum class TDefaultAnswer { Yes, No };

// A Yes/No question; Yes goes ahead.
struct TQuestion {
    QString Text;
    TQuestionKind Kind = TQuestionKind::Confirmation;
    TDefaultAnswer Default = TDefaultAnswer::Yes;

    bool operator==(const TQuestion &) const = default;
};

// "Команда ... успешно отправлена устройству": the short report of a device
// command that went out.
QString CommandSentText(TDeviceCommand Command);

// The action that sends Command alone.
TDeviceAction DeviceCommandAction(TDeviceCommand Command);

// Whether the action replaces the device's working settings wholesale (with
// those of its EEPROM or the factory's), so that a front end has the user
// confirm it first.
bool ReplacesWorkingSettings(TDeviceAction Action);

// How one exchange ended.
struct TExchangeOutcome {
    TDeviceAction Action = TDeviceAction::Read;
    bool Success = false;
    TModbusError Error = TModbusError::meNone;
    // Failure: what the user reads. The last Modbus error when there is one,
    // else the "Class: message" of the error that stopped the exchange, else
    // a plain statement that it did not happen; never empty.
    QString ErrorText;
    // Success: a report to show (empty: nothing to say), and a question
    // whose Yes reads the device again (ReadAfterReboot).
    QString SuccessText;
    std::optional<TQuestion> ReadAgainQuestion;
    // Write: the sections whose stretch reached the device, also when a later
    // one failed; their code names, and their titles for the user.
    QStringList SectionsWritten;
    QStringList SectionTitlesWritten;
};

// Whether a reboot command that failed with this error went out all the
// same: a device that restarts at once may cut its answer or send none (RTU
// silence, a gateway's read time-out, or its exception 0x0B "target device
// failed to respond"). The request itself reached the line in each case.
bool RebootSent(TModbusError Error, const QString &Text);

// After a write that failed: the sections that reached the device before
// the failure (by their tabs' titles), and that they are not stored in
// EEPROM; empty when none did.
QString WrittenBeforeFailureText(const TExchangeOutcome &Outcome);

// Takes the outcome of a finished exchange from its own last Modbus error and
// clears the process-wide one.
// A reboot counts as sent by RebootSent's rule.
TExchangeOutcome TakeOutcome(TDeviceAction Action, const TDeviceExchangeThread &Thread);
