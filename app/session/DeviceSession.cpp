/*
 * Runs a device's exchanges as jobs of a line and keeps the session's state, journal and live feed
 * in step with their results. Start has Prepare build the exchange and queues it; when the job is
 * done, Finished takes the outcome, Update applies it to the state and perhaps the connection, and
 * then the journal and ExchangeFinished get it. The file methods work on the same sections:
 * ReadFile comes first, then its values are taken, or compared and accepted. RunExchange and
 * RunReboot drive the same path from a local event loop.
 */
#include "app/session/DeviceSession.h"

#include "app/connection/ModbusSection.h"
#include "settings/SettingKinds.h"
#include "share/OrlentaLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

TDeviceSession::TDeviceSession(QObject *Parent)
    : QObject(Parent)
    , FLine(std::make_shared<TLine>()) {}

// Members are destroyed only after this body, so the sections still exist while Withdraw waits.
TDeviceSession::~TDeviceSession() {
    // The exchange writes into the sections: wait for it on the wire, drop
    // it while it waits. A line shared with other sessions goes on with
    // their jobs.
    if (FExchange != 0)
        FLine->Withdraw(FExchange);
}

void TDeviceSession::SetConnection(const TConnectionChoice &Connection) {
    // A port kept open belongs to the connection before; only the device's
    // address and line settings apply to it as it is.
    TConnectionChoice sameDevice = Connection;
    // With the device part made equal, the comparison sees only the rest: going from address 5 to
    // address 9 on one port keeps it open, while another port releases it.
    sameDevice.Device = FConnection.Device;
    if (!(sameDevice == FConnection))
        FLine->Release();
    FConnection = Connection;
}

// Call it while no exchange runs: FExchange is a job number of the line it was started on, and the
// destructor withdraws it from whichever line FLine then holds.
void TDeviceSession::ShareLine(std::shared_ptr<TLine> Line) {
    FLine->Release();
    FLine = std::move(Line);
}

// Not while an exchange runs, since reads and writes hold a pointer to FConfig. Section pointers
// taken earlier must not be used afterwards; the live feed is told that the sections are new.
void TDeviceSession::LoadPatterns() {
    FConfig.clear();
    LoadSettingsPatterns(FConfig);
    FLive.SectionsLoaded();
}

// Looked up by name at each call rather than kept, so it follows a reload by LoadPatterns.
TSettingsBlock *TDeviceSession::LiveSection() const {
    return SectionByName(FConfig, QLatin1String(LiveSectionName));
}

void TDeviceSession::PollFailed(qint64 TimeMs, const QString &Text) {
    FJournal.PollFailed(TimeMs, Text);
}

void TDeviceSession::Start(TDeviceAction Action) {
    if (Running())
        throw Exception(
            QStringLiteral("Внутренняя ошибка программы: обмен с устройством уже идет"));
    // Sent before Prepare, so that an exchange that cannot even be built still gives listeners a
    // matching start and finish.
    emit ExchangeStarted(Action);
    std::shared_ptr<TDeviceExchangeThread> exchange;
    const QString failure = CatchAtEdge([&] { exchange = Prepare(Action); });
    // Ends at once: FExchange is still 0, Update is skipped as nothing reached the device, and
    // ExchangeFinished comes before Start returns.
    if (!failure.isEmpty()) {
        TExchangeOutcome outcome;
        outcome.Action = Action;
        outcome.ErrorText = failure;
        FJournal.Exchanged(QDateTime::currentMSecsSinceEpoch(), outcome);
        emit ExchangeFinished(outcome);
        return;
    }
    // After the poll on the wire, if any.
    TDeviceExchangeThread *work = exchange.get();
    // The job uses a bare pointer; the finishing handler's shared_ptr owns the exchange, so that
    // handler has to outlive the job. The connection is captured by value, so a later
    // SetConnection does not alter the port of a job already queued.
    FExchange = FLine->Run([work](TLinePort &Port) { return work->RunOnLine(Port); },
                           [connection = FConnection] { return CreateModbus(connection); },
                           [self = QPointer<TDeviceSession>(this), Action, exchange] {
                               // On a shared line the session may be gone by the time this handler
                               // runs; the QPointer is null then and the outcome is dropped.
                               if (self)
                                   self->Finished(Action, *exchange);
                           });
}

