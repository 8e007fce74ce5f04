#pragma once

#include "modbus/ModBusInterface.h"
#include "modbus/serial/SerialPort.h"

#include <QString>

// Modbus RTU over a serial line: the frame travels with its CRC-16, the
// answer is whatever arrives within the time-out.
class TModbusRTU : public TModbusInterface {
public:
    // APortName is the system's name of the port (COM3, \\.\COM12,
    // /dev/ttyUSB0); nothing is opened yet.
    explicit TModbusRTU(const QString &APortName);

    bool DoOpenPort() override;
    // Speed, parity, stop bits and the time-out (milliseconds). The state and
    // the time-outs are written only where they differ from the port's.
    bool DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) override;
    void DoClosePort() override;
    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override;

    // The checks of a received RTU frame (length, CRC) on BytesRead bytes of
    // Answer; on success AnswerLength is the frame without its CRC. Exposed
    // for the fuzz target.
    static bool CheckRtuAnswer(const TModbusBuffer &Answer, int BytesRead, int &AnswerLength);

    const QString &GetPortName() const { return PortName; }

private:
    QString PortName;
    // Closed by DoClosePort, or at the latest when the object goes.
    serial::SerialPort Port;
};
