#pragma once

#include "modbus/ModBusInterface.h"
#include "modbus/ModbusFrame.h"
#include "share/Exceptions.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class QTcpSocket;

// Failures of a TCP exchange. They never leave the transport: each becomes
// Modbus error 20 with the class name and the message.
CONFIGURATOR_EXCEPTION(ETcpError, Exception)
// The gateway cannot be reached: refused, unknown name, connect time-out.
CONFIGURATOR_EXCEPTION(ETcpConnectError, ETcpError)
// No complete answer within the time-out.
CONFIGURATOR_EXCEPTION(ETcpReadTimeout, ETcpError)
// The gateway closed the connection before the answer was complete.
CONFIGURATOR_EXCEPTION(ETcpConnectionClosed, ETcpError)
// Any other failure of the socket (a write that does not go out).
CONFIGURATOR_EXCEPTION(ETcpSocketError, ETcpError)
// An answer header announcing more than a Modbus answer can hold: the
// connection is out of step (or the peer no gateway), and is made anew.
CONFIGURATOR_EXCEPTION(ETcpAnswerTooLong, ETcpError)
// The peer speaks the other framing: a converter that passes RTU frames
// where a gateway was expected, or the other way round.
CONFIGURATOR_EXCEPTION(ETcpWrongProtocol, ETcpError)

// How an ETcpWrongProtocol message ends: what answered instead.
QString LooksLikeGatewayText();   // Modbus TCP came back to RTU frames
QString LooksLikeConverterText(); // RTU frames came back to Modbus TCP

// Modbus TCP to a gateway: each request travels behind an MBAP header.
// The socket is used blocking on the thread that runs the exchange; it is
// made there, on the first transaction, because a socket belongs to the
// thread that creates it. The connection is kept until DoClosePort.
class TModbusTCP : public TModbusInterface {
public:
    // What a time-out of 0 (or less) means: the shortest wait the field can
    // otherwise say. No exchange may wait without limit.
    static constexpr int ZeroTimeoutSeconds = 1;
    // The unit id and the largest protocol data unit (253 bytes).
    static constexpr int MaxAnswerLength = 254;

    // ATimeout in seconds bounds the connect and each read.
    TModbusTCP(const QString &AAddress, int APort, int ATimeout);
    ~TModbusTCP() override;

    // The connection is made by the first transaction; line settings do not
    // apply. Neither can fail.
    bool DoOpenPort() override { return true; }
    bool DoSetupPort(const TDeviceConnSettings &, int) override { return true; }
    void DoClosePort() override;
    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override;

    // Reads answers (header, then as many bytes as its length field says)
    // until one carries ExpectedId; the others are late answers to
    // earlier requests and are dropped. A length field above
    // MaxAnswerLength is refused at once. ReadExactly(Into, Size) stores
    // exactly Size bytes at Into or throws an ETcpError. Exposed for the fuzz
    // target, which feeds it from memory.
    using TReadExactly = std::function<void(char *Into, int Size)>;
    static void ReadAnswer(quint16 ExpectedId, const TReadExactly &ReadExactly,
                           TModbusBuffer &Answer, int &AnswerLength);

protected:
    QString LineName() const override;

private:
    friend void SetTcpTransactionId(TModbusTCP &Tcp, quint16 Id);

    void Connect();
    void ReadExactly(char *Into, int Size);
    // Whether what came back for the request to Unit, the bytes read so far
    // and those still waiting, is an RTU frame: a converter in transparent
    // mode rather than a gateway.
    bool AnsweredInRtu(quint8 Unit);
    [[noreturn]] void ThrowSocketFailure(const QString &context, bool reading);

    QString FHost;
    quint16 FPort;
    int FTimeoutMs;
    std::unique_ptr<QTcpSocket> Conn;
    // Counts on over the object's life, wrapping from 65535 to 0.
    quint16 TransactionId = 0;
    // The first bytes read for the current request.
    std::array<quint8, MaxRtuFrameLength> FSeen{};
    int FSeenCount = 0;
};
