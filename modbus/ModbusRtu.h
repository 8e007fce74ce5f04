#pragma once

#include "modbus/ModbusRtuStream.h"
#include "modbus/serial/SerialPort.h"

#include <QString>

// Modbus RTU over a serial line (the framing is TModbusRtuStream's).
class TModbusRTU : public TModbusRtuStream {
public:
    // APortName is the system's name of the port (COM3, \\.\COM12,
    // /dev/ttyUSB0); nothing is opened yet.
    explicit TModbusRTU(const QString &APortName);

    bool DoOpenPort() override;
    // Speed, parity, stop bits and the time-out (milliseconds): the longest
    // wait for an answer to begin, and for a pause inside it. The state and
    // the time-outs are written only where they differ from the port's.
    bool DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) override;
    void DoClosePort() override;

    const QString &GetPortName() const { return PortName; }

protected:
    QString LineName() const override { return PortName; }
    bool BeginExchange() override;
    bool Send(const quint8 *Frame, int Size) override;
    bool Receive(quint8 *Into, int Size, quint32 WaitMs, int &Got) override;

private:
    QString PortName;
    // Closed by DoClosePort, or at the latest when the object goes.
    serial::SerialPort Port;
};
