#include "modbus/ModbusTcp.h"
#include "modbus/ModbusTcpTesting.h"

#include "modbus/ModbusRtuStream.h"
#include "modbus/TcpConnect.h"
#include "share/OrlentaLog.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <climits>

namespace {

constexpr int MbapHeaderSize = 6;

int wordAt(const char *bytes, int offset) {
    return static_cast<quint8>(bytes[offset]) << 8 | static_cast<quint8>(bytes[offset + 1]);
}

// The hex dump is made only when the trace is written: a poll without the
// trace does not pay for it.
void trace(const char *prefix, const char *bytes, int size) {
    if (!IsVerboseLog())
        return;
    ModbusTrace(QString::fromUtf8(prefix) +
                BytesToHex(reinterpret_cast<const quint8 *>(bytes), size));
}

} // namespace

QString LooksLikeGatewayText() {
    return QStringLiteral("похоже на шлюз Modbus TCP");
}

QString LooksLikeConverterText() {
    return QStringLiteral("похоже на преобразователь RTU через TCP");
}

TModbusTCP::TModbusTCP(const QString &AAddress, int APort, int ATimeout)
    : FHost(AAddress)
    , FPort(static_cast<quint16>(APort))
    // Taken literally, 0 would fail every exchange at once (and to the socket
    // it means no limit): it stands for the shortest practical wait.
    , FTimeoutMs(int(std::min<qint64>(qint64(ATimeout > 0 ? ATimeout : ZeroTimeoutSeconds) * 1000,
                                      INT_MAX))) {}

// The socket is normally gone already (DoClosePort, on its own thread).
TModbusTCP::~TModbusTCP() = default;

void TModbusTCP::DoClosePort() {
    if (!Conn)
        return;
    Conn->abort();
    Conn.reset();
}

bool TModbusTCP::DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                               int &AnswerLength) {
    ++TransactionId;
    std::array<char, MbapHeaderSize + ModbusBufferSize> frame{};
    const int frameSize = MbapHeaderSize + RequestLength;
    frame[0] = static_cast<char>(TransactionId >> 8);
    frame[1] = static_cast<char>(TransactionId);
    frame[4] = static_cast<char>(RequestLength >> 8);
    frame[5] = static_cast<char>(RequestLength);
    std::copy_n(Request.begin(), RequestLength, frame.begin() + MbapHeaderSize);
    try {
        // Gateways close idle connections. A look at the socket without
        // waiting notices such a close, and the request goes out on a new
        // connection instead of failing on the dead one.
        if (Conn && Conn->state() == QAbstractSocket::ConnectedState)
            Conn->waitForReadyRead(0);
        if (!Conn || Conn->state() != QAbstractSocket::ConnectedState)
            Connect();
        const QString writeFailed = QStringLiteral("Не удалось отправить запрос шлюзу");
        if (Conn->write(frame.data(), frameSize) != frameSize)
            ThrowSocketFailure(writeFailed, false);
        while (Conn->bytesToWrite() > 0) {
            if (!Conn->waitForBytesWritten(FTimeoutMs))
                ThrowSocketFailure(writeFailed, false);
        }
        trace("Запрос ", frame.data(), frameSize);
        FSeenCount = 0;
        ReadAnswer(
            TransactionId, [this](char *into, int size) { ReadExactly(into, size); }, Answer,
            AnswerLength);
        return true;
    } catch (const Exception &e) {
        // The connection stays as it is: a late answer to this request is
        // dropped by the next one, and a closed connection is made again.
        // Only after a header no answer can have is the stream out of step:
        // the next request goes out on a new connection. An answer that never
        // made sense as Modbus TCP may be an RTU frame: the connection then
        // leads to a converter in transparent mode, and the user should know.
        const bool tooLong = dynamic_cast<const ETcpAnswerTooLong *>(&e);
        if ((tooLong || dynamic_cast<const ETcpReadTimeout *>(&e)) && AnsweredInRtu(Request[0])) {
            Conn->abort();
            SetModbusError(TModbusError::meTcp,
                           ETcpWrongProtocol(QStringLiteral("Ответ не в формате Modbus TCP: ") +
                                             LooksLikeConverterText())
                               .describe(),
                           false);
            return false;
        }
        if (tooLong)
            Conn->abort();
        SetModbusError(TModbusError::meTcp, e.describe(), false);
        return false;
    }
}

