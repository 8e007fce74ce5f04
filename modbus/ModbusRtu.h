#pragma once

#include "modbus/ModBusInterface.h"
#include "modbus/serial/SerialPort.h"

#include <QString>

// Modbus RTU over a serial line: the frame travels with its CRC-16. The
// answer is read as it arrives and ends the moment it is complete; its first
// bytes tell how long it is.
class TModbusRTU : public TModbusInterface {
public:
    // What a time-out of 0 (or less) means: the shortest wait a real line
    // allows, a USB adapter's batching and the device's turnaround included.
    static constexpr int ZeroTimeoutMs = 50;
    // Silence that ends an answer once it has begun. Well above the 16 ms in
    // which USB serial adapters hand bytes over, so their batches never cut
    // an answer in two; a complete answer never waits for it.
    static constexpr int AnswerGapMs = ZeroTimeoutMs;

    // APortName is the system's name of the port (COM3, \\.\COM12,
    // /dev/ttyUSB0); nothing is opened yet.
    explicit TModbusRTU(const QString &APortName);

    bool DoOpenPort() override;
    // Speed, parity, stop bits and the time-out (milliseconds): the longest
    // wait for an answer to begin. The state and the time-outs are written
    // only where they differ from the port's.
    bool DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) override;
    void DoClosePort() override;
    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override;

    // The checks of a received RTU frame (length, CRC) on BytesRead bytes of
    // Answer, of which Expected were awaited (0: the length could not be
    // told); on success AnswerLength is the frame without its CRC. Exposed
    // for the fuzz target.
    static bool CheckRtuAnswer(const TModbusBuffer &Answer, int BytesRead, int Expected,
                               int &AnswerLength);

    // The error 9 text of an answer that never began (nothing but silence
    // within the time-out), as opposed to one cut short.
    static QString SilenceText();

    const QString &GetPortName() const { return PortName; }

private:
    // Reads one answer into Answer; Received counts its bytes (CRC
    // included), Expected what its first bytes announced (0: unknown).
    bool ReceiveAnswer(TModbusBuffer &Answer, int &Received, int &Expected);

    QString PortName;
    // Closed by DoClosePort, or at the latest when the object goes.
    serial::SerialPort Port;
    int FTimeoutMs = ZeroTimeoutMs;
    int FGapMs = AnswerGapMs;
};
