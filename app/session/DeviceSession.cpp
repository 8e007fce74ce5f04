#include "app/session/DeviceSession.h"

#include "app/connection/ModbusSection.h"
#include "settings/SettingKinds.h"
#include "share/OrlentaLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>

TDeviceSession::TDeviceSession(QObject *Parent)
    : QObject(Parent)
    , FLine(std::make_shared<TLine>()) {}

TDeviceSession::~TDeviceSession() {
    if (FRunning)
        FRunning->wait();
    // A line shared with other sessions goes on with their jobs.
    if (FGiveBack)
        FGiveBack();
}

void TDeviceSession::SetConnection(const TConnectionChoice &Connection) {
    // A port kept open belongs to the connection before.
    if (Connection.Protocol != FConnection.Protocol ||
        Connection.PortName != FConnection.PortName || Connection.TcpHost != FConnection.TcpHost ||
        Connection.TcpPort != FConnection.TcpPort)
        FLine->Release();
    FConnection = Connection;
}

void TDeviceSession::ShareLine(std::shared_ptr<TLine> Line) {
    FLine->Release();
    FLine = std::move(Line);
}

void TDeviceSession::LoadPatterns() {
    FConfig.clear();
    LoadSettingsPatterns(FConfig);
    FLive.SectionsLoaded();
}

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
    FExchangeAsked = true;
    // After the poll on the wire, if any.
    FLine->Take([self = QPointer<TDeviceSession>(this), Action](TLine::TGiveBack GiveBack) {
        if (self)
            self->ExchangeOnLine(Action, std::move(GiveBack));
        else
            GiveBack();
    });
    emit ExchangeStarted(Action);
}

void TDeviceSession::ExchangeOnLine(TDeviceAction Action, TLine::TGiveBack GiveBack) {
    FGiveBack = std::move(GiveBack);
    const QString failure = CatchAtEdge([&] { Launch(Action); });
    if (failure.isEmpty())
        return;
    std::exchange(FGiveBack, nullptr)();
    FExchangeAsked = false;
    TExchangeOutcome outcome;
    outcome.Action = Action;
    outcome.ErrorText = failure;
    FJournal.Exchanged(QDateTime::currentMSecsSinceEpoch(), outcome);
    emit ExchangeFinished(outcome);
}

void TDeviceSession::Launch(TDeviceAction Action) {
    // A new device starts a new history.
    if (Action == TDeviceAction::Read) {
        FLive.NewDevice();
        // The log's entries from here on concern this device.
        const QString log = LogFileName();
        FJournal.Begin(log.isEmpty() ? 0 : QFileInfo(log).size());
    }
    const TDeviceConnSettings &device = FConnection.Device;
    const int timeout = ExchangeTimeout(FConnection);
    TNotifyEvent done = [self = QPointer<TDeviceSession>(this), Action](QObject *Thread) {
        if (self)
            self->Finished(Action, Thread);
    };
    auto command = [&](TDeviceCommand Command) {
        return StartThread<TExecCommandThread>(CreateModbus(FConnection), device, Command, timeout,
                                               std::move(done));
    };
    ClearModbusError();
    switch (Action) {
    case TDeviceAction::Read:
    case TDeviceAction::ReadAgain:
    case TDeviceAction::ReadEEProm:
        FRunning =
            StartThread<TReadConfigThread>(CreateModbus(FConnection), device, &FConfig, timeout,
                                           Action == TDeviceAction::ReadEEProm, std::move(done));
        break;
    case TDeviceAction::ReadAfterReboot:
        FRunning = StartThread<TReadConfigAfterRebootThread>(
            CreateModbus(FConnection), device, &FConfig, timeout, false, std::move(done));
        break;
    case TDeviceAction::Write:
    case TDeviceAction::WriteAndStore:
        FRunning = StartThread<TWriteConfigThread>(CreateModbus(FConnection), device, &FConfig,
                                                   timeout, Action == TDeviceAction::WriteAndStore,
                                                   std::move(done));
        break;
    case TDeviceAction::StoreEEProm:
        FRunning = command(dcWriteToEEPRom);
        break;
    case TDeviceAction::LoadEEProm:
        FRunning = command(dcReadFromEEPRom);
        break;
    case TDeviceAction::FactoryDefaults:
        FRunning = command(dcFactoryDefaults);
        break;
    case TDeviceAction::Reboot:
        FRunning = command(dcReboot);
        break;
    }
}

