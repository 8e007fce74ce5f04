#pragma once

#include "modbus/ModBusInterface.h"
#include "modbus/serial/SerialPort.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>

// Modbus RTU over a serial line: the frame travels with its CRC-16. The
// answer is read as it arrives and ends the moment it is complete; its first
// bytes tell how long it is. Whole frames that are not the answer to our
// request (a neighbour's late answer, a device's repeated one) are set aside
// and the answer is awaited further.
class TModbusRTU : public TModbusInterface {
public:
    // What a time-out of 0 (or less) means: the shortest wait a real line
    // allows, a USB adapter's batching and the device's turnaround included.
    static constexpr int ZeroTimeoutMs = 50;
    // Silence that ends an answer whose length cannot be told: a function we
    // never ask for. Well above the 16 ms in which USB serial adapters hand
    // bytes over. Inside an answer of ours a pause may last the time-out: a
    // loaded computer, an adapter's latency timer or a converter can stall a
    // frame for longer than the gap. A complete answer never waits for either.
    static constexpr int AnswerGapMs = ZeroTimeoutMs;

    // APortName is the system's name of the port (COM3, \\.\COM12,
    // /dev/ttyUSB0); nothing is opened yet.
    explicit TModbusRTU(const QString &APortName);

    bool DoOpenPort() override;
    // Speed, parity, stop bits and the time-out (milliseconds): the longest
    // wait for an answer to begin, and for a pause inside it. The state and
    // the time-outs are written only where they differ from the port's.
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
    using Clock = std::chrono::steady_clock;

    // Reads the answer to Request into Answer; Received counts its bytes
    // (CRC included), Expected what its first bytes announced (0: unknown).
    // Frames that are not the answer are set aside; if nothing else comes in
    // time, the first of them is handed over for the checks to name.
    bool ReceiveAnswer(const QByteArray &Request, TModbusBuffer &Answer, int &Received,
                       int &Expected);
    // Reads one frame to the front of Line, which holds Held bytes already
    // (what came behind the last frame). Length is the frame's bytes (0: none
    // began by BeginBy), Expected its announced length (0: unknown).
    bool ReadFrame(TModbusBuffer &Line, int &Held, Clock::time_point BeginBy, int &Length,
                   int &Expected);
    // Whether the whole frame of Length bytes (good CRC) answers someone else
    // or repeats an answer already taken; then it is traced as set aside.
    bool NotOurs(const QByteArray &Request, const quint8 *Frame, int Length) const;

    QString PortName;
    // Closed by DoClosePort, or at the latest when the object goes.
    serial::SerialPort Port;
    int FTimeoutMs = ZeroTimeoutMs;
    int FGapMs = AnswerGapMs;
    // The last answer taken from each address and the request it answered:
    // a repeat of it is no answer to another request.
    struct TTakenAnswer {
        QByteArray Request;
        QByteArray Answer;
    };
    QHash<quint8, TTakenAnswer> FTaken;
};
