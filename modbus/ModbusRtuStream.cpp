#include "modbus/ModbusRtuStream.h"

#include "modbus/ModbusCrc.h"
#include "modbus/ModbusFrame.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int CrcSize = 2;
// Address, function, one byte of data and the CRC.
constexpr int MinFrameLength = 5;

// A CRC as the messages show it: the first byte on the wire is the low-order
// byte of the 16-bit value.
QString crcText(quint8 first, quint8 second) {
    return QStringLiteral("%1").arg(second << 8 | first, 4, 16, QLatin1Char('0')).toUpper();
}

QString tooFewBytesText(int received, int expected) {
    return QString::asprintf("Не удалось прочесть данные из порта, прочитано только %d из %d байт",
                             received, expected);
}

void tooFewBytes(int received, int expected) {
    SetModbusError(TModbusError::meAnswerShort, tooFewBytesText(received, expected), false);
}

bool crcMatches(const quint8 *frame, int length) {
    const quint16 crc = ModbusCrc16(frame, length);
    return frame[length] == static_cast<quint8>(crc) &&
           frame[length + 1] == static_cast<quint8>(crc >> 8);
}

// What is left of the wait until deadline, rounded up: a read must not give
// up a millisecond early.
quint32 msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<quint32>(left.count()) : 0;
}

// Whether the Received bytes taken for the answer are the request itself: an
// adapter's echo. The answer's length is told by the request's own bytes
// then, so either the echo is cut short or the answer's first bytes follow
// it. A function 6 answer repeats its request by right, and passes; so does
// a whole frame cut from the request's start (a function 16 answer begins
// like its request, and its CRC may by chance match what follows there).
bool IsEchoOf(const quint8 *request, int requestSize, const quint8 *received, int receivedSize) {
    if (request[1] == FunctionWriteOne || receivedSize < MinFrameLength ||
        !std::equal(received, received + std::min(requestSize, receivedSize), request))
        return false;
    return receivedSize >= requestSize || !crcMatches(received, receivedSize - CrcSize);
}

} // namespace

bool IsRtuAnswerFrame(const quint8 *Bytes, int Size, int &Length) {
    const int frame = AnswerFrameLength(Bytes, Size);
    if (frame <= 0 || Size < frame + CrcSize || !crcMatches(Bytes, frame))
        return false;
    Length = frame + CrcSize;
    return true;
}

void TModbusRtuStream::SetTimeouts(int TimeoutMs, int GapMs) {
    // Taken literally, 0 would wait for nothing at all: it stands for the
    // shortest practical wait.
    FTimeoutMs = TimeoutMs > 0 ? TimeoutMs : ZeroTimeoutMs;
    FGapMs = std::max(AnswerGapMs, GapMs);
}

bool TModbusRtuStream::DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer,
                                     int RequestLength, int &AnswerLength) {
    const quint16 crc = ModbusCrc16(Request.data(), RequestLength);
    Request[RequestLength] = static_cast<quint8>(crc);
    Request[RequestLength + 1] = static_cast<quint8>(crc >> 8);
    const int frameLength = RequestLength + CrcSize;

    if (!BeginExchange() || !Send(Request.data(), frameLength))
        return false;
    ModbusTrace(QStringLiteral("Запрос ") + BytesToHex(Request.data(), frameLength));
    if (FEcho && !ReceiveEcho(Request.data(), frameLength))
        return false;

    int received = 0;
    int expected = 0;
    int held = 0;
    const QByteArray request(reinterpret_cast<const char *>(Request.data()), RequestLength);
    if (!ReceiveAnswer(request, Answer, received, expected, held))
        return false;
    ModbusTrace(QStringLiteral("Ответ ") + BytesToHex(Answer.data(), received));
    // An echo nobody asked for can even pass the checks (a read's has a good
    // CRC): it is named before them.
    const bool echo = !FEcho && IsEchoOf(Request.data(), frameLength, Answer.data(), received);
    if (echo || !CheckRtuAnswer(Answer, received, expected, AnswerLength)) {
        if (echo)
            SetModbusError(TModbusError::meEcho, UnexpectedEchoText(), false);
        AnswerRefused(Request.data(), Answer.data(), held);
        return false;
    }
    if (Answer[0] == Request[0])
        FTaken[Answer[0]] = {
            request, QByteArray(reinterpret_cast<const char *>(Answer.data()), AnswerLength)};
    return true;
}

bool TModbusRtuStream::ReceiveEcho(const quint8 *Frame, int Size) {
    TModbusBuffer echo{};
    int got = 0;
    // The echo begins within the time-out, and a pause inside it may last as
    // long; a byte that differs ends the wait (an answer with no echo before
    // it, most likely).
    while (got < Size && std::equal(echo.begin(), echo.begin() + got, Frame)) {
        int part = 0;
        if (!Receive(echo.data() + got, Size - got, quint32(FTimeoutMs), part))
            return false;
        if (part == 0)
            break;
        got += part;
    }
    ModbusTrace(QStringLiteral("Эхо ") + BytesToHex(echo.data(), got));
    if (!std::equal(echo.begin(), echo.begin() + got, Frame)) {
        SetModbusError(TModbusError::meEcho,
                       QStringLiteral("Не удалось получить ответ, эхо не совпадает с запросом: "
                                      "отправлено %1, получено %2")
                           .arg(BytesToHex(Frame, Size), BytesToHex(echo.data(), got)),
                       false);
        return false;
    }
    if (got == Size)
        return true;
    // No echo at all is the silence of a line without one.
    tooFewBytes(got, got == 0 ? MinFrameLength : Size);
    return false;
}

