#include "modbus/ModbusRtu.h"

TModbusRTU::TModbusRTU(const QString &APortName)
    : PortName(APortName) {}

bool TModbusRTU::DoOpenPort() {
    ForgetAnswers();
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
    // Three characters of 11 bits: only below 1200 baud more than the gap.
    const int characters =
        Settings.Speed > 0 ? (3 * 11 * 1000 + Settings.Speed - 1) / Settings.Speed : 0;
    SetTimeouts(Timeout, characters);
    // To the driver 0 means no limit: the wait is never 0 here.
    const auto timeoutMs = static_cast<quint32>(TimeoutMs());
    // A read returns as soon as any byte is in and waits the time-out for the
    // first one; the transport itself decides when an answer is complete.
    const serial::Timeouts wantedTimeouts{serial::MaxWait, serial::MaxWait, timeoutMs, 0,
                                          timeoutMs};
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

bool TModbusRTU::BeginExchange() {
    // Whatever came in since the last answer (the rest of a late one, noise)
    // would be taken for the start of this one. A port that cannot even do
    // this is dead, and the write says so with its own error.
    Port.discardInput();
    return true;
}

bool TModbusRTU::Send(const quint8 *Frame, int Size) {
    std::size_t written = 0;
    if (!Port.write(Frame, static_cast<std::size_t>(Size), written)) {
        SetModbusError(TModbusError::mePortWrite,
                       QStringLiteral("Не удалось записать все данные в порт"), true);
        return false;
    }
    if (int(written) < Size) {
        ModbusTrace(QStringLiteral("Запрос ") + BytesToHex(Frame, int(written)));
        SetModbusError(TModbusError::mePortWriteShort,
                       QString::asprintf("Не удалось записать все данные в порт, записано %d из "
                                         "%d байт",
                                         int(written), Size),
                       false);
        return false;
    }
    return true;
}

bool TModbusRTU::Receive(quint8 *Into, int Size, quint32 WaitMs, int &Got) {
    std::size_t got = 0;
    if (!Port.read(Into, std::size_t(Size), WaitMs, got)) {
        SetModbusError(TModbusError::mePortRead,
                       QStringLiteral("Не удалось прочест данные из порта"), true);
        return false;
    }
    Got = int(got);
    return true;
}
