#pragma once

#include "procedures/WorkerThread.h"

#include <QStringList>
#include <QThread>

// Lists the machine's serial ports under the names the system shows for them,
// "description (COM5)" on Windows and "description (/dev/ttyUSB0)" elsewhere,
// on a worker thread so that the main window is usable at once. Start it with
// StartThread; it frees itself after its termination handler has run.
class TEnumComPortsThread final : public QThread {
    Q_OBJECT
public:
    explicit TEnumComPortsThread(TNotifyEvent onTerminate);

    // Replaces the contents of tgt with the names found. Call it from the
    // termination handler, when run() has ended.
    void AssignPortNames(QStringList &tgt) const;

protected:
    void run() override;

private:
    QStringList FPortNames;
};

// Keeps the captions that name a serial port and sorts them in port order.
QStringList FilterPortCaptions(const QStringList &captions);
// Port order: by the number after "(COM" (COM2 before COM10; a number that
// does not read counts as 0); "(/dev/...)" names by path with their trailing
// numbers compared as numbers. Negative, zero or positive like a comparator.
int ComparePorts(const QString &name1, const QString &name2);
// The file name to open for a port's display name: "COM3" for "... (COM3)",
// "\\.\COM12" for numbers of two digits and more, the path for "... (/dev/x)",
// and the name itself otherwise.
QString ComPortFileName(const QString &name);
