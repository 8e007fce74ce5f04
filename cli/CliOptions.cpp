#include "cli/CliOptions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Commands as bits, for the table of which option serves which command.
enum : unsigned {
    cScan = 1 << 0,
    cRead = 1 << 1,
    cShow = 1 << 2,
    cDiff = 1 << 3,
    cWrite = 1 << 4,
    cCommand = 1 << 5,
    cDevice = cScan | cRead | cDiff | cWrite | cCommand,
    cAddressed = cRead | cDiff | cWrite | cCommand,
    cAll = cDevice | cShow,
};

struct TCommandEntry {
    const char *Name;
    TCliCommand Command;
    unsigned Bit;
    const char *Arguments;
    const char *Brief;
    const char *Summary;
};

const TCommandEntry Commands[] = {
    {"scan", TCliCommand::Scan, cScan, "", "поиск устройств в сегменте сети",
     "Поиск устройств в сегменте сети: каждый адрес диапазона при каждой\n"
     "выбранной скорости, четности и числе стоп битов. Ctrl+C прерывает поиск,\n"
     "найденные к этому времени устройства выводятся."},
    {"read", TCliCommand::Read, cRead, "", "чтение настроек с устройства",
     "Чтение всех настроек с устройства и их вывод (раздел, код, название,\n"
     "значение, значение по умолчанию)."},
    {"show", TCliCommand::Show, cShow, " ФАЙЛ.dat", "вывод настроек из файла",
     "Вывод настроек из файла настроек устройства."},
    {"diff", TCliCommand::Diff, cDiff, " ФАЙЛ.dat", "сравнение настроек устройства с файлом",
     "Настройки, которыми устройство отличается от файла (показания датчиков\n"
     "и настройки только для чтения не сравниваются). Код выхода 0, если\n"
     "отличий нет, 1, если они есть или устройство не ответило."},
    {"write", TCliCommand::Write, cWrite, " [ФАЙЛ.dat]", "запись настроек на устройство",
     "Запись настроек из файла и/или --set на устройство: записываются только\n"
     "измененные участки регистров, значения исправляются так же, как в окне\n"
     "программы."},
    {"command", TCliCommand::Command, cCommand, " eeprom-store|eeprom-load|factory-defaults|reboot",
     "команда устройству",
     "Команда устройству: записать настройки в EEPRom, прочесть их из EEPRom,\n"
     "сбросить к заводским настройкам, перезагрузить."},
};

struct TOptionEntry {
    const char *Name; // long name; a one-letter name is the short form
    const char *Value;
    unsigned Bits;
    const char *Help;
};

const TOptionEntry Options[] = {
    {"tcp", "HOST[:PORT]", cDevice, "шлюз Modbus TCP (порт 502 по умолчанию)"},
    {"tcp-timeout", "SECONDS", cDevice, "таймаут TCP, секунды (5; 0 - без ограничения)"},
    {"rtu", "PORT", cDevice, "последовательный порт Modbus RTU (/dev/ttyUSB0, COM3)"},
    {"speed", "N", cDevice, "скорость, Бод: 9600 19200 38400 57600 115200 (9600)"},
    {"parity", "none|odd|even", cDevice, "контроль четности (even)"},
    {"stop-bits", "1|2", cDevice, "число стоп битов (1)"},
    {"timeout", "MS", cDevice, "таймаут RTU, миллисекунды (200)"},
    {"address", "N", cAddressed, "адрес устройства или список: 10,12,20-25 (10)"},
    {"from", "N", cScan, "первый адрес поиска (1)"},
    {"to", "N", cScan, "последний адрес поиска (247)"},
    {"eeprom", nullptr, cRead | cWrite,
     "read: сначала прочесть настройки из EEPRom; write: затем записать их в EEPRom"},
    {"o", "FILE.dat|DIR/", cRead, "сохранить в файл настроек; для списка адресов - в каталог"},
    {"set", "CODE=VALUE", cWrite, "задать значение настройки (можно повторять)"},
    {"dry-run", nullptr, cWrite, "только показать, что будет записано"},
    {"format", "table|json|csv", cAll, "формат вывода (table)"},
    {"verbose", nullptr, cDevice, "подробный протокол обмена в журнале программы"},
    {"log", "FILE", cDevice, "файл журнала (pidcfg.log рядом с программой)"},
    {"help", nullptr, cAll, "эта справка"},
};

const TCommandEntry *FindCommand(const QString &Name) {
    for (const TCommandEntry &entry : Commands)
        if (Name == QLatin1String(entry.Name))
            return &entry;
    return nullptr;
}

