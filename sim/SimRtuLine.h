#pragma once

#include "sim/SimRtuFrames.h"
#include "sim/SimTcpServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class SimRequestLog;
class QSocketNotifier;
class QTimer;

// Modbus RTU on a pseudo-terminal: the master opens the slave side (printed
// by the simulator) as if it were a serial port. A device answers only when
// the speed and stop bits that the master set on the line are its own; the
// pseudo-terminal driver drops the parity flag, so parity is not compared.
class SimRtuLine : public QObject {
    Q_OBJECT
public:
    SimRtuLine(SimDeviceList devices, QObject *parent = nullptr);
    ~SimRtuLine() override;

    // Whether this system has pseudo-terminals to serve RTU on (Windows has
    // not: there open() fails and says so).
    static bool available();
    bool open(QString *error);
    QString slavePath() const { return FSlavePath; }
    // Where each request is reported; none by default.
    void setRequestLog(std::shared_ptr<SimRequestLog> log) { FLog = std::move(log); }
    // The adapter's echo and the least pause before a request is heard.
    void setPace(bool echo, int minPauseMs) {
        FPace->echo = echo;
        FPace->minPauseMs = minPauseMs;
    }

    // Speed and stop bits as the master set them on the slave side; false when
    // they cannot be read.
    bool lineSettings(int *speed, int *stopBits) const;

private:
    void keepParityRequestsWorking();
    void readable();
    void frameEnded();
    void handleFrame(const QByteArray &frame);
    void send(const QByteArray &bytes);

    SimDeviceList FDevices;
    int FMaster = -1;
    int FSlave = -1; // kept open so the line survives the master closing it
    QString FSlavePath;
    QSocketNotifier *FNotifier = nullptr;
    QTimer *FGap;
    QByteArray FBuffer;
    std::shared_ptr<SimRequestLog> FLog;
    std::shared_ptr<SimRtuPace> FPace;
};