// Only Read resets the feed and the journal; ReadAgain, ReadEEProm and ReadAfterReboot continue
// the same visit.
std::shared_ptr<TDeviceExchangeThread> TDeviceSession::Prepare(TDeviceAction Action) {
    // A new device starts a new history.
    if (Action == TDeviceAction::Read) {
        FLive.NewDevice();
        // The log's entries from here on concern this device.
        const QString log = LogFileName();
        // The log's present size marks where this visit begins: with 4096 bytes already written,
        // its entries start at offset 4096. Without a log file the mark is 0.
        FJournal.Begin(log.isEmpty() ? 0 : QFileInfo(log).size());
    }
    const TDeviceConnSettings &device = FConnection.Device;
    const int timeout = ExchangeTimeout(FConnection);
    // The exchange runs as a job of the line, on its port: it has no
    // transport, thread or handler of its own.
    auto command = [&](TDeviceCommand Command) {
        return std::make_shared<TExecCommandThread>(nullptr, device, Command, timeout, nullptr);
    };
    switch (Action) {
    case TDeviceAction::Read:
    case TDeviceAction::ReadAgain:
    case TDeviceAction::ReadEEProm:
        return std::make_shared<TReadConfigThread>(nullptr, device, &FConfig, timeout,
                                                   Action == TDeviceAction::ReadEEProm, nullptr);
    case TDeviceAction::ReadAfterReboot:
        return std::make_shared<TReadConfigAfterRebootThread>(nullptr, device, &FConfig, timeout,
                                                              false, nullptr);
    case TDeviceAction::Write:
    case TDeviceAction::WriteAndStore:
        return std::make_shared<TWriteConfigThread>(
            nullptr, device, &FConfig, timeout, Action == TDeviceAction::WriteAndStore, nullptr);
    case TDeviceAction::StoreEEProm:
        return command(dcWriteToEEPRom);
    case TDeviceAction::LoadEEProm:
        return command(dcReadFromEEPRom);
    case TDeviceAction::FactoryDefaults:
        return command(dcFactoryDefaults);
    case TDeviceAction::Reboot:
        return command(dcReboot);
    }
    // Every enumerator returns above. For a stray value, Start catches this and reports a failed
    // outcome.
    throw Exception(QStringLiteral("Внутренняя ошибка программы: неизвестное действие"));
}

// The order matters: FExchange is cleared first, so a listener may start the next exchange from
// its handler, and Update runs before ExchangeFinished, so listeners find the new state and
// connection in place.
void TDeviceSession::Finished(TDeviceAction Action, const TDeviceExchangeThread &Exchange) {
    FExchange = 0;
    TExchangeOutcome outcome = TakeOutcome(Action, Exchange);
    Update(outcome);
    FJournal.Exchanged(QDateTime::currentMSecsSinceEpoch(), outcome);
    emit ExchangeFinished(outcome);
}

void TDeviceSession::Update(TExchangeOutcome &Outcome) {
    if (!Outcome.Success) {
        // Sections written before the failure hold new values on the device
        // that are not stored: leaving or rebooting must warn about them.
        if (!Outcome.SectionsWritten.isEmpty()) {
            FState.Written(false, Changes());
            emit StateChanged();
        }
        // Any other failure leaves the state and the connection as they were.
        return;
    }
    switch (Outcome.Action) {
    case TDeviceAction::Read:
    case TDeviceAction::ReadAgain:
    case TDeviceAction::ReadAfterReboot:
    case TDeviceAction::ReadEEProm:
        FState.Read(FConnection.Device.Address, Outcome.Action == TDeviceAction::ReadEEProm);
        FJournal.FirstRead(FConfig);
        FLive.TakeSample();
        break;
    case TDeviceAction::Write:
    case TDeviceAction::WriteAndStore:
        FState.Written(Outcome.Action == TDeviceAction::WriteAndStore, Changes());
        break;
    case TDeviceAction::Reboot:
        // The device comes back with what its EEPROM holds: the Modbus
        // settings read or written and stored, unless a write since was not
        // stored (then the ones it had before).
        if (!FState.ChangedOnDevice)
            FollowStoredModbusSettings();
        // Comes after the test of ChangedOnDevice, because it ends the unstored state that flag
        // reports.
        FState.StoredOrRebooted();
        break;
    case TDeviceAction::StoreEEProm:
    case TDeviceAction::LoadEEProm:
        // Stored, or the EEPROM's settings loaded over the working ones:
        // either way nothing written is left unstored.
        FState.StoredOrRebooted();
        break;
    case TDeviceAction::FactoryDefaults:
        // Nothing has been read back yet, so the sections and the state stay as they are until the
        // read that ReadAgainQuestion offers.
        return;
    }
    emit StateChanged();
}

