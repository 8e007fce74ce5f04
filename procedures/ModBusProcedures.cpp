#include "procedures/ModBusProcedures.h"

#include "procedures/ModBusProceduresTesting.h"
#include "share/OrlentaLog.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

// The pause after a failed read of the re-read after a reboot, and how long
// the re-read keeps trying; tests shorten both.
std::atomic<int> RetryPauseMs{1000};
std::atomic<int> RebootWaitMs{TReadConfigAfterRebootThread::WaitMs};

} // namespace

void SetRebootRetryPause(int Ms) {
    RetryPauseMs = Ms;
}

void SetRebootWaitLimit(int Ms) {
    RebootWaitMs = Ms;
}

TDeviceExchangeThread::TDeviceExchangeThread(std::unique_ptr<TModbusInterface> AModbus,
                                             const TDeviceConnSettings &ADevSettings,
                                             int ADefaultTimeout, TNotifyEvent AOnTerminate)
    : Modbus(std::move(AModbus))
    , DevSettings(ADevSettings)
    , DefaultTimeout(ADefaultTimeout) {
    ConnectTermination(this, std::move(AOnTerminate), true);
}

TDeviceExchangeThread::~TDeviceExchangeThread() {
    wait();
}

void TDeviceExchangeThread::run() {
    Result = false;
    FWire = Modbus.get();
    FailureText = RunOnOpenPort(*Modbus, [this] {
        if (Modbus->DoSetupPort(DevSettings, DefaultTimeout))
            DoExchange();
    });
    Conclude();
}

bool TDeviceExchangeThread::RunOnLine(TLinePort &Port) {
    Result = false;
    // The line's thread runs other jobs too: this exchange's error is its own.
    const TModbusErrorScope errors;
    FailureText = CatchAtEdge([&] {
        FWire = Port.Open(DevSettings, DefaultTimeout);
        if (FWire)
            DoExchange();
    });
    Conclude();
    return Result;
}

void TDeviceExchangeThread::Conclude() {
    FWire = nullptr;
    // An error raised by the work is no Modbus failure, so its text is kept
    // for the main window and written to the log like every other error. A
    // log that cannot be written loses the entry and nothing else.
    if (!FailureText.isEmpty()) {
        Result = false;
        CatchAtEdge([this] { WriteLog(FailureText); });
    }
    ModbusError = ThreadModbusError();
}

bool TDeviceExchangeThread::SendCommand(TDeviceCommand Command) {
    return Wire().WriteRegister(DevSettings.Address, DeviceCommandAddress(Command), 1);
}

TReadConfigThread::TReadConfigThread(std::unique_ptr<TModbusInterface> AModbus,
                                     const TDeviceConnSettings &ADevSettings,
                                     TDeviceConfig *ADeviceConfig, int ADefaultTimeout,
                                     bool AEEPRom, TNotifyEvent AOnTerminate)
    : TDeviceExchangeThread(std::move(AModbus), ADevSettings, ADefaultTimeout,
                            std::move(AOnTerminate))
    , DeviceConfig(ADeviceConfig)
    , EEProm(AEEPRom) {}

void TReadConfigThread::DoExchange() {
    BeforeBlocks();
    if (!Result)
        return;
    for (const auto &block : *DeviceConfig) {
        ExchangeBlock(*block);
        if (!Result)
            return;
    }
    AfterBlocks();
}

void TReadConfigThread::BeforeBlocks() {
    Result = EEProm ? SendCommand(dcReadFromEEPRom) : true;
}

void TReadConfigThread::ExchangeBlock(TSettingsBlock &Block) {
    qint32 address = 0;
    qint32 count = 0;
    Block.RegistersToRead(address, count);
    TRegisters registers;
    Result = Wire().ReadRegisters(DevSettings.Address, address - 1, count, registers);
    if (Result)
        Block.FromRegisters(registers);
}

void TReadConfigThread::AfterBlocks() {}

TReadConfigAfterRebootThread::TReadConfigAfterRebootThread(
    std::unique_ptr<TModbusInterface> AModbus, const TDeviceConnSettings &ADevSettings,
    TDeviceConfig *ADeviceConfig, int ADefaultTimeout, bool AEEPRom, TNotifyEvent AOnTerminate)
    : TReadConfigThread(std::move(AModbus), ADevSettings, ADeviceConfig, ADefaultTimeout, AEEPRom,
                        std::move(AOnTerminate)) {}

void TReadConfigAfterRebootThread::DoExchange() {
    // A device that has just been told to restart cannot answer yet: every
    // attempt, the first included, follows a pause. A controller may take
    // many seconds to start: the attempts go on until the wait limit has
    // passed, and there are never fewer than MaxAttempts.
    Attempts = 0;
    QElapsedTimer waited;
    waited.start();
    while (Attempts < MaxAttempts || waited.elapsed() < RebootWaitMs) {
        msleep(RetryPauseMs);
        ++Attempts;
        TReadConfigThread::DoExchange();
        if (Result) {
            // The earlier attempts' failure is over; it must not be shown
            // later by a failure that records no Modbus error of its own.
            if (Attempts > 1)
                ClearModbusError();
            return;
        }
    }
}

void TWriteConfigThread::BeforeBlocks() {
    Result = true;
}

void TWriteConfigThread::ExchangeBlock(TSettingsBlock &Block) {
    Result = true;
    if (!Block.HasChanges())
        return;
    qint32 address = 0;
    qint32 count = 0;
    Block.RegistersToWrite(address, count);
    if (count <= 0)
        return;
    TRegisters registers(count);
    Block.ToRegisters(registers);
    Result = Wire().WriteRegisters(DevSettings.Address, address - 1, count, registers);
    if (Result) {
        Block.ApplyChanges();
        SectionsWritten << Block.Name;
        SectionTitlesWritten << Block.Title;
    }
}

void TWriteConfigThread::AfterBlocks() {
    Result = EEProm ? SendCommand(dcWriteToEEPRom) : true;
}

TExecCommandThread::TExecCommandThread(std::unique_ptr<TModbusInterface> AModbus,
                                       const TDeviceConnSettings &ADevSettings,
                                       TDeviceCommand ACommand, int ADefaultTimeout,
                                       TNotifyEvent AOnTerminate)
    : TDeviceExchangeThread(std::move(AModbus), ADevSettings, ADefaultTimeout,
                            std::move(AOnTerminate))
    , Command(ACommand) {}

void TExecCommandThread::DoExchange() {
    Result = SendCommand(Command);
}