const TOptionEntry *FindOption(const QString &Name) {
    for (const TOptionEntry &entry : Options)
        if (Name == QLatin1String(entry.Name))
            return &entry;
    return nullptr;
}

QString OptionText(const TOptionEntry &Entry) {
    const QString name = QLatin1String(Entry.Name);
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString ProgramHelp() {
    QString text = QStringLiteral("Использование: pidcfg КОМАНДА [параметры]\n"
                                  "Настройка регуляторов давления по Modbus RTU/TCP.\n\n"
                                  "Команды:\n");
    for (const TCommandEntry &entry : Commands)
        text += QStringLiteral("  %1%2\n      %3\n")
                    .arg(QLatin1String(entry.Name), QString::fromUtf8(entry.Arguments),
                         QString::fromUtf8(entry.Brief));
    text += QStringLiteral("\npidcfg КОМАНДА --help: параметры команды; pidcfg --version: версия.\n"
                           "Коды выхода: 0 - успешно, 1 - ошибка устройства или файла (или\n"
                           "отличия для diff), 2 - неверная командная строка.\n");
    return text;
}

QString CommandHelp(const TCommandEntry &Command) {
    QString text = QStringLiteral("Использование: pidcfg %1%2 [параметры]\n%3\n\nПараметры:\n")
                       .arg(QLatin1String(Command.Name), QString::fromUtf8(Command.Arguments),
                            QString::fromUtf8(Command.Summary));
    for (const TOptionEntry &entry : Options) {
        if (!(entry.Bits & Command.Bit))
            continue;
        QString head = OptionText(entry);
        if (entry.Value)
            head += QLatin1Char(' ') + QLatin1String(entry.Value);
        text += QStringLiteral("  %1  %2\n").arg(head, -26).arg(QString::fromUtf8(entry.Help));
    }
    if (Command.Bit == cScan)
        text += QStringLiteral(
            "Для поиска --speed, --parity и --stop-bits принимают и auto (все значения).\n");
    return text;
}

int ParseNumber(const QString &Option, const QString &Text, qint64 Min, qint64 Max) {
    bool ok = false;
    const qint64 value = Text.toLongLong(&ok);
    if (!ok || Text.trimmed() != Text)
        throw ECliUsage(QStringLiteral("%1: не число: %2").arg(Option, Text));
    if (value < Min || value > Max)
        throw ECliUsage(QStringLiteral("%1: значение %2 вне диапазона %3..%4")
                            .arg(Option, Text)
                            .arg(Min)
                            .arg(Max));
    return int(value);
}

int ParseAddress(const QString &Option, const QString &Text) {
    return ParseNumber(Option, Text, 1, 247);
}

int ParseSpeed(const QString &Text) {
    bool ok = false;
    const int speed = Text.toInt(&ok);
    if (!ok || std::find(ModbusSpeeds.begin(), ModbusSpeeds.end(), speed) == ModbusSpeeds.end())
        throw ECliUsage(
            QStringLiteral("--speed: скорости %1 нет в списке 9600, 19200, 38400, 57600, 115200")
                .arg(Text));
    return speed;
}

int ParseParity(const QString &Text) {
    const QStringList names{QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
    const int parity = int(names.indexOf(Text.toLower()));
    if (parity < 0)
        throw ECliUsage(QStringLiteral("--parity: ожидается none, odd или even: %1").arg(Text));
    return parity;
}

// Sets Low and High to the whole range for "auto" on a scan, else both to the value.
template <class TParse>
void ParseLineSetting(const QString &Text, bool Scan, qint32 &Value, qint32 &Low, qint32 &High,
                      qint32 AutoLow, qint32 AutoHigh, TParse Parse) {
    if (Scan && Text == QLatin1String("auto")) {
        Low = AutoLow;
        High = AutoHigh;
        return;
    }
    Value = Low = High = Parse(Text);
}

void ParseTcp(const QString &Text, TCliConnection &Connection) {
    QString host = Text;
    QString port;
    if (Text.startsWith(QLatin1Char('['))) { // [::1]:502
        const qsizetype close = Text.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw ECliUsage(QStringLiteral("--tcp: неверный адрес: %1").arg(Text));
        host = Text.mid(1, close - 1);
        const QString rest = Text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                throw ECliUsage(QStringLiteral("--tcp: неверный адрес: %1").arg(Text));
            port = rest.mid(1);
        }
    } else if (Text.count(QLatin1Char(':')) == 1) {
        host = Text.section(QLatin1Char(':'), 0, 0);
        port = Text.section(QLatin1Char(':'), 1);
    }
    if (host.isEmpty())
        throw ECliUsage(QStringLiteral("--tcp: не указан адрес шлюза"));
    Connection.Tcp = true;
    Connection.Host = host;
    if (!port.isEmpty())
        Connection.Port = ParseNumber(QStringLiteral("--tcp"), port, 1, 65535);
}

TDeviceCommand ParseDeviceCommand(const QString &Name) {
    const QStringList names{QStringLiteral("eeprom-store"), QStringLiteral("eeprom-load"),
                            QStringLiteral("factory-defaults"), QStringLiteral("reboot")};
    const int index = int(names.indexOf(Name));
    if (index < 0)
        throw ECliUsage(QStringLiteral("неизвестная команда устройства: %1").arg(Name));
    return TDeviceCommand(index);
}

void ParseSet(const QString &Text, TCliOptions &Result) {
    const qsizetype eq = Text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        throw ECliUsage(QStringLiteral("--set: ожидается КОД=ЗНАЧЕНИЕ: %1").arg(Text));
    Result.Sets.append({Text.left(eq), Text.mid(eq + 1)});
}

// Applies one option with its value (empty for a flag).
void ApplyOption(const TOptionEntry &Entry, const QString &Value, TCliOptions &R) {
    const QString name = QLatin1String(Entry.Name);
    const QString option = OptionText(Entry);
    const bool scan = R.Command == TCliCommand::Scan;
    if (name == QLatin1String("tcp"))
        ParseTcp(Value, R.Connection);
    else if (name == QLatin1String("tcp-timeout"))
        R.Connection.TcpTimeout = ParseNumber(option, Value, 0, 2147483647);
    else if (name == QLatin1String("rtu")) {
        if (Value.isEmpty())
            throw ECliUsage(QStringLiteral("--rtu: не указан порт"));
        R.Connection.PortName = Value;
    } else if (name == QLatin1String("speed"))
        ParseLineSetting(Value, scan, R.Line.Speed, R.ScanStart.Speed, R.ScanStop.Speed,
                         ModbusSpeeds.front(), ModbusSpeeds.back(), ParseSpeed);
    else if (name == QLatin1String("parity"))
        ParseLineSetting(Value, scan, R.Line.Parity, R.ScanStart.Parity, R.ScanStop.Parity, 0, 2,
                         ParseParity);
    else if (name == QLatin1String("stop-bits"))
        ParseLineSetting(Value, scan, R.Line.StopBits, R.ScanStart.StopBits, R.ScanStop.StopBits, 1,
                         2, [&](const QString &Text) { return ParseNumber(option, Text, 1, 2); });
    else if (name == QLatin1String("timeout"))
        R.Connection.Timeout = ParseNumber(option, Value, 0, 2147483647);
    else if (name == QLatin1String("address"))
        R.Addresses = ParseAddressList(Value);
    else if (name == QLatin1String("from"))
        R.ScanStart.Address = ParseAddress(option, Value);
    else if (name == QLatin1String("to"))
        R.ScanStop.Address = ParseAddress(option, Value);
    else if (name == QLatin1String("eeprom"))
        R.EEProm = true;
    else if (name == QLatin1String("o"))
        R.Output = Value;
    else if (name == QLatin1String("set"))
        ParseSet(Value, R);
    else if (name == QLatin1String("dry-run"))
        R.DryRun = true;
    else if (name == QLatin1String("format")) {
        const QStringList formats{QStringLiteral("table"), QStringLiteral("json"),
                                  QStringLiteral("csv")};
        const int format = int(formats.indexOf(Value));
        if (format < 0)
            throw ECliUsage(
                QStringLiteral("--format: ожидается table, json или csv: %1").arg(Value));
        R.Format = TCliFormat(format);
    } else if (name == QLatin1String("verbose"))
        R.Verbose = true;
    else if (name == QLatin1String("log"))
        R.LogFile = Value;
}

// The checks that need the whole command line.
void CheckCombination(const TCommandEntry &Command, const QStringList &Positional, TCliOptions &R) {
    const int wanted = Command.Bit & (cShow | cDiff | cCommand) ? 1
                       : Command.Bit == cWrite                  ? -1
                                                                : 0;
    if (wanted == 1 && Positional.isEmpty())
        throw ECliUsage(
            Command.Bit == cCommand
                ? QStringLiteral("command: не указана команда устройства")
                : QStringLiteral("%1: не указан файл настроек").arg(QLatin1String(Command.Name)));
    if (Positional.size() > std::abs(wanted))
        throw ECliUsage(QStringLiteral("лишний аргумент: %1").arg(Positional.at(std::abs(wanted))));
    if (Command.Bit == cCommand)
        R.DeviceCommand = ParseDeviceCommand(Positional.first());
    else if (!Positional.isEmpty())
        R.File = Positional.first();
    if (Command.Bit == cWrite && R.File.isEmpty() && R.Sets.isEmpty())
        throw ECliUsage(QStringLiteral("write: укажите файл настроек или --set"));

    if (Command.Bit & cDevice) {
        const bool rtu = !R.Connection.PortName.isEmpty();
        if (R.Connection.Tcp == rtu)
            throw ECliUsage(rtu ? QStringLiteral("--tcp и --rtu указаны вместе")
                                : QStringLiteral("не указано подключение: --tcp или --rtu"));
    }
    if (Command.Bit == cScan && R.ScanStop.Address < R.ScanStart.Address)
        throw ECliUsage(QStringLiteral("--to: последний адрес %1 меньше первого %2")
                            .arg(R.ScanStop.Address)
                            .arg(R.ScanStart.Address));
    if (Command.Bit == cRead && !R.Output.isEmpty())
        R.OutputIsDir = R.Output.endsWith(QLatin1Char('/')) ||
                        R.Output.endsWith(QLatin1Char('\\')) || QFileInfo(R.Output).isDir();
    if (Command.Bit == cRead && R.Addresses.size() > 1 && !R.OutputIsDir)
        throw ECliUsage(QStringLiteral("read: для нескольких адресов укажите каталог: -o DIR/"));
}

} // namespace

