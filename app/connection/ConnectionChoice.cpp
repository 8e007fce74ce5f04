#include "app/connection/ConnectionChoice.h"

#include "app/common/FieldChecks.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"
#include "share/Exceptions.h"

namespace {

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
    }
    return {};
}

std::optional<TFieldProblem> TakeConnectionFields(const TConnectionFields &Fields,
                                                  TConnectionChoice &Choice) {
    constexpr qint64 maxInt = 2147483647;
    if (Fields.Protocol == TProtocol::RTU) {
        if (Fields.PortName.isEmpty())
            return TFieldProblem{TConnectionField::ComPort, QStringLiteral("Выберите номер порта")};
        if (auto problem =
                NumberProblem(TConnectionField::RtuTimeout, Fields.RtuTimeout, 0, maxInt))
            return problem;
        Choice.Protocol = TProtocol::RTU;
        Choice.PortName = Fields.PortName;
        Choice.PortCaption = Fields.PortCaption;
        Choice.RtuTimeout = Fields.RtuTimeout.toInt();
        return std::nullopt;
    }
    if (auto problem = Problem(
            TConnectionField::TcpAddress,
            EmptyFieldProblem(Fields.TcpAddress, FieldCaption(TConnectionField::TcpAddress))))
        return problem;
    if (auto problem = NumberProblem(TConnectionField::TcpPort, Fields.TcpPort, 1, 65535))
        return problem;
    if (auto problem = NumberProblem(TConnectionField::TcpTimeout, Fields.TcpTimeout, 0, maxInt))
        return problem;
    Choice.Protocol = TProtocol::TCP;
    Choice.TcpHost = Fields.TcpAddress;
    Choice.TcpPort = Fields.TcpPort.toInt();
    Choice.TcpTimeout = Fields.TcpTimeout.toInt();
    return std::nullopt;
}

std::unique_ptr<TModbusInterface> CreateModbus(const TConnectionChoice &Choice) {
    switch (Choice.Protocol) {
    case TProtocol::RTU:
        return std::make_unique<TModbusRTU>(Choice.PortName);
    case TProtocol::TCP:
        return std::make_unique<TModbusTCP>(Choice.TcpHost, Choice.TcpPort, Choice.TcpTimeout);
    }
    throw Exception(QStringLiteral("Внутренняя ошибка программы, не могу определить протокол для "
                                   "подключения к устройству"));
}

int ExchangeTimeout(const TConnectionChoice &Choice) {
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
        return QStringLiteral("%1:%2").arg(Choice.TcpHost).arg(Choice.TcpPort);
    }
    return {};
}

const QStringList &ParityKeys() {
    static const QStringList keys{QStringLiteral("none"), QStringLiteral("odd"),
                                  QStringLiteral("even")};
    return keys;
}