void TModbusTCP::ReadAnswer(quint16 ExpectedId, const TReadExactly &ReadExactly,
                            TModbusBuffer &Answer, int &AnswerLength) {
    char header[MbapHeaderSize];
    // A dropped late answer leaves Answer as it was.
    char body[MaxAnswerLength];
    for (;;) {
        ReadExactly(header, MbapHeaderSize);
        trace("Заголовок ответа ", header, MbapHeaderSize);
        // The protocol identifier (bytes 2 and 3) is not looked at: some
        // gateways put other values there.
        const int length = wordAt(header, 4);
        // The length field can announce up to 65535 bytes; waiting for more
        // than a Modbus answer holds would only wait out the time-out.
        if (length > MaxAnswerLength)
            throw ETcpAnswerTooLong(QStringLiteral("Заголовок ответа шлюза объявляет %1 байт, "
                                                   "больше, чем вмещает ответ Modbus (%2 байт)")
                                        .arg(length)
                                        .arg(MaxAnswerLength));
        AnswerLength = length;
        ReadExactly(body, length);
        trace("Ответ ", body, length);
        if (wordAt(header, 0) != ExpectedId)
            continue;
        std::copy_n(body, length, Answer.begin());
        return;
    }
}

QString TModbusTCP::LineName() const {
    return QStringLiteral("%1:%2").arg(FHost).arg(FPort);
}

void TModbusTCP::Connect() {
    const QString failure = ConnectTcp(Conn, FHost, FPort, FTimeoutMs);
    if (!failure.isEmpty())
        throw ETcpConnectError(failure);
}

void TModbusTCP::ReadExactly(char *Into, int Size) {
    // Each read of the header or of the body has the whole time-out.
    const QDeadlineTimer deadline(FTimeoutMs);
    while (Conn->bytesAvailable() < Size) {
        if (!Conn->waitForReadyRead(int(deadline.remainingTime())) && Conn->bytesAvailable() < Size)
            ThrowSocketFailure(QStringLiteral("Не удалось получить ответ шлюза"), true);
    }
    Conn->read(Into, Size);
    const int kept = std::min(Size, int(FSeen.size()) - FSeenCount);
    std::copy_n(Into, kept, FSeen.begin() + FSeenCount);
    FSeenCount += kept;
}

bool TModbusTCP::AnsweredInRtu(quint8 Unit) {
    std::array<quint8, MaxRtuFrameLength> bytes = FSeen;
    int count = FSeenCount;
    if (Conn && count < int(bytes.size()))
        count += int(Conn->peek(reinterpret_cast<char *>(bytes.data()) + count,
                                qint64(bytes.size()) - count));
    int length = 0;
    return count > 0 && bytes[0] == Unit && IsRtuAnswerFrame(bytes.data(), count, length);
}

void TModbusTCP::ThrowSocketFailure(const QString &context, bool reading) {
    if (reading && Conn->error() == QAbstractSocket::SocketTimeoutError)
        throw ETcpReadTimeout(QStringLiteral("Шлюз не ответил за %1 с").arg(FTimeoutMs / 1000));
    if (Conn->error() == QAbstractSocket::RemoteHostClosedError)
        throw ETcpConnectionClosed(QStringLiteral("Шлюз закрыл соединение"));
    throw ETcpSocketError(context + QStringLiteral(": ") + Conn->errorString());
}

void SetTcpTransactionId(TModbusTCP &Tcp, quint16 Id) {
    Tcp.TransactionId = Id;
}
