#pragma once

// The device page without its widgets: the settings sections of the open
// device, where they came from and went (TMainWindowState), the comparison
// with a file, the exchanges the page starts and the questions it asks first,
// and the journal of the visit. The window shows what the session says;
// pidcfg runs the same exchanges and prints their outcomes.
//
// Exchanges, link checks and the polls of the live feed (Live, LiveFeed.h)
// are jobs of the session's line (TLine), which runs them one at a time in
// the order asked, on its worker thread and the port it keeps: an exchange
// asked for while a poll is on the wire waits for that poll (one request)
// and starts as soon as it ends, and no poll starts while an exchange runs.
// The session hands an exchange's outcome over with ExchangeFinished on the
// session's own thread, and until then nobody but the line's worker touches
// the sections.

#include "app/connection/ConnectionChoice.h"
#include "app/session/DeviceAction.h"
#include "app/session/LiveFeed.h"
#include "app/session/MainWindowState.h"
#include "app/session/SessionJournal.h"
#include "procedures/Line.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TDeviceSession : public QObject, private TLiveFeed::TVisit {
    Q_OBJECT
public:
    explicit TDeviceSession(QObject *Parent = nullptr);
    // Waits for an exchange still running: it writes into the sections.
    ~TDeviceSession() override;

    // Builds the sections from the settings description; raises when the
    // description cannot be read.
    void LoadPatterns();
    TDeviceConfig &Config() { return FConfig; }
    const TDeviceConfig &Config() const { return FConfig; }
    const TMainWindowState &State() const { return FState; }

    // The connection and device the next exchange uses.
    const TConnectionChoice &Connection() const override { return FConnection; }
    void SetConnection(const TConnectionChoice &Connection);
    // The line the session's jobs go to: its own, unless sessions of several
    // devices on one line share one (pidcfg watch).
    TLine &Line() override { return *FLine; }
    void ShareLine(std::shared_ptr<TLine> Line);
    // Whether leaving the device page goes back to the found devices.
    void SetReturnToScanResult(bool Value) { FState.ReturnToScanResult = Value; }

    // An exchange was started and has not finished (it may still be waiting
    // for a poll to end).
    bool Running() const override { return FExchange != 0; }
    // Starts the action's exchange with the current connection; raises when
    // one is already running. ExchangeStarted comes at once, the exchange
    // itself once a poll on the wire has ended; ExchangeFinished follows.
    void Start(TDeviceAction Action);

    // The live readings of the device, polled between the exchanges. A read
    // of the device (Read) starts a new history; every good read of all
    // sections adds a sample.
    TLiveFeed &Live() { return FLive; }
    const TLiveFeed &Live() const { return FLive; }

    // Settings files. A refused file changes nothing; the outcome's message
    // is what the user reads.
    TSettingsFileOutcome SaveToFile(const QString &FileName);
    // Reads the file values and remembers the file's name; no value changes.
    TSettingsFileOutcome ReadFile(const QString &FileName);
    // "Прочесть из файла" after ReadFile: the writable settings take the
    // file's values.
    void TakeFileValues();
    // The same for a file of another device: the Modbus section keeps this
    // device's address and line settings (ModbusSection.h).
    void TakeFileValuesExceptModbus();
    // "Сравнить с файлом" after ReadFile: true when something differs and
    // compare mode began; false (compare mode closed) when nothing does.
    bool CompareWithFile();
    void AcceptFileValues();
    void AcceptFileValuesExceptModbus();
    void CloseCompare();

    // A value was edited by the user.
    void Edited();
    // The user left the device page.
    void Leave();

    // What the visit to this device has been so far, for its report.
    const TSessionJournal &Journal() const { return FJournal; }
    // A link check over this session's connection has ended.
    void LinkChecked(const TLinkCheckRecord &Check) { FJournal.LinkChecked(Check); }

    TConfigChanges Changes() const;
    bool HasChanges(bool AgainstFile) const;
    // The status line of the device page; ProgramFolder ends with a separator.
    QString StatusText(const QString &ProgramFolder) const;

signals:
    // An exchange began; ExchangeFinished follows.
    void ExchangeStarted(TDeviceAction Action);
    void ExchangeFinished(const TExchangeOutcome &Outcome);
    // The flags, the status line or compare mode may have changed.
    void StateChanged();
    // The device's address or line settings changed (a reboot made stored
    // Modbus settings take effect); later exchanges use the new ones.
    void ConnectionChanged();

private:
    // Gets ready for the action and builds its exchange.
    std::shared_ptr<TDeviceExchangeThread> Prepare(TDeviceAction Action);
    void TakeFileValues(bool WithModbus);
    void AcceptFileValues(bool WithModbus);
    void Finished(TDeviceAction Action, const TDeviceExchangeThread &Exchange);
    TSettingsBlock *LiveSection() const override;
    void PollFailed(qint64 TimeMs, const QString &Text) override;
    void Update(TExchangeOutcome &Outcome);
    void FollowStoredModbusSettings();

    TDeviceConfig FConfig;
    TMainWindowState FState;
    TConnectionChoice FConnection;
    // The exchange's job on the line, from Start to ExchangeFinished; 0: none.
    TLine::TJobId FExchange = 0;

    // While polling is on, the line keeps the port open between polls.
    std::shared_ptr<TLine> FLine;
    TSessionJournal FJournal;
    // Last, so that it goes first: its timer and polls use the members above.
    TLiveFeed FLive{*this};
};

// The device's own Modbus settings as its "modbusData" section holds them
// (the device's values, not the file's); none when the section is missing or
// holds what no line can have (an address outside 1 to 247, a speed, parity
// or stop bit count beyond their lists).
std::optional<TDeviceConnSettings> DeviceModbusSettings(const TDeviceConfig &Config);

// Runs one action of the session to its end in a local event loop (pidcfg,
// tests): starts it and returns its outcome once ExchangeFinished came.
TExchangeOutcome RunExchange(TDeviceSession &Session, TDeviceAction Action);

// A reboot from a script (pidcfg): the device's settings are read first, so
// that the Modbus settings it comes back with are known (a device that does
// not answer still gets the command). Once the command went out, Waiting is
// asked whether to wait (given the most seconds it takes) and, if so, the
// device is read again at the settings it follows, as the window does.
struct TRebootRun {
    // Sent, and back again or not waited for.
    bool Success = false;
    // What went out and how the device came back, or the error.
    QString Text;
};
TRebootRun RunReboot(TDeviceSession &Session, const std::function<bool(int Seconds)> &Waiting);
