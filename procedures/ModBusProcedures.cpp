#include "procedures/ModBusProcedures.h"

#include "share/Exceptions.h"
#include "share/OrlentaLog.h"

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
    bool opened = false;
    // Nothing may leave run(): an exception escaping a thread ends the
    // program. Such an error is no Modbus failure, so it is kept here for the
    // main window and written to the log like every other error.
    try {
        opened = Modbus->DoOpenPort();
        if (opened && Modbus->DoSetupPort(DevSettings, DefaultTimeout))
            DoExchange();
    } catch (const std::exception &e) {
        Result = false;
        FailureText = DescribeException(e);
    }
    if (!FailureText.isEmpty())
        WriteLog(FailureText);
    if (opened)
        Modbus->DoClosePort();
}

bool TDeviceExchangeThread::SendCommand(TDeviceCommand Command) {
    return Modbus->WriteRegister(DevSettings.Address, DeviceCommandAddress(Command), 1);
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
    Result = Modbus->ReadRegisters(DevSettings.Address, address - 1, count, registers);
    if (Result)
        Block.FromRegisters(registers);
}

void TReadConfigThread::AfterBlocks() {}

TReadConfigAfterRebootThread::TReadConfigAfterRebootThread(
    std::unique_ptr<TModbusInterface> AModbus, const TDeviceConnSettings &ADevSettings,
    TDeviceConfig *ADeviceConfig, int ADefaultTimeout, bool AEEPRom, TNotifyEvent AOnTerminate,
    int ARetryPauseMs)
    : TReadConfigThread(std::move(AModbus), ADevSettings, ADeviceConfig, ADefaultTimeout, AEEPRom,
                        std::move(AOnTerminate))
    , RetryPauseMs(ARetryPauseMs) {}

void TReadConfigAfterRebootThread::DoExchange() {
    // Each attempt reads every section from the first; the pause follows
    // every failed attempt, the last one included.
    Attempts = 0;
    while (Attempts < MaxAttempts) {
        ++Attempts;
        TReadConfigThread::DoExchange();
        if (Result)
            return;
        msleep(RetryPauseMs);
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
    Result = Modbus->WriteRegisters(DevSettings.Address, address - 1, count, registers);
    if (Result)
        Block.ApplyChanges();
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