bool TModbusRtuStream::ReceiveAnswer(const QByteArray &Request, TModbusBuffer &Answer,
                                     int &Received, int &Expected, int &Held) {
    // The time-out bounds the wait for our answer to begin, however many
    // frames of others come before it.
    const Clock::time_point beginBy = Clock::now() + std::chrono::milliseconds(FTimeoutMs);
    QByteArray setAside;
    int &held = Held;
    for (;;) {
        if (!ReadFrame(Answer, held, beginBy, Received, Expected))
            return false;
        const bool whole =
            Received > 0 && Received == Expected && crcMatches(Answer.data(), Received - CrcSize);
        if (!whole || !NotOurs(Request, Answer.data(), Received - CrcSize))
            break;
        if (setAside.isEmpty())
            setAside = QByteArray(reinterpret_cast<const char *>(Answer.data()), Received);
        // What came behind it begins the next frame.
        held -= Received;
        std::memmove(Answer.data(), Answer.data() + Received, std::size_t(held));
    }
    if (Received == 0 && !setAside.isEmpty()) {
        // Ours never came: what came instead is for the checks to name (a
        // device that answers with another address among them).
        std::copy(setAside.cbegin(), setAside.cend(), Answer.begin());
        Received = Expected = Held = int(setAside.size());
    }
    return true;
}

bool TModbusRtuStream::ReadFrame(TModbusBuffer &Line, int &Held, Clock::time_point BeginBy,
                                 int &Length, int &Expected) {
    Expected = 0;
    for (;;) {
        const int frame = AnswerFrameLength(Line.data(), Held);
        if (frame > 0)
            Expected = frame + CrcSize;
        // A function we never ask for cannot say its length: silence ends it,
        // or the largest frame the line can carry.
        const int limit = Expected > 0 ? Expected : MaxRtuFrameLength;
        if (Held >= limit) {
            Length = limit;
            return true;
        }
        // Inside an answer of ours a pause may last the time-out, also before
        // its third byte tells the length; only a function we never ask for
        // ends at the gap.
        const quint32 waitMs = Held == 0 ? msUntil(BeginBy)
                               : frame == AnswerLengthUnknown
                                   ? static_cast<quint32>(FGapMs)
                                   : static_cast<quint32>(std::max(FTimeoutMs, FGapMs));
        // Once the length is known nothing behind the frame is taken; before,
        // a following frame's first bytes may come along.
        int got = 0;
        if (!Receive(Line.data() + Held, limit - Held, waitMs, got))
            return false;
        if (got == 0) {
            Length = Held;
            return true;
        }
        Held += got;
    }
}

bool TModbusRtuStream::NotOurs(const QByteArray &Request, const quint8 *Frame, int Length) const {
    const auto setAside = [&](const QString &why) {
        ModbusTrace(why + BytesToHex(Frame, Length + CrcSize));
        return true;
    };
    const auto address = quint8(Request[0]);
    if (Frame[0] != address)
        return setAside(QString::asprintf("Пропущен ответ устройства %d, запрос отправлен по "
                                          "адресу %d: ",
                                          Frame[0], address));
    // The same request may well get the same answer again; and a write's
    // echo that matches this request is its answer, whichever write it
    // confirmed first.
    const auto taken = FTaken.constFind(address);
    const QByteArrayView frame(Frame, Length);
    if (taken == FTaken.cend() || taken->Request == Request || taken->Answer != frame)
        return false;
    const bool write =
        Request[1] == char(FunctionWriteOne) || Request[1] == char(FunctionWriteMany);
    if (write && frame == QByteArrayView(Request).first(WriteAnswerLength))
        return false;
    return setAside(QString::asprintf("Пропущен повтор прежнего ответа устройства %d: ", address));
}

bool TModbusRtuStream::CheckRtuAnswer(const TModbusBuffer &Answer, int BytesRead, int Expected,
                                      int &AnswerLength) {
    if (BytesRead < MinFrameLength) {
        tooFewBytes(BytesRead, MinFrameLength);
        return false;
    }
    const int length = BytesRead - CrcSize;
    // An answer cut off before its announced end is reported as too short;
    // but one that ends in a good CRC is the device's whole frame, whose
    // announced length the answer checks then judge.
    const bool complete = Expected <= 0 || BytesRead >= Expected;
    const bool crcGood = crcMatches(Answer.data(), length);
    if (!complete && !crcGood) {
        tooFewBytes(BytesRead, Expected);
        return false;
    }
    if (!crcGood) {
        const quint16 crc = ModbusCrc16(Answer.data(), length);
        SetModbusError(TModbusError::meAnswerCrc,
                       QStringLiteral("Не удалось получить данные от устройства, ошибка расчета "
                                      "контрольной суммы, ожидалось %1 получено %2")
                           .arg(crcText(static_cast<quint8>(crc), static_cast<quint8>(crc >> 8)),
                                crcText(Answer[length], Answer[length + 1])),
                       false);
        return false;
    }
    AnswerLength = length;
    return true;
}

QString TModbusRtuStream::UnexpectedEchoText() {
    return QStringLiteral("Вместо ответа устройства получено эхо запроса: адаптер возвращает "
                          "отправленные данные, а эхо не ожидалось");
}

QString TModbusRtuStream::SilenceText() {
    return tooFewBytesText(0, MinFrameLength);
}
