#include "modbus/ModbusRtu.h"

#include "modbus/ModbusCrc.h"
#include "modbus/ModbusFrame.h"
#include "share/OrlentaLog.h"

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

bool crcMatches(const TModbusBuffer &answer, int length) {
    const quint16 crc = ModbusCrc16(answer.data(), length);
    return answer[length] == static_cast<quint8>(crc) &&
           answer[length + 1] == static_cast<quint8>(crc >> 8);
}

// What is left of the wait until deadline, rounded up: a read must not give
// up a millisecond early.
quint32 msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<quint32>(left.count()) : 0;
}

} // namespace

TModbusRTU::TModbusRTU(const QString &APortName)
    : PortName(APortName) {}

bool TModbusRTU::DoOpenPort() {
    FTaken.clear();
    const std::string fileName = PortName.toStdString();
    if (!serial::isPortName(fileName)) {
        SetModbusError(
            TModbusError::mePortOpen,
            QStringLiteral("Не удалось открыть порт. Неверное имя порта «%1»").arg(PortName),
            false);
        return false;
    }
    if (Port.open(fileName))
        return true;
    SetModbusError(TModbusError::mePortOpen, QStringLiteral("Не удалось открыть порт"), true);
    return false;
}

bool TModbusRTU::DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) {
    serial::LineState state;
    if (!Port.getState(state)) {
        SetModbusError(TModbusError::mePortGetState,
                       QStringLiteral("Не удалось получить настройки порта"), true);
        return false;
    }
    serial::LineState wanted = state;
    wanted.baudRate = static_cast<quint32>(Settings.Speed);
    wanted.parity = static_cast<quint8>(Settings.Parity);
    wanted.stopBits = Settings.StopBits == 1 ? serial::OneStopBit : serial::TwoStopBits;
    wanted.byteSize = 8;
    const bool stateChanged = wanted.baudRate != state.baudRate || wanted.parity != state.parity ||
                              wanted.stopBits != state.stopBits ||
                              wanted.byteSize != state.byteSize;
    if (stateChanged && !Port.setState(wanted)) {
        SetModbusError(TModbusError::mePortSetState,
                       QStringLiteral("Не удалось задать настройки порта"), true);
        return false;
    }

    serial::Timeouts timeouts;
    if (!Port.getTimeouts(timeouts)) {
        SetModbusError(TModbusError::mePortGetTimeouts,
                       QStringLiteral("Не удалось получить таймауты порта"), true);
        return false;
    }
    // Taken literally, 0 would wait for nothing at all (and to the driver it
    // means no limit): it stands for the shortest practical wait.
    FTimeoutMs = Timeout > 0 ? Timeout : ZeroTimeoutMs;
    // Three characters of 11 bits: only below 1200 baud more than the gap.
    const int characters =
        Settings.Speed > 0 ? (3 * 11 * 1000 + Settings.Speed - 1) / Settings.Speed : 0;
    FGapMs = std::max(AnswerGapMs, characters);
    // A read returns as soon as any byte is in and waits the time-out for the
    // first one; the transport itself decides when an answer is complete.
    const serial::Timeouts wantedTimeouts{serial::MaxWait, serial::MaxWait,
                                          static_cast<quint32>(FTimeoutMs), 0,
                                          static_cast<quint32>(FTimeoutMs)};
    const bool timeoutsChanged =
        timeouts.readInterval != wantedTimeouts.readInterval ||
        timeouts.readTotalMultiplier != wantedTimeouts.readTotalMultiplier ||
        timeouts.readTotalConstant != wantedTimeouts.readTotalConstant ||
        timeouts.writeTotalMultiplier != 0 ||
        timeouts.writeTotalConstant != wantedTimeouts.writeTotalConstant;
    if (timeoutsChanged && !Port.setTimeouts(wantedTimeouts)) {
        SetModbusError(TModbusError::mePortSetTimeouts,
                       QStringLiteral("Не удалось задать таймауты порта"), true);
        return false;
    }
    return true;
}

void TModbusRTU::DoClosePort() {
    Port.close();
}

bool TModbusRTU::DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                               int &AnswerLength) {
    const quint16 crc = ModbusCrc16(Request.data(), RequestLength);
    Request[RequestLength] = static_cast<quint8>(crc);
    Request[RequestLength + 1] = static_cast<quint8>(crc >> 8);
    const int frameLength = RequestLength + CrcSize;

    // Whatever came in since the last answer (the rest of a late one, noise)
    // would be taken for the start of this one. A port that cannot even do
    // this is dead, and the write says so with its own error.
    Port.discardInput();
    std::size_t written = 0;
    if (!Port.write(Request.data(), static_cast<std::size_t>(frameLength), written)) {
        SetModbusError(TModbusError::mePortWrite,
                       QStringLiteral("Не удалось записать все данные в порт"), true);
        return false;
    }
    ModbusTrace(QStringLiteral("Запрос ") + BytesToHex(Request.data(), int(written)));
    if (int(written) < frameLength) {
        SetModbusError(TModbusError::mePortWriteShort,
                       QString::asprintf("Не удалось записать все данные в порт, записано %d из "
                                         "%d байт",
                                         int(written), frameLength),
                       false);
        return false;
    }

    int received = 0;
    int expected = 0;
    const QByteArray request(reinterpret_cast<const char *>(Request.data()), RequestLength);
    if (!ReceiveAnswer(request, Answer, received, expected)) {
        SetModbusError(TModbusError::mePortRead,
                       QStringLiteral("Не удалось прочест данные из порта"), true);
        return false;
    }
    ModbusTrace(QStringLiteral("Ответ ") + BytesToHex(Answer.data(), received));
    if (!CheckRtuAnswer(Answer, received, expected, AnswerLength))
        return false;
    if (Answer[0] == Request[0])
        FTaken[Answer[0]] = {
            request, QByteArray(reinterpret_cast<const char *>(Answer.data()), AnswerLength)};
    return true;
}

bool TModbusRTU::ReceiveAnswer(const QByteArray &Request, TModbusBuffer &Answer, int &Received,
                               int &Expected) {
    // The time-out bounds the wait for our answer to begin, however many
    // frames of others come before it.
    const Clock::time_point beginBy = Clock::now() + std::chrono::milliseconds(FTimeoutMs);
    QByteArray setAside;
    int held = 0;
    for (;;) {
        if (!ReadFrame(Answer, held, beginBy, Received, Expected))
            return false;
        const bool whole =
            Received > 0 && Received == Expected && crcMatches(Answer, Received - CrcSize);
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
        Received = Expected = int(setAside.size());
    }
    return true;
}

bool TModbusRTU::ReadFrame(TModbusBuffer &Line, int &Held, Clock::time_point BeginBy, int &Length,
                           int &Expected) {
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
        std::size_t got = 0;
        if (!Port.read(Line.data() + Held, std::size_t(limit - Held), waitMs, got))
            return false;
        if (got == 0) {
            Length = Held;
            return true;
        }
        Held += int(got);
    }
}

bool TModbusRTU::NotOurs(const QByteArray &Request, const quint8 *Frame, int Length) const {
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

bool TModbusRTU::CheckRtuAnswer(const TModbusBuffer &Answer, int BytesRead, int Expected,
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
    const bool crcGood = crcMatches(Answer, length);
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

QString TModbusRTU::SilenceText() {
    return tooFewBytesText(0, MinFrameLength);
}
