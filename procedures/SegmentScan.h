#pragma once

#include "modbus/ModBusInterface.h"
#include "modbus/ModbusFailure.h"
#include "procedures/WorkerThread.h"
#include "settings/CommonData.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// A device that answered a probe, with the line settings it answered under.
struct TFoundDevice {
    TDeviceConnSettings Settings;
    quint16 Version = 0;
};

// How the probes under one line setting went. Every address probed is
// counted once, by its answer: a valid one, silence, a garbled answer (CRC,
// cut short, malformed), an exception, or a link that failed.
struct TScanLineTally {
    TDeviceConnSettings Line; // the address is 0
    int Probed = 0;
    QList<qint32> Answered; // the addresses found
    int Silent = 0;
    QList<qint32> Garbled; // the addresses that gave a garbled answer
    int Exceptions = 0;
    QList<quint8> ExceptionCodes; // each code once, in the order first seen
    int LinkFailures = 0;

    int GarbledCount() const { return int(Garbled.size()); }
};

// Why a scan asked whether to go on: the line could not be used, and
// waiting the time-out at every address would only say so again.
enum class TScanLinkTrouble {
    None = 0,
    ConnectionFailed = 1, // the port failed, the gateway refused or dropped the connection
    GatewaySilent = 2,    // the gateway took the connection but never answered
};

// The scan's progress messages; the value sent with each follows its name.
enum class TScanMessage {
    Maximum,    // the total number of probes, once before the first
    Position,   // the probes done so far, after every probe
    FoundCount, // the devices found, after a probe that found one, before its Position
    // The line cannot be used (the value is a TScanLinkTrouble), after the
    // Position of the probe that showed it; asked once per scan. Stop in
    // answer ends the scan, Continue goes on.
    LinkTrouble,
};

// The receiver's answer to a progress message.
enum class TScanAnswer { Continue, Stop };

// Receives the scan's progress on the thread it lives in, the thread that
// owns the scan (the main thread); the scan waits for each answer. Stop in
// answer to a Position, a FoundCount or a LinkTrouble ends the scan.
class TScanProgressReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual TScanAnswer ScanMessage(TScanMessage Message, int Value) = 0;
};

// Searches a segment: every address of the range under every combination of
// speed, parity and stop bits between StartCfg and StopCfg, reading the
// version register of each. Start it with StartThread.
//
// The scan asks its receiver whether to go on (LinkTrouble) when a probe
// finds the link failed, and, over Modbus TCP, after SilentProbesToAsk
// probes in a row in which the gateway did not answer at all, while nothing
// has answered yet; a scan with no receiver goes on. Unlike the exchange
// threads it does not free itself: its owner keeps it as the scan's result
// and deletes it. Deleting a scan that still runs stops it: the destructor
// answers its pending message itself and waits for the port to be closed.
class TSegmentScanThread : public QThread {
    Q_OBJECT
public:
    TSegmentScanThread(std::unique_ptr<TModbusInterface> AModbus, const TDeviceConnSettings &AStart,
                       const TDeviceConnSettings &AStop, int ADefaultTimeout,
                       TNotifyEvent AOnTerminate, TScanProgressReceiver *AMainWindow);
    ~TSegmentScanThread() override;

    // " в диапазоне адресов с 1 по 247, скорость 19200, ...": the fixed parts
    // of the ranges, for the caption of the found-devices page.
    QString ScanParams() const;
    // Column codes of the found-devices grid: 0 address, 1 speed, 2 parity,
    // 3 stop bits, 4 version; a line setting fixed for the scan has none.
    TIntegerArray GridColumns() const;

    std::unique_ptr<TModbusInterface> Modbus;
    const TDeviceConnSettings StartCfg;
    const TDeviceConnSettings StopCfg;
    // Written by the scan only; read them after the handler has been called.
    QList<TFoundDevice> Found;
    QStringList Errors;
    // One per line setting probed, in the order of the scan.
    QList<TScanLineTally> Tallies;
    // The trouble the receiver stopped the scan for; None when it did not.
    TScanLinkTrouble StoppedFor = TScanLinkTrouble::None;
    // The text of the last probe that failed, as the Modbus error gave it.
    QString LastFailureText;
    // Used on the owner's thread only; a receiver that is gone gets no more
    // messages, and the scan goes on without them.
    const QPointer<TScanProgressReceiver> MainWindow;
    const int DefaultTimeout;

    static constexpr int SilentProbesToAsk = 5;

protected:
    void run() override;

private:
    void Scan();
    // Counts the probe's outcome; returns the trouble to ask about, if any.
    TScanLinkTrouble Count(TScanLineTally &Tally, qint32 Address, bool Found);
    // Sends a progress message and returns whether the answer asks to stop.
    bool Notify(TScanMessage Message, int Value);

    // The hand-over of one message's answer, and the destructor's stop.
    const bool FHasReceiver;
    QMutex FReplyLock;
    QWaitCondition FReplyArrived;
    bool FReplied = false;
    TScanAnswer FAnswer = TScanAnswer::Continue;
    bool FStopping = false;
    // The link question: asked once, and only while nothing has answered.
    bool FAsked = false;
    bool FAnything = false;
    int FSilentInRow = 0;
};

// Number of speeds from A to B of ModbusSpeeds, both included; a speed that is
// not in the table counts as its first.
int SpeedCount(qint32 A, qint32 B);
// The speed after S in ModbusSpeeds; 230400 after the last and for a speed
// that is not in the table, which ends a loop over the table.
qint32 NextSpeed(qint32 S);