QList<int> ParseAddressList(const QString &Text) {
    const QString option = QStringLiteral("--address");
    QList<int> addresses;
    for (const QString &item : Text.split(QLatin1Char(','))) {
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        const int first = ParseAddress(option, dash < 0 ? item : item.left(dash));
        const int last = dash < 0 ? first : ParseAddress(option, item.mid(dash + 1));
        if (last < first)
            throw ECliUsage(QStringLiteral("--address: пустой диапазон %1").arg(item));
        for (int a = first; a <= last; ++a)
            if (!addresses.contains(a))
                addresses.append(a);
    }
    return addresses;
}

TCliOptions ParseCliOptions(const QStringList &Arguments) {
    TCliOptions result;
    const QStringList args = Arguments.mid(1);
    if (args.isEmpty())
        throw ECliUsage(QStringLiteral("не указана команда (pidcfg --help)"));
    const QString first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        result.HelpText = ProgramHelp();
        return result;
    }
    if (first == QLatin1String("--version")) {
        result.Command = TCliCommand::Version;
        return result;
    }
    const TCommandEntry *command = FindCommand(first);
    if (!command)
        throw ECliUsage(QStringLiteral("неизвестная команда: %1").arg(first));
    result.Command = command->Command;

    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const bool isLong = arg.startsWith(QLatin1String("--"));
        QString name = arg.mid(isLong ? 2 : 1);
        QString value;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool inlineValue = eq >= 0;
        if (inlineValue) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        if (!isLong && name == QLatin1String("h"))
            name = QStringLiteral("help");
        const TOptionEntry *entry = FindOption(name);
        if (!entry || (QLatin1String(entry->Name).size() == 1) == isLong)
            throw ECliUsage(QStringLiteral("неизвестный параметр: %1").arg(arg));
        if (!(entry->Bits & command->Bit))
            throw ECliUsage(QStringLiteral("параметр %1 не относится к команде %2")
                                .arg(OptionText(*entry), QLatin1String(command->Name)));
        if (QLatin1String(entry->Name) == QLatin1String("help")) {
            result.Command = TCliCommand::Help;
            result.HelpText = CommandHelp(*command);
            return result;
        }
        if (entry->Value && !inlineValue) {
            if (i + 1 >= args.size())
                throw ECliUsage(
                    QStringLiteral("не указано значение параметра %1").arg(OptionText(*entry)));
            value = args.at(++i);
        } else if (!entry->Value && inlineValue) {
            throw ECliUsage(
                QStringLiteral("параметр %1 не принимает значения").arg(OptionText(*entry)));
        }
        ApplyOption(*entry, value, result);
    }
    CheckCombination(*command, positional, result);
    return result;
}