// Example: the connection has address 10 at 9600 and the section holds address 12 at 19200. On our
// own serial line both are taken over; through a gateway the address becomes 12 and the speed
// stays 9600. FConnection is set directly, as a change of the device part alone does not call for
// releasing the port.
void TDeviceSession::FollowStoredModbusSettings() {
    const auto device = DeviceModbusSettings(FConfig);
    if (!device || *device == FConnection.Device)
        return;
    // Over a gateway or a converter only the address is the device's own.
    if (!LineSettingsAreOurs(FConnection.Protocol))
        FConnection.Device.Address = device->Address;
    else
        FConnection.Device = *device;
    emit ConnectionChanged();
}

TSettingsFileOutcome TDeviceSession::SaveToFile(const QString &FileName) {
    const TSettingsFileOutcome outcome = SaveSettingsToFile(FConfig, FileName);
    // A failed save leaves compare mode and the current file name untouched.
    if (!outcome.Success)
        return outcome;
    CloseCompare();
    FState.SavedToFile(outcome.FileName);
    emit StateChanged();
    return outcome;
}

TSettingsFileOutcome TDeviceSession::ReadFile(const QString &FileName) {
    const TSettingsFileOutcome outcome = ReadSettingsFromFile(FConfig, FileName);
    if (outcome.Success)
        FState.CurrentFileName = outcome.FileName;
    return outcome;
}

void TDeviceSession::TakeFileValues() {
    TakeFileValues(true);
}

void TDeviceSession::TakeFileValuesExceptModbus() {
    TakeFileValues(false);
}

// Edited goes last because it works out the changes from the values just applied.
void TDeviceSession::TakeFileValues(bool WithModbus) {
    CloseCompare();
    FState.ReadFromFile();
    ApplyFileValues(FConfig, WithModbus);
    Edited();
}

bool TDeviceSession::CompareWithFile() {
    // Counts read-only values too, the same measure Changes uses while comparing.
    if (!HasChanges(true)) {
        CloseCompare();
        return false;
    }
    FState.StartedCompare();
    emit StateChanged();
    return true;
}

void TDeviceSession::AcceptFileValues() {
    AcceptFileValues(true);
}

void TDeviceSession::AcceptFileValuesExceptModbus() {
    AcceptFileValues(false);
}

// The comparison is closed before Edited, since Changes picks its measure by ComparingWithFile.
void TDeviceSession::AcceptFileValues(bool WithModbus) {
    ApplyFileValues(FConfig, WithModbus);
    FState.AcceptedFileValues();
    CloseCompare();
    Edited();
}

// Does nothing outside compare mode, so callers need not check and no needless StateChanged goes
// out.
void TDeviceSession::CloseCompare() {
    if (!FState.ComparingWithFile)
        return;
    FState.ClosedCompare();
    emit StateChanged();
}

void TDeviceSession::Edited() {
    FState.Changed(Changes());
    emit StateChanged();
}

void TDeviceSession::Leave() {
    // Polling stops before the release; otherwise a further poll could have the line open the port
    // again.
    FLive.SetPolling(false);
    FLine->Release();
    CloseCompare();
    FState.LeftDevice();
    emit StateChanged();
}

bool TDeviceSession::HasChanges(bool AgainstFile) const {
    return std::any_of(FConfig.begin(), FConfig.end(), [AgainstFile](const auto &block) {
        return AgainstFile ? block->HasChangesFile() : block->HasChanges();
    });
}

