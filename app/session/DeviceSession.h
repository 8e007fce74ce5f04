#pragma once

// The device page without its widgets: the settings sections of the open
// device, where they came from and went (TMainWindowState), the comparison
// with a file, the exchanges the page starts and the questions it asks first,
// and the live readings polled between them. The window shows what the
// session says; pidcfg runs the same exchanges and prints their outcomes.
// Exchanges, polls and link checks are jobs of the session's line (TLine),
// which runs them one at a time in the order asked, on its worker thread and
// the port it keeps: an exchange asked for while a poll is on the wire waits
// for that poll (one request) and starts as soon as it ends, and no poll
// starts while an exchange runs. The session hands an exchange's outcome over
// with ExchangeFinished on the session's own thread, and until then nobody
// but the line's worker touches the sections. A poll reads registers only;
// the session puts them into the live readings on its own thread, so the
// sections are never shared with a poll.

#include "app/connection/ConnectionChoice.h"
#include "app/session/DeviceAction.h"
#include "app/session/LiveReadings.h"
#include "app/session/MainWindowState.h"
#include "app/session/SessionJournal.h"
#include "procedures/Line.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TDeviceSession : public QObject {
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
    const TConnectionChoice &Connection() const { return FConnection; }
    void SetConnection(const TConnectionChoice &Connection);
    // The line the session's jobs go to: its own, unless sessions of several
    // devices on one line share one (pidcfg watch).
    TLine &Line() { return *FLine; }
    void ShareLine(std::shared_ptr<TLine> Line);
    // Whether leaving the device page goes back to the found devices.
    void SetReturnToScanResult(bool Value) { FState.ReturnToScanResult = Value; }

    // An exchange was started and has not finished (it may still be waiting
    // for a poll to end).
    bool Running() const { return FExchange != 0; }
    // Starts the action's exchange with the current connection; raises when
    // one is already running. ExchangeStarted comes at once, the exchange
    // itself once a poll on the wire has ended; ExchangeFinished follows.
    void Start(TDeviceAction Action);

    // The live readings. While polling is on, the section "currentData" is
    // read every interval (one request) when no exchange or poll runs; a poll
    // changes nothing but the live readings: no flags, no status line, no
    // file values. Every poll ends in LivePolled; a good one also adds a
    // sample to the history. Polling goes on after a failed poll.
    void SetPolling(bool On);
    bool PollingOn() const { return FPollTimer.isActive(); }
    void SetPollInterval(int Ms);
    int PollInterval() const { return FPollTimer.interval(); }
    // A poll was asked for and its LivePolled has not come yet.
    bool PollRunning() const { return FPollAsked; }
    // Asks for one poll now; false (nothing asked) while an exchange or a
    // poll runs, or without the live section.
    bool Poll();
    const TLiveReadings &LiveReadings() const { return FLiveReadings; }
    const TLiveHistory &History() const { return FHistory; }
    // The time of the last good sample (milliseconds since the epoch), 0 when
    // none came since the device was opened.
    qint64 LastGoodSampleMs() const { return FLastGoodMs; }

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
    // A poll ended, well or not.
    void LivePolled(const TLivePoll &Poll);

private:
    // Gets ready for the action and builds its exchange.
    std::shared_ptr<TDeviceExchangeThread> Prepare(TDeviceAction Action);
    void TakeFileValues(bool WithModbus);
    void AcceptFileValues(bool WithModbus);
    void Finished(TDeviceAction Action, const TDeviceExchangeThread &Exchange);
    void PollFinished(const TPollResult &Poll);
    void TakeLiveSample();
    TSettingsBlock *LiveSection() const;
    void Update(TExchangeOutcome &Outcome);
    void FollowStoredModbusSettings();

    TDeviceConfig FConfig;
    TMainWindowState FState;
    TConnectionChoice FConnection;
    // The exchange's job on the line, from Start to ExchangeFinished; 0: none.
    TLine::TJobId FExchange = 0;

    QTimer FPollTimer;
    bool FPollAsked = false;
    // While polling is on, the line keeps the port open between polls.
    std::shared_ptr<TLine> FLine;
    TLiveReadings FLiveReadings;
    TLiveHistory FHistory;
    qint64 FLastGoodMs = 0;
    // The failure of the last poll, empty after a good one: a run of
    // failures is logged once, not every interval.
    QString FPollFailure;
    TSessionJournal FJournal;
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

// Polls the live readings once and waits for the outcome in a local event
// loop (pidcfg watch, tests); a session busy with an exchange or a poll gives
// a failed outcome saying so.
TLivePoll RunPoll(TDeviceSession &Session);
