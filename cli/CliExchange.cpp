/*
 * Makes the Modbus master that a connection asks for and turns a finished exchange thread into a
 * plain outcome, drawn from the thread's fields and the shared last Modbus error.
 */
#include "cli/CliExchange.h"

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"

std::unique_ptr<TModbusInterface> CreateModbus(const TCliConnection &Connection) {
    if (Connection.Tcp)
        return std::make_unique<TModbusTCP>(Connection.Host, Connection.Port,
                                            Connection.TcpTimeout);
    return std::make_unique<TModbusRTU>(Connection.PortName);
}

int DefaultTimeout(const TCliConnection &Connection) {
    return Connection.Timeout;
}

TExchangeOutcome TakeOutcome(const TDeviceExchangeThread &Thread) {
    TExchangeOutcome outcome;
    outcome.Success = Thread.Result;
    outcome.ErrorCode = GetModbusErrorCode();
    if (!Thread.Result) {
        // The thread's own text wins; the last Modbus error is the fallback.
        outcome.ErrorText =
            Thread.FailureText.isEmpty() ? GetModbusErrorText() : Thread.FailureText;
        // The window stays silent here; a script must still learn why.
        if (outcome.ErrorText.isEmpty())
            outcome.ErrorText = QStringLiteral("Обмен с устройством не выполнен");
    }
    // Cleared last, since the code and text above come from it.
    ClearModbusError();
    return outcome;
}