void TDeviceSession::Finished(TDeviceAction Action, QObject *Thread) {
    if (FRunning.data() == Thread)
        FRunning.clear();
    FExchangeAsked = false;
    if (FGiveBack)
        std::exchange(FGiveBack, nullptr)();
    const auto *exchange = qobject_cast<TDeviceExchangeThread *>(Thread);
    if (!exchange)
        return;
    TExchangeOutcome outcome = TakeOutcome(Action, *exchange);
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
        FState.StoredOrRebooted();
        break;
    case TDeviceAction::StoreEEProm:
    case TDeviceAction::LoadEEProm:
        // Stored, or the EEPROM's settings loaded over the working ones:
        // either way nothing written is left unstored.
        FState.StoredOrRebooted();
        break;
    case TDeviceAction::FactoryDefaults:
        return;
    }
    emit StateChanged();
}

void TDeviceSession::FollowStoredModbusSettings() {
    const auto device = DeviceModbusSettings(FConfig);
    if (!device || *device == FConnection.Device)
        return;
    // Over a gateway only the address is the device's own.
    if (FConnection.Protocol == TProtocol::TCP)
        FConnection.Device.Address = device->Address;
    else
        FConnection.Device = *device;
    emit ConnectionChanged();
}

TSettingsFileOutcome TDeviceSession::SaveToFile(const QString &FileName) {
    const TSettingsFileOutcome outcome = SaveSettingsToFile(FConfig, FileName);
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

void TDeviceSession::TakeFileValues(bool WithModbus) {
    CloseCompare();
    FState.ReadFromFile();
    ApplyFileValues(FConfig, WithModbus);
    Edited();
}

bool TDeviceSession::CompareWithFile() {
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

void TDeviceSession::AcceptFileValues(bool WithModbus) {
    ApplyFileValues(FConfig, WithModbus);
    FState.AcceptedFileValues();
    CloseCompare();
    Edited();
}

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
    loop.exec();
    QObject::disconnect(connection);
    // The worker frees itself after its handler; let it go before returning.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}

TRebootRun RunReboot(TDeviceSession &Session, const std::function<bool(int Seconds)> &Waiting) {
    TRebootRun run;
    const TDeviceConnSettings before = Session.Connection().Device;
    if (Session.Config().empty())
        Session.LoadPatterns();
    RunExchange(Session, TDeviceAction::Read);
    const TExchangeOutcome sent = RunExchange(Session, TDeviceAction::Reboot);
    run.Text = sent.Success ? CommandSentText(dcReboot) : sent.ErrorText;
    if (!sent.Success || (Waiting && !Waiting(TReadConfigAfterRebootThread::WaitMs / 1000))) {
        run.Success = sent.Success;
        return run;
    }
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
    if (after.Speed != before.Speed || after.Parity != before.Parity ||
        after.StopBits != before.StopBits)
        run.Text += QStringLiteral(", новые настройки линии");
    return run;
}

std::optional<TDeviceConnSettings> DeviceModbusSettings(const TDeviceConfig &Config) {
    for (const auto &block : Config) {
        if (block->Name != QLatin1String("modbusData"))
            continue;
        const auto word = [&](const char *Code) -> int {
            const auto *setting =
                dynamic_cast<const TWordSetting *>(block->SettingByCodeName(QLatin1String(Code)));
            return setting ? int(setting->Value) : -1;
        };
        const int address = word("modbusAddress");
        const int speed = word("modbusSpeed");
        const int parity = word("modbusParity");
        const int stopBits = word("modbusStopBits");
        if (address < 1 || address > 247 || speed < 0 || speed >= int(ModbusSpeeds.size()) ||
            parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2)
            return std::nullopt;
        return TDeviceConnSettings{address, ModbusSpeeds[speed], parity, stopBits};
    }
    return std::nullopt;
}
