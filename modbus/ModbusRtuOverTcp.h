#pragma once

#include "modbus/ModbusRtuStream.h"

#include <QString>

#include <memory>

class QTcpSocket;

// How to reach a serial converter in transparent mode.
struct TRtuOverTcpOptions {
    QString Host;
    int Port = 0;
    // The longest wait for an answer to begin and for a pause inside it, as
    // on a serial line (0 or less: TModbusRtuStream::ZeroTimeoutMs); it also
    // bounds the connect.
    int TimeoutMs = 0;
    // The converter hands back every request before the answer.
    bool Echo = false;
    // The least time between the end of one exchange and the next request.
    int PauseMs = 0;
};

// Modbus RTU inside a TCP stream to a serial-to-Ethernet converter in
// transparent mode: the RTU frames, CRC and all, with no MBAP header. The
// socket is used blocking on the thread that runs the exchange and is made
// there, on the first transaction. A connection the converter closed is made
// anew for the next request. Connection failures are Modbus error 20, as
// over Modbus TCP; everything the answer itself gets wrong is reported as on
// a serial line.
class TModbusRtuOverTcp : public TModbusRtuStream {
public:
    explicit TModbusRtuOverTcp(const TRtuOverTcpOptions &Options);
    ~TModbusRtuOverTcp() override;

    bool DoOpenPort() override { return true; }
    bool DoSetupPort(const TDeviceConnSettings &, int) override { return true; }
    void DoClosePort() override;

    // Whether Size bytes look like a Modbus TCP answer to Request (its first
    // four bytes taken for a transaction and protocol id): a length field
    // that counts the bytes behind the header, behind protocol id 0 or the
    // ids the request seemed to carry, as a gateway hands them back.
    static bool LooksLikeMbap(const quint8 *Request, const quint8 *Bytes, int Size);

protected:
    QString LineName() const override;
    bool BeginExchange() override;
    bool Send(const quint8 *Frame, int Size) override;
    bool Receive(quint8 *Into, int Size, quint32 WaitMs, int &Got) override;
    void AnswerRefused(const quint8 *Request, const quint8 *Bytes, int Size) override;

private:
    bool Connect();
    bool Failed(const QString &Context);

    QString FHost;
    quint16 FPort;
    std::unique_ptr<QTcpSocket> Conn;
};
