#include "modbus/ModbusRtu.h"

#include "modbus/ModbusCrc.h"
#include "modbus/ModbusFrame.h"
#include "share/OrlentaLog.h"

#include <algorithm>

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

} // namespace

TModbusRTU::TModbusRTU(const QString &APortName)
    : PortName(APortName) {}

bool TModbusRTU::DoOpenPort() {
    if (Port.open(PortName.toStdString()))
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
    if (!ReceiveAnswer(Answer, received, expected)) {
        SetModbusError(TModbusError::mePortRead,
                       QStringLiteral("Не удалось прочест данные из порта"), true);
        return false;
    }
    ModbusTrace(QStringLiteral("Ответ ") + BytesToHex(Answer.data(), received));
    return CheckRtuAnswer(Answer, received, expected, AnswerLength);
}

bool TModbusRTU::ReceiveAnswer(TModbusBuffer &Answer, int &Received, int &Expected) {
    Received = 0;
    Expected = 0;
    // The time-out bounds the wait for the answer to begin; after that each
    // piece may be FGapMs behind the last, until the answer is complete. A
    // function we never ask for cannot say its length: silence ends it, or
    // the largest frame the line can carry.
    int limit = MaxRtuFrameLength;
    quint32 waitMs = static_cast<quint32>(FTimeoutMs);
    while (Received < limit) {
        std::size_t got = 0;
        if (!Port.read(Answer.data() + Received, std::size_t(limit - Received), waitMs, got))
            return false;
        if (got == 0)
            return true;
        Received += int(got);
        waitMs = static_cast<quint32>(FGapMs);
        const int frame = AnswerFrameLength(Answer.data(), Received);
        if (frame > 0) {
            // Bytes behind the answer that came with it are not part of it.
            Expected = frame + CrcSize;
            limit = Expected;
            Received = std::min(Received, Expected);
        }
    }
    return true;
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
