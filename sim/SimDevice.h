#pragma once

#include "SimFaults.h"
#include "SimPump.h"
#include "SimRegisterMap.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// The line settings of a controller: its Modbus address and the serial
// parameters it listens with.
struct SimLineSettings {
    int address = 10;
    int speed = 9600;
    int parity = 2; // 0 none, 1 odd, 2 even
    int stopBits = 1;
    bool operator==(const SimLineSettings &) const = default;
};

// Modbus exception codes the controller answers with.
enum SimException : quint8 {
    seIllegalFunction = 1,
    seIllegalAddress = 2,
    seIllegalValue = 3,
};

// One simulated controller: working registers, the EEPROM copy, the command
// registers, the reboot with its silent period, live readings and faults.
// Every call takes the current monotonic time in milliseconds, so the time
// the device lives in is the caller's; transports pass SimDevice::clock().
// Thread-safe: the transports run on the simulator's thread while tests and
// the command line may poke at faults and the leak flag from another.
class SimDevice {
public:
    // PDU addresses of the command registers (register numbers 1400 to 1403).
    static constexpr int CommandStore = 1399;
    static constexpr int CommandLoad = 1400;
    static constexpr int CommandFactory = 1401;
    static constexpr int CommandReboot = 1402;

    SimDevice(std::shared_ptr<const SimRegisterMap> map, const SimLineSettings &line,
              quint16 version, qint64 nowMs = clock());

    // What is wrong with `line` for this register map (empty when it is fine):
    // the speed must be one of the map's speed list, parity 0 to 2, stop bits 1 or 2.
    static QString lineProblem(const SimRegisterMap &map, const SimLineSettings &line);
    // Milliseconds of a process-wide monotonic clock.
    static qint64 clock();

    // The line settings given at creation: the device's identity in the state file.
    SimLineSettings configured() const { return FConfigured; }
    // The line settings in effect, finishing a reboot whose silent period is over.
    SimLineSettings line(qint64 nowMs);
    // Handles one request PDU (function code and data). No value means the
    // device stays silent: rebooting, a fault, or an empty PDU. `lateMs`, if
    // given, gets how much later than usual the answer is due to leave (the
    // reboot echo under the reboot-answer=late fault), else 0.
    std::optional<QByteArray> process(const QByteArray &pdu, qint64 nowMs, int *lateMs = nullptr);

    SimFaults faults() const;
    // New faults; the count of answered requests and a timed error start over.
    void setFaults(const SimFaults &faults);
    bool leak(qint64 nowMs = clock());
    void setLeak(bool leak, qint64 nowMs = clock());
    int silentPeriodMs() const;
    void setSilentPeriodMs(int ms);
    bool rebooting(qint64 nowMs);

    // Working registers, register numbers counted from 1 (for tests and tools).
    quint16 reg(int number, qint64 nowMs = clock());
    // The EEPROM copy, one vector per range of the register map.
    QVector<QVector<quint16>> eeprom() const;
    // Replaces the EEPROM copy (from the state file) and boots from it, as a
    // controller does after power-up. Vectors that do not fit the map are skipped.
    void bootFromEeprom(const QVector<QVector<quint16>> &eeprom, qint64 nowMs = clock());
    // Called (without the device's lock held) after each store to EEPROM.
    void setEepromStoredHandler(std::function<void()> handler);

private:
    // What a request did besides its answer.
    struct Outcome {
        bool stored = false;
        bool rebooted = false;
    };

    QByteArray readRegisters(const QByteArray &pdu);
    QByteArray writeRegister(const QByteArray &pdu, qint64 nowMs, Outcome *outcome);
    QByteArray writeRegisters(const QByteArray &pdu, qint64 nowMs, Outcome *outcome);
    void runCommand(int command, qint64 nowMs, Outcome *outcome);
    std::optional<quint8> refusedByFault(const QByteArray &pdu) const;
    std::optional<quint8> checkWrite(int reg, const QVector<quint16> &values) const;
    void store(int reg, const QVector<quint16> &values);
    void setNamed(const QString &name, quint16 value);
    quint16 named(const QString &name, quint16 fallback) const;
    void finishRebootIfDue(qint64 nowMs);
    void boot();
    void copyWritable(const QVector<QVector<quint16>> &from, QVector<QVector<quint16>> &to) const;
    // A setting of the map by name with its codec, made on first use; null
    // when the map has no such setting.
    struct Field {
        const SimSettingPlace *place = nullptr;
        std::shared_ptr<SimCodec> codec;
    };
    const Field &field(const QString &name);
    double value(const QString &name, double fallback);
    SimPumpSettings pumpSettings();
    void refreshLive(qint64 nowMs);
    void putLive(const QString &name, double value);

    mutable QMutex FLock;
    std::shared_ptr<const SimRegisterMap> FMap;
    SimLineSettings FConfigured;
    SimLineSettings FLine;
    QVector<QVector<quint16>> FWorking;
    QVector<QVector<quint16>> FEeprom;
    SimFaults FFaults;
    bool FLeak = false;
    int FSilentPeriodMs = 3000;
    std::optional<qint64> FRebootEndsMs;
    std::function<void()> FOnStored;
    QHash<QString, Field> FFields;
    int FAnswered = 0; // requests answered, for the answer-first fault
    // Live readings: the pump model, run up to the time of each read.
    qint64 FStartMs = 0;
    SimPump FPump;
    bool FLeakFired = false; // the leak-at fault has fired
    bool FErrorFired = false;
    int FError = 0; // the error code the error-at fault raised
};
