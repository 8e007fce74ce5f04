/*
 * Checks the typed connection fields, takes them into a TConnectionChoice and derives from it the
 * Modbus master, the time-outs and the texts that name the connection. TakeConnectionFields is
 * where typed text becomes numbers; CreateModbus, ExchangeTimeout and ConnectionName only read the
 * choice and do not check its ranges again. Nearly everything here branches on the protocol, so a
 * new protocol has to be followed through each of these functions.
 */
#include "app/connection/ConnectionChoice.h"

#include "app/common/FieldChecks.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuOverTcp.h"
#include "modbus/ModbusTcp.h"
#include "share/Exceptions.h"

namespace {

// Ties a warning to its field and passes "no problem" through, so a check can be returned straight
// from an if.
std::optional<TFieldProblem> Problem(TConnectionField Field, std::optional<QString> Text) {
    if (!Text)
        return std::nullopt;
    return TFieldProblem{Field, *Text};
}

std::optional<TFieldProblem> NumberProblem(TConnectionField Field, const QString &Text, qint64 Min,
                                           qint64 Max) {
    return Problem(Field, NumberFieldProblem(Text, FieldCaption(Field), Min, Max));
}

} // namespace

QString FieldCaption(TConnectionField Field) {
    switch (Field) {
    case TConnectionField::ComPort:
        return QStringLiteral("Укажите порт адаптера для подключения к сегменту RS-485");
    case TConnectionField::RtuTimeout:
        return QStringLiteral("Таймаут, миллисекунды");
    case TConnectionField::TcpAddress:
        return QStringLiteral("IP адрес или доменное имя шлюза");
    case TConnectionField::TcpPort:
        return QStringLiteral("Номер порта");
    case TConnectionField::TcpTimeout:
        return QStringLiteral("Таймаут, секунды");
    case TConnectionField::ConverterAddress:
        return QStringLiteral("IP адрес или доменное имя преобразователя");
    case TConnectionField::ConverterTimeout:
        return QStringLiteral("Таймаут, миллисекунды");
    case TConnectionField::Pause:
        return QStringLiteral("Пауза между обменами, мс");
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers that
    // check switches can point out a field left without a caption.
    return {};
}

QString ProtocolCaption(TProtocol Protocol) {
    switch (Protocol) {
    case TProtocol::RTU:
        return QStringLiteral("Modbus RTU");
    case TProtocol::TCP:
        return QStringLiteral("Шлюз Modbus TCP");
    case TProtocol::RtuOverTcp:
        return QStringLiteral("RTU через TCP (прозрачный преобразователь)");
    }
    return {};
}

QString EchoCaption() {
    return QStringLiteral("Адаптер возвращает отправленное (эхо)");
}

// Each part brings its own leading comma, so the result can be appended directly to a connection
// name whether one, both or neither is set.
QString EchoAndPauseText(const TConnectionChoice &Choice) {
    QString text;
    if (Choice.Echo)
        text += QStringLiteral(", эхо");
    if (Choice.PauseMs > 0)
        text += QStringLiteral(", пауза %1 мс").arg(Choice.PauseMs);
    return text;
}

std::optional<TFieldProblem> TakeConnectionFields(const TConnectionFields &Fields,
                                                  TConnectionChoice &Choice) {
    // The largest qint32: a time-out that passes this limit also fits the toInt() calls below.
    constexpr qint64 maxInt = 2147483647;
    // Shared by both branches but called last in each, since the first problem found is the one
    // reported and the order must follow the page.
    const auto pauseProblem = [&] {
        return NumberProblem(TConnectionField::Pause, Fields.PauseMs, 0, MaxExchangePauseMs);
    };
    // Work is done on a copy that starts from the present choice. An early return thus leaves
    // Choice untouched, and the settings of the protocols not chosen survive: taking gateway
    // fields keeps the serial port and its time-out.
    TConnectionChoice taken = Choice;
    taken.Protocol = Fields.Protocol;
    if (Fields.Protocol == TProtocol::RTU) {
        if (Fields.PortName.isEmpty())
            return TFieldProblem{TConnectionField::ComPort, QStringLiteral("Выберите номер порта")};
        if (auto problem =
                NumberProblem(TConnectionField::RtuTimeout, Fields.RtuTimeout, 0, maxInt))
            return problem;
        if (auto problem = pauseProblem())
            return problem;
        taken.PortName = Fields.PortName;
        taken.PortCaption = Fields.PortCaption;
        taken.RtuTimeout = Fields.RtuTimeout.toInt();
    } else {
        const bool converter = Fields.Protocol == TProtocol::RtuOverTcp;
        // The gateway and the converter share the typed address and port, but each has its own
        // address caption and its own time-out, so a warning must name the field of the protocol
        // in use.
        const TConnectionField address =
            converter ? TConnectionField::ConverterAddress : TConnectionField::TcpAddress;
        const TConnectionField timeout =
            converter ? TConnectionField::ConverterTimeout : TConnectionField::TcpTimeout;
        const QString &timeoutText = converter ? Fields.ConverterTimeout : Fields.TcpTimeout;
        if (auto problem =
                Problem(address, EmptyFieldProblem(Fields.TcpAddress, FieldCaption(address))))
            return problem;
        if (auto problem = NumberProblem(TConnectionField::TcpPort, Fields.TcpPort, 1, 65535))
            return problem;
        if (auto problem = NumberProblem(timeout, timeoutText, 0, maxInt))
            return problem;
        if (auto problem = pauseProblem())
            return problem;
        taken.TcpHost = Fields.TcpAddress;
        taken.TcpPort = Fields.TcpPort.toInt();
        (converter ? taken.ConverterTimeout : taken.TcpTimeout) = timeoutText.toInt();
    }
    taken.Echo = Fields.Echo;
    // Whichever branch ran has already checked the pause, so the text is a number from 0 to
    // MaxExchangePauseMs.
    taken.PauseMs = Fields.PauseMs.toInt();
    // The only write to Choice, made once every check has passed.
    Choice = taken;
    return std::nullopt;
}

std::unique_ptr<TModbusInterface> CreateModbus(const TConnectionChoice &Choice) {
    std::unique_ptr<TModbusInterface> modbus;
    switch (Choice.Protocol) {
    case TProtocol::RTU: {
        auto rtu = std::make_unique<TModbusRTU>(Choice.PortName);
        // Set while the pointer still has its concrete type, before it moves into the interface
        // pointer.
        rtu->SetEcho(Choice.Echo);
        modbus = std::move(rtu);
        break;
    }
    case TProtocol::TCP:
        // This time-out is in seconds, while the converter's below is in milliseconds; both are
        // handed over without conversion.
        modbus = std::make_unique<TModbusTCP>(Choice.TcpHost, Choice.TcpPort, Choice.TcpTimeout);
        break;
    case TProtocol::RtuOverTcp:
        modbus = std::make_unique<TModbusRtuOverTcp>(TRtuOverTcpOptions{
            Choice.TcpHost, Choice.TcpPort, Choice.ConverterTimeout, Choice.Echo, Choice.PauseMs});
        break;
    }
    // Null only when Protocol holds none of the three values; without this test the call below
    // would go through a null pointer.
    if (!modbus)
        throw Exception(QStringLiteral("Внутренняя ошибка программы, не могу определить протокол "
                                       "для подключения к устройству"));
    modbus->SetExchangePauseMs(Choice.PauseMs);
    return modbus;
}

// For Modbus TCP this gives the serial time-out, not TcpTimeout, because the result must be in
// milliseconds. With the defaults it is 200 for RTU and TCP and 500 for the converter.
int ExchangeTimeout(const TConnectionChoice &Choice) {
    return Choice.Protocol == TProtocol::RtuOverTcp ? Choice.ConverterTimeout : Choice.RtuTimeout;
}

bool LineSettingsAreOurs(TProtocol Protocol) {
    return Protocol == TProtocol::RTU;
}

bool TimeoutInMs(TProtocol Protocol) {
    return Protocol != TProtocol::TCP;
}

// The number means nothing without its unit, so read it together with TimeoutInMs: the defaults
// give 200 ms, 5 s and 500 ms.
qint32 ChosenTimeout(const TConnectionChoice &Choice) {
    switch (Choice.Protocol) {
    case TProtocol::RTU:
        return Choice.RtuTimeout;
    case TProtocol::TCP:
        return Choice.TcpTimeout;
    case TProtocol::RtuOverTcp:
        return Choice.ConverterTimeout;
    }
    return Choice.RtuTimeout;
}

QString ConnectionName(const TConnectionChoice &Choice) {
    switch (Choice.Protocol) {
    case TProtocol::RTU:
        return Choice.PortName;
    case TProtocol::TCP:
        // The usual Modbus port goes without saying; any other is part of the address.
        if (Choice.TcpPort == 502)
            return Choice.TcpHost;
        // A gateway "gw" on port 1502 reads "gw:1502".
        return QStringLiteral("%1:%2").arg(Choice.TcpHost).arg(Choice.TcpPort);
    case TProtocol::RtuOverTcp:
        // Converters have no usual port, and the prefix keeps it apart from a gateway.
        return QStringLiteral("rtu-tcp %1:%2").arg(Choice.TcpHost).arg(Choice.TcpPort);
    }
    return {};
}

// A key's position is its parity code, so "even" at index 2 stands for code 2 and the order must
// not change. The list is built once, and the reference stays valid between calls.
const QStringList &ParityKeys() {
    static const QStringList keys{QStringLiteral("none"), QStringLiteral("odd"),
                                  QStringLiteral("even")};
    return keys;
}
