#include "modbus/ModbusRtuOverTcp.h"

#include "modbus/ModbusTcp.h"
#include "modbus/TcpConnect.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

constexpr int MbapHeaderSize = 6;
// The unit id and the function code: the least a Modbus TCP answer carries.
constexpr int MinMbapLength = 2;

} // namespace

TModbusRtuOverTcp::TModbusRtuOverTcp(const TRtuOverTcpOptions &Options)
    : FHost(Options.Host)
    , FPort(static_cast<quint16>(Options.Port)) {
    SetTimeouts(Options.TimeoutMs, 0);
    SetEcho(Options.Echo);
    SetExchangePauseMs(Options.PauseMs);
}

// The socket is normally gone already (DoClosePort, on its own thread).
TModbusRtuOverTcp::~TModbusRtuOverTcp() = default;

void TModbusRtuOverTcp::DoClosePort() {
    if (!Conn)
        return;
    Conn->abort();
    Conn.reset();
}

bool TModbusRtuOverTcp::LooksLikeMbap(const quint8 *Request, const quint8 *Bytes, int Size) {
    if (Size < MbapHeaderSize + MinMbapLength ||
        (Bytes[4] << 8 | Bytes[5]) != Size - MbapHeaderSize)
        return false;
    const bool protocolZero = Bytes[2] == 0 && Bytes[3] == 0;
    return protocolZero || std::equal(Bytes, Bytes + 4, Request);
}

QString TModbusRtuOverTcp::LineName() const {
    return QStringLiteral("%1:%2").arg(FHost).arg(FPort);
}

bool TModbusRtuOverTcp::BeginExchange() {
    // Converters close idle connections. A look at the socket without
    // waiting notices such a close, and the request goes out on a new
    // connection instead of failing on the dead one.
    if (Conn && Conn->state() == QAbstractSocket::ConnectedState)
        Conn->waitForReadyRead(0);
    if (!Conn || Conn->state() != QAbstractSocket::ConnectedState)
        return Connect();
    // What came behind the last answer (a late copy, noise) is no part of
    // the next one, as on a serial line.
    Conn->readAll();
    return true;
}

bool TModbusRtuOverTcp::Connect() {
    ForgetAnswers();
    const QString failure = ConnectTcp(Conn, FHost, FPort, TimeoutMs());
    if (failure.isEmpty())
        return true;
    SetModbusError(TModbusError::meTcp, ETcpConnectError(failure).describe(), false);
    return false;
}

bool TModbusRtuOverTcp::Send(const quint8 *Frame, int Size) {
    const QString context = QStringLiteral("Не удалось отправить запрос преобразователю");
    if (Conn->write(reinterpret_cast<const char *>(Frame), Size) != Size)
        return Failed(context);
    while (Conn->bytesToWrite() > 0) {
        if (!Conn->waitForBytesWritten(TimeoutMs()))
            return Failed(context);
    }
    return true;
}

bool TModbusRtuOverTcp::Receive(quint8 *Into, int Size, quint32 WaitMs, int &Got) {
    Got = 0;
    if (Conn->bytesAvailable() == 0) {
        // What the converter sent before closing is read first.
        if (Conn->state() != QAbstractSocket::ConnectedState)
            return Failed(QString());
        if (!Conn->waitForReadyRead(int(std::max<quint32>(WaitMs, 1))) &&
            Conn->bytesAvailable() == 0) {
            if (Conn->error() == QAbstractSocket::SocketTimeoutError)
                return true;
            return Failed(QStringLiteral("Не удалось получить ответ преобразователя"));
        }
    }
    Got = int(Conn->read(reinterpret_cast<char *>(Into), Size));
    if (Got < 0) {
        Got = 0;
        return Failed(QStringLiteral("Не удалось получить ответ преобразователя"));
    }
    return true;
}

bool TModbusRtuOverTcp::Failed(const QString &Context) {
    if (Conn->state() != QAbstractSocket::ConnectedState ||
        Conn->error() == QAbstractSocket::RemoteHostClosedError) {
        SetModbusError(
            TModbusError::meTcp,
            ETcpConnectionClosed(QStringLiteral("Преобразователь закрыл соединение")).describe(),
            false);
    } else {
        SetModbusError(
            TModbusError::meTcp,
            ETcpSocketError(Context + QStringLiteral(": ") + Conn->errorString()).describe(),
            false);
    }
    // Whatever is left of the stream is out of step: the next request goes
    // out on a new connection.
    Conn->abort();
    return false;
}

void TModbusRtuOverTcp::AnswerRefused(const quint8 *Request, const quint8 *Bytes, int Size) {
    // The frame was cut where an RTU answer would end; the rest of what came
    // tells whether a Modbus TCP gateway answered instead.
    TModbusBuffer whole{};
    std::copy_n(Bytes, Size, whole.begin());
    int held = Size;
    for (;;) {
        // A converter that closed after it leaves the refusal as it was.
        if (Conn->bytesAvailable() == 0 && Conn->state() != QAbstractSocket::ConnectedState)
            break;
        int got = 0;
        if (held >= ModbusBufferSize ||
            !Receive(whole.data() + held, ModbusBufferSize - held, quint32(GapMs()), got) ||
            got == 0)
            break;
        held += got;
    }
    if (!LooksLikeMbap(Request, whole.data(), held))
        return;
    SetModbusError(
        TModbusError::meTcp,
        ETcpWrongProtocol(QStringLiteral("Ответ не в формате RTU: ") + LooksLikeGatewayText())
            .describe(),
        false);
}
