#include "modbus/ModbusRtu.h"

#include "modbus/ModbusCrc.h"
#include "share/OrlentaLog.h"

namespace {

constexpr int CrcSize = 2;
// Address, function, one byte of data and the CRC.
constexpr int MinFrameLength = 5;

// A CRC as the messages show it: the first byte on the wire is the low-order
// byte of the 16-bit value.
QString crcText(quint8 first, quint8 second) {
    return QStringLiteral("%1").arg(second << 8 | first, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

TModbusRTU::TModbusRTU(const QString &APortName)
    : PortName(APortName) {}

bool TModbusRTU::DoOpenPort() {
    if (Port.open(PortName.toStdString()))
        return true;
    SetModbusError(1, QStringLiteral("Не удалось открыть порт"), true);
    return false;
}

bool TModbusRTU::DoSetupPort(const TDeviceConnSettings &Settings, int Timeout) {
    serial::LineState state;
    if (!Port.getState(state)) {
        SetModbusError(2, QStringLiteral("Не удалось получить настройки порта"), true);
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
        SetModbusError(3, QStringLiteral("Не удалось задать настройки порта"), true);
        return false;
    }

    serial::Timeouts timeouts;
    if (!Port.getTimeouts(timeouts)) {
        SetModbusError(4, QStringLiteral("Не удалось получить таймауты порта"), true);
        return false;
    }
    // No interval time-out: a read ends when 1024 bytes are in or when the
    // whole time-out has passed.
    const quint32 total = static_cast<quint32>(Timeout);
    const bool timeoutsChanged = timeouts.readTotalConstant != total ||
                                 timeouts.writeTotalConstant != total ||
                                 timeouts.readInterval != 0 || timeouts.readTotalMultiplier != 0 ||
                                 timeouts.writeTotalMultiplier != 0;
    timeouts = {0, 0, total, 0, total};
    if (timeoutsChanged && !Port.setTimeouts(timeouts)) {
        SetModbusError(5, QStringLiteral("Не удалось задать таймауты порта"), true);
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

    std::size_t written = 0;
    if (!Port.write(Request.data(), static_cast<std::size_t>(frameLength), written)) {
        SetModbusError(6, QStringLiteral("Не удалось записать все данные в порт"), true);
        return false;
    }
    if (IsVerboseLog())
        WriteLog(QStringLiteral("Запрос ") + BytesToHex(Request.data(), int(written)), true);
    if (int(written) < frameLength) {
        SetModbusError(7,
                       QString::asprintf("Не удалось записать все данные в порт, записано %d из "
                                         "%d байт",
                                         int(written), frameLength),
                       false);
        return false;
    }

    std::size_t received = 0;
    if (!Port.read(Answer.data(), Answer.size(), received)) {
        SetModbusError(8, QStringLiteral("Не удалось прочест данные из порта"), true);
        return false;
    }
    if (IsVerboseLog())
        WriteLog(QStringLiteral("Ответ ") + BytesToHex(Answer.data(), int(received)), true);
    return CheckRtuAnswer(Answer, int(received), AnswerLength);
}

bool TModbusRTU::CheckRtuAnswer(const TModbusBuffer &Answer, int BytesRead, int &AnswerLength) {
    if (BytesRead < MinFrameLength) {
        SetModbusError(9,
                       QString::asprintf("Не удалось прочесть данные из порта, прочитано только "
                                         "%d из %d байт",
                                         BytesRead, MinFrameLength),
                       false);
        return false;
    }
    const int length = BytesRead - CrcSize;
    const quint16 crc = ModbusCrc16(Answer.data(), length);
    const quint8 first = Answer[length];
    const quint8 second = Answer[length + 1];
    if (first != static_cast<quint8>(crc) || second != static_cast<quint8>(crc >> 8)) {
        SetModbusError(10,
                       QStringLiteral("Не удалось получить данные от устройства, ошибка расчета "
                                      "контрольной суммы, ожидалось %1 получено %2")
                           .arg(crcText(static_cast<quint8>(crc), static_cast<quint8>(crc >> 8)),
                                crcText(first, second)),
                       false);
        return false;
    }
    AnswerLength = length;
    return true;
}
