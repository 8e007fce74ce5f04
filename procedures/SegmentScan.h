#pragma once

#include "modbus/ModBusInterface.h"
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

// The scan's progress messages; the value sent with each follows its name.
enum class TScanMessage {
    Maximum,    // the total number of probes, once before the first
    Position,   // the probes done so far, after every probe
    FoundCount, // the devices found, after a probe that found one, before its Position
};

// The receiver's answer to a progress message.
enum class TScanAnswer { Continue, Stop };

// Receives the scan's progress on the thread it lives in, the thread that
// owns the scan (the main thread); the scan waits for each answer. Stop in
// answer to a Position or a FoundCount ends the scan.
class TScanProgressReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual TScanAnswer ScanMessage(TScanMessage Message, int Value) = 0;
};

// Searches a segment: every address of the range under every combination of
// speed, parity and stop bits between StartCfg and StopCfg, reading the
// version register of each. Start it with StartThread. Unlike the exchange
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
    // Used on the owner's thread only; a receiver that is gone gets no more
    // messages, and the scan goes on without them.
    const QPointer<TScanProgressReceiver> MainWindow;
    const int DefaultTimeout;

protected:
    void run() override;

private:
    void Scan();
    // Sends a progress message and returns whether the answer asks to stop.
    bool Notify(TScanMessage Message, int Value);

    // The hand-over of one message's answer, and the destructor's stop.
    const bool FHasReceiver;
    QMutex FReplyLock;
    QWaitCondition FReplyArrived;
    bool FReplied = false;
    TScanAnswer FAnswer = TScanAnswer::Continue;
    bool FStopping = false;
};

// Number of speeds from A to B of ModbusSpeeds, both included; a speed that is
// not in the table counts as its first.
int SpeedCount(qint32 A, qint32 B);
// The speed after S in ModbusSpeeds; 230400 after the last and for a speed
// that is not in the table, which ends a loop over the table.
qint32 NextSpeed(qint32 S);