// A read-only value that differs from the file sets the second flag during a comparison and leaves
// it clear outside one.
TConfigChanges TDeviceSession::Changes() const {
    // Read-only values belong to the device and a file never gives them to
    // it, so outside the comparison the status names the file the settings
    // came from as long as the writable ones still match it.
    const bool againstFile =
        FState.ComparingWithFile
            ? HasChanges(true)
            : std::any_of(FConfig.begin(), FConfig.end(),
                          [](const auto &block) { return block->HasWritableChangesFile(); });
    return {HasChanges(false), againstFile};
}

QString TDeviceSession::StatusText(const QString &ProgramFolder) const {
    return FState.StatusText(ConnectionName(FConnection), Changes(), ProgramFolder);
}

TExchangeOutcome RunExchange(TDeviceSession &Session, TDeviceAction Action) {
    TExchangeOutcome outcome;
    QEventLoop loop;
    const auto connection = QObject::connect(&Session, &TDeviceSession::ExchangeFinished, &loop,
                                             [&](const TExchangeOutcome &Outcome) {
                                                 outcome = Outcome;
                                                 loop.quit();
                                             });
    Session.Start(Action);
    // The handler is connected before Start because an exchange that cannot be built finishes
    // inside it. The loop must be skipped then: its quit came before exec and would not end it.
    if (Session.Running())
        loop.exec();
    QObject::disconnect(connection);
    return outcome;
}

TRebootRun RunReboot(TDeviceSession &Session, const std::function<bool(int Seconds)> &Waiting) {
    TRebootRun run;
    // A copy, because a successful reboot may change the session's device settings; the end of the
    // run compares the two.
    const TDeviceConnSettings before = Session.Connection().Device;
    if (Session.Config().empty())
        Session.LoadPatterns();
    RunExchange(Session, TDeviceAction::Read);
    const TExchangeOutcome sent = RunExchange(Session, TDeviceAction::Reboot);
    run.Text = sent.Success ? CommandSentText(dcReboot) : sent.ErrorText;
    // Waiting is asked only once the command went out, and gets whole seconds made from
    // milliseconds. An empty Waiting means wait; a refusal ends the run as a success.
    if (!sent.Success || (Waiting && !Waiting(TReadConfigAfterRebootThread::WaitMs / 1000))) {
        run.Success = sent.Success;
        return run;
    }
    // Goes to the address and line settings Update left in the connection after the reboot, not to
    // those in before.
    const TExchangeOutcome back = RunExchange(Session, TDeviceAction::ReadAfterReboot);
    const TDeviceConnSettings after = Session.Connection().Device;
    run.Success = back.Success;
    if (!back.Success) {
        run.Text += QStringLiteral(", но после перезагрузки устройство не ответило (адрес %1): %2")
                        .arg(after.Address)
                        .arg(back.ErrorText);
        return run;
    }
    run.Text += QStringLiteral("; устройство снова отвечает, адрес %1").arg(after.Address);
    // The address is reported in any case, so only the line settings are compared here.
    if (after.Speed != before.Speed || after.Parity != before.Parity ||
        after.StopBits != before.StopBits)
        run.Text += QStringLiteral(", новые настройки линии");
    return run;
}

std::optional<TDeviceConnSettings> DeviceModbusSettings(const TDeviceConfig &Config) {
    for (const auto &block : Config) {
        if (block->Name != QLatin1String("modbusData"))
            continue;
        // Gives -1 for a setting that is missing or not a word; the range check below refuses -1
        // for each of the four values.
        const auto word = [&](const char *Code) -> int {
            const auto *setting =
                dynamic_cast<const TWordSetting *>(block->SettingByCodeName(QLatin1String(Code)));
            return setting ? int(setting->Value) : -1;
        };
        const int address = word("modbusAddress");
        const int speed = word("modbusSpeed");
        const int parity = word("modbusParity");
        const int stopBits = word("modbusStopBits");
        // The speed is an index into ModbusSpeeds, not a baud rate, so its last valid value is the
        // list's size less one. Addresses 0 and 248 are both refused. One bad value discards all
        // four.
        if (address < 1 || address > 247 || speed < 0 || speed >= int(ModbusSpeeds.size()) ||
            parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2)
            return std::nullopt;
        return TDeviceConnSettings{address, ModbusSpeeds[speed], parity, stopBits};
    }
    return std::nullopt;
}
