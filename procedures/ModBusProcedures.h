#pragma once

#include "modbus/ModBusInterface.h"
#include "procedures/LineWorker.h"
#include "procedures/WorkerThread.h"
#include "settings/SettingsStore.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// The commands a controller takes as a write of 1 to its command registers.
enum TDeviceCommand {
    dcWriteToEEPRom,   // store the working settings in EEPROM
    dcReadFromEEPRom,  // load the settings from EEPROM
    dcFactoryDefaults, // return to factory settings
    dcReboot,          // restart the device
};

// PDU address of a command's register (register numbers 1400 to 1403).
constexpr int DeviceCommandAddress(TDeviceCommand Command) {
    return 1399 + static_cast<int>(Command);
}

// One complete exchange with a device. It runs either on a thread of its own
// (StartThread: open and set up its own transport, DoExchange, close; the
// thread runs its termination handler on the main thread and frees itself
// afterwards) or as a job of a line (RunOnLine, on the line's worker thread
// and the port the line keeps; the object is never started then). A failed
// exchange leaves Result false; the reason is its Modbus error, or
// FailureText for an error that is not a Modbus failure (such as a section
// that mixes read-only and writable registers).
class TDeviceExchangeThread : public QThread {
    Q_OBJECT
public:
    ~TDeviceExchangeThread() override;

    // Runs the exchange on the line's port, on the calling thread (the
    // line's worker); returns Result.
    bool RunOnLine(TLinePort &Port);

    // The exchange's own transport when it runs on its own thread.
    std::unique_ptr<TModbusInterface> Modbus;
    const TDeviceConnSettings DevSettings;
    const int DefaultTimeout;
    bool Result = false;
    // "Class: message" of an error raised during the work; empty otherwise.
    QString FailureText;
    // The last Modbus error this exchange recorded (none after a success
    // that cleared earlier attempts' failures): read it here rather than the
    // process-wide one, which another line's exchange may have overwritten.
    TModbusErrorRecord ModbusError;

protected:
    TDeviceExchangeThread(std::unique_ptr<TModbusInterface> AModbus,
                          const TDeviceConnSettings &ADevSettings, int ADefaultTimeout,
                          TNotifyEvent AOnTerminate);

    void run() override;
    virtual void DoExchange() = 0;
    // The transport DoExchange talks through.
    TModbusInterface &Wire() { return *FWire; }
    // Writes 1 to the command's register of the device.
    bool SendCommand(TDeviceCommand Command);

private:
    // Logs a failure that is no Modbus error and takes the thread's one.
    void Conclude();

    TModbusInterface *FWire = nullptr;
};

// Reads every section from the device (EEProm: after loading the settings
// from EEPROM). The sections belong to the caller, who leaves them alone
// until the handler has run.
class TReadConfigThread : public TDeviceExchangeThread {
    Q_OBJECT
public:
    TReadConfigThread(std::unique_ptr<TModbusInterface> AModbus,
                      const TDeviceConnSettings &ADevSettings, TDeviceConfig *ADeviceConfig,
                      int ADefaultTimeout, bool AEEPRom, TNotifyEvent AOnTerminate);

    TDeviceConfig *const DeviceConfig;
    const bool EEProm;

protected:
    void DoExchange() override;
    virtual void ExchangeBlock(TSettingsBlock &Block);
    virtual void BeforeBlocks();
    virtual void AfterBlocks();
};

// Reads every section after a restart or a factory reset: the device needs a
// while before it answers, so each read follows a pause of a second, and a
// failed one is tried again, for up to WaitMs and at least MaxAttempts reads. A read that
// succeeds after failed ones clears their Modbus error.
class TReadConfigAfterRebootThread : public TReadConfigThread {
    Q_OBJECT
public:
    static constexpr int MaxAttempts = 10;
    static constexpr int WaitMs = 30000;

    TReadConfigAfterRebootThread(std::unique_ptr<TModbusInterface> AModbus,
                                 const TDeviceConnSettings &ADevSettings,
                                 TDeviceConfig *ADeviceConfig, int ADefaultTimeout, bool AEEPRom,
                                 TNotifyEvent AOnTerminate);

    int Attempts = 0;

protected:
    void DoExchange() override;
};

// Writes the changed stretch of every section that has changes (EEProm: then
// stores the settings in EEPROM).
class TWriteConfigThread : public TReadConfigThread {
    Q_OBJECT
public:
    using TReadConfigThread::TReadConfigThread;

    // The sections whose changed stretch reached the device, in order; kept
    // when a later section fails, so the caller knows what the device holds.
    QStringList SectionsWritten;
    // Their titles, as their tabs name them.
    QStringList SectionTitlesWritten;

protected:
    void ExchangeBlock(TSettingsBlock &Block) override;
    void BeforeBlocks() override;
    void AfterBlocks() override;
};

// Sends one device command.
class TExecCommandThread : public TDeviceExchangeThread {
    Q_OBJECT
public:
    TExecCommandThread(std::unique_ptr<TModbusInterface> AModbus,
                       const TDeviceConnSettings &ADevSettings, TDeviceCommand ACommand,
                       int ADefaultTimeout, TNotifyEvent AOnTerminate);

    const TDeviceCommand Command;

protected:
    void DoExchange() override;
};
