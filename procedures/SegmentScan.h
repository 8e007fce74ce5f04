#pragma once

#include "modbus/ModBusInterface.h"
#include "procedures/WorkerThread.h"
#include "settings/CommonData.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

// A device that answered a probe, with the line settings it answered under.
struct TFoundDevice {
    TDeviceConnSettings Settings;
    quint16 Version = 0;
};

// Receives the scan's progress on the thread it lives in (the main thread);
// the scan waits for each answer. Messages: 1 with the total number of
// probes, once before the first; 2 with the probes done so far after every
// probe; 3 with the number of devices found after a probe that found one,
// before its 2. An answer of 1 to a 2 or a 3 stops the scan.
class TScanProgressReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int ScanMessage(int WParam, int LParam) = 0;
};

// Searches a segment: every address of the range under every combination of
// speed, parity and stop bits between StartCfg and StopCfg, reading the
// version register of each. Start it with StartThread. Unlike the exchange
// threads it does not free itself: its owner keeps it as the scan's result
// and deletes it (the destructor waits for the thread to end).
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
    TScanProgressReceiver *const MainWindow;
    const int DefaultTimeout;

protected:
    void run() override;

private:
    void Scan();
    // Sends a progress message and returns whether the answer asks to stop.
    bool Notify(int WParam, int LParam);
};

// Number of speeds from A to B of ModbusSpeeds, both included; a speed that is
// not in the table counts as its first.
int SpeedCount(qint32 A, qint32 B);
// The speed after S in ModbusSpeeds; 230400 after the last and for a speed
// that is not in the table, which ends a loop over the table.
qint32 NextSpeed(qint32 S);
