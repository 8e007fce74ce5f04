/*
 * Turns the command line into a TCliOptions, or into a help text, and throws EUsageError for what
 * it cannot accept. Two tables drive it: one gives each command a bit, the other gives each option
 * the bits of the commands it serves and a handler that stores its value. ParseCliOptions finds
 * the command, lets ParseArguments work through the rest with the rows built from the tables, and
 * then has CheckCombination judge the result. Handlers see one value at a time, in the order
 * typed, so a rule that spans several options belongs in the later checks.
 */
#include "cli/CliOptions.h"

#include "app/report/ReportHtml.h"
#include "app/session/DeviceAction.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

// Commands as bits, for the table of which option serves which command.
enum : unsigned {
    // One bit per command, so that a set of commands is a sum of bits tested with &. A new command
    // takes the next free bit, 1 << 11, and joins those groups below whose options and checks suit
    // it.
    cScan = 1 << 0,
    cRead = 1 << 1,
    cShow = 1 << 2,
    cDiff = 1 << 3,
    cWrite = 1 << 4,
    cCommand = 1 << 5,
    cWatch = 1 << 6,
    cCheck = 1 << 7,
    cAssign = 1 << 8,
    cFleet = 1 << 9,
    cReport = 1 << 10,
    // The commands that take their connection from the command line; CheckCombination demands one
    // for each of them. fleet is left out because its manifest names the lines.
    cDevice = cScan | cRead | cDiff | cWrite | cCommand | cWatch | cCheck | cAssign | cReport,
    // The commands that take --address. scan has a range and assign has --addresses instead.
    cAddressed = cRead | cDiff | cWrite | cCommand | cWatch | cCheck | cReport,
    cExchanging = cDevice | cFleet, // time-outs and the log
    cAll = cExchanging | cShow,
};

// One command as it is typed, parsed and explained. The texts are decoded with fromUtf8, so this
// source has to stay UTF-8.
struct TCommandEntry {
    const char *Name;
    TCliCommand Command;
    unsigned Bit;
    // Begins with a space unless empty, because both help texts put it straight after the name.
    const char *Arguments;
    // Brief is for the list of commands in ProgramHelp, Summary for the command's own help.
    const char *Brief;
    const char *Summary;
};

// ProgramHelp lists the commands in this order.
const TCommandEntry Commands[] = {
    {"scan", TCliCommand::Scan, cScan, "", "поиск устройств в сегменте сети",
     "Поиск устройств в сегменте сети: каждый адрес диапазона при каждой\n"
     "выбранной скорости, четности и числе стоп битов. Ctrl+C прерывает поиск,\n"
     "найденные к этому времени устройства выводятся."},
    {"read", TCliCommand::Read, cRead, "", "чтение настроек с устройства",
     "Чтение всех настроек с устройства и их вывод (раздел, код, название,\n"
     "значение, значение по умолчанию). С --eeprom устройство сначала получает\n"
     "команду чтения настроек из EEPRom, которая заменяет его рабочие настройки\n"
     "(нужен --yes)."},
    {"show", TCliCommand::Show, cShow, " ФАЙЛ.dat", "вывод настроек из файла",
     "Вывод настроек из файла настроек устройства."},
    {"diff", TCliCommand::Diff, cDiff, " ФАЙЛ.dat", "сравнение настроек устройства с файлом",
     "Настройки, которыми устройство отличается от файла (показания датчиков,\n"
     "настройки только для чтения и, без --with-modbus, настройки подключения\n"
     "по Modbus не сравниваются); строка на каждое устройство. Код выхода 0,\n"
     "если отличий нет, 1, если они есть, 3, если устройство не ответило или\n"
     "файл не прочитан."},
    {"write", TCliCommand::Write, cWrite, " [ФАЙЛ.dat]", "запись настроек на устройство",
     "Запись настроек из файла и/или --set на устройство: записываются только\n"
     "измененные участки регистров, значения исправляются так же, как в окне\n"
     "программы. Настройки подключения по Modbus (раздел modbusData: адрес,\n"
     "скорость, четность) из файла не берутся без --with-modbus. Нужен\n"
     "--address; для нескольких устройств и --yes."},
    {"command", TCliCommand::Command, cCommand, " eeprom-store|eeprom-load|factory-defaults|reboot",
     "команда устройству",
     "Команда устройству: записать настройки в EEPRom, прочесть их из EEPRom,\n"
     "сбросить к заводским настройкам, перезагрузить. Нужен --address;\n"
     "eeprom-load и factory-defaults заменяют рабочие настройки устройства и,\n"
     "как команда нескольким устройствам, требуют --yes. После reboot pidcfg\n"
     "ждет ответа устройства до 30 с и читает его настройки (по новому адресу,\n"
     "если новые сетевые настройки были записаны в EEPRom)."},
    {"watch", TCliCommand::Watch, cWatch, "", "наблюдение за показаниями датчиков",
     "Показания датчиков (раздел currentData) раз в --interval секунд: строка на\n"
     "каждый опрос, выводится сразу. Несколько адресов опрашиваются по очереди,\n"
     "строка называет адрес. Неудачный опрос дает строку с текстом ошибки, опрос\n"
     "продолжается. Без --count - до Ctrl+C или SIGTERM (код выхода 0); с --count\n"
     "код выхода 1, если ни один опрос не удался."},
    {"check", TCliCommand::Check, cCheck, "", "проверка связи с устройством",
     "Проверка связи: текущие показания устройства читаются --count раз подряд;\n"
     "время ответа (наименьшее, медиана, 95-й процентиль, наибольшее), для RTU -\n"
     "время передачи по линии, сбои по видам и совет: какой таймаут поставить и\n"
     "что означают сбои. Результат пишется и в журнал. Ctrl+C останавливает\n"
     "проверку, измеренное выводится. Код выхода 0, если ответили на все запросы,\n"
     "1, если были сбои."},
    {"assign", TCliCommand::Assign, cAssign, " [ФАЙЛ.dat]", "назначение адресов новым контроллерам",
     "Назначение адресов новым контроллерам, подключаемым по одному с заводскими\n"
     "настройками (адрес 10, 9600 Бод, четность even, или --factory-address,\n"
     "--speed, --parity, --stop-bits). Каждый следующий контроллер получает\n"
     "следующий свободный адрес из --addresses (адрес, на который уже кто-то\n"
     "отвечает, пропускается), --new-speed и --new-parity, настройки из файла и\n"
     "--set; настройки записываются в EEPRom, контроллер перезагружается и\n"
     "проверяется по новому адресу. Без --no-wait программа ждет следующий\n"
     "контроллер, проверяя линию каждую секунду; Ctrl+C завершает работу."},
    {"fleet", TCliCommand::Fleet, cFleet, " СПИСОК.csv", "настройка контроллеров по списку",
     "Настройка контроллеров по списку: CSV с заголовком line,address,file,set,\n"
     "строка на контроллер; line - tcp:ХОСТ:ПОРТ (шлюз), rtutcp:ХОСТ:ПОРТ\n"
     "(преобразователь, RTU через TCP) или rtu:ПОРТ:СКОРОСТЬ:ЧЕТНОСТЬ:СТОПБИТЫ,\n"
     "file - файл настроек (необязательно), set - КОД=ЗНАЧЕНИЕ через ';'\n"
     "(необязательно). Линии обрабатываются параллельно (не больше --jobs),\n"
     "контроллеры одной линии - по очереди.\n"
     "После записи настройки читаются и сравниваются. --journal ведет журнал\n"
     "(JSON Lines), --resume пропускает строки, выполненные и проверенные по\n"
     "журналу. Нужен --yes."},
    {"report", TCliCommand::Report, cReport, "", "отчет о работе с устройством",
     "Отчет об устройстве в одном файле (-o ФАЙЛ.html или ФАЙЛ.pdf): подключение,\n"
     "адрес и версия устройства, все настройки со значениями по умолчанию и\n"
     "отметками, с --compare - и значения из файла настроек, текущие показания,\n"
     "ошибки обмена и строки журнала программы. Если устройство не ответило,\n"
     "файл не создается (код выхода 1)."},
};

// Reads a whole number within Min..Max, both ends included. The text is parsed as 64 bits, so
// 3000000000 for --timeout is reported as out of range instead of overflowing an int. Max has to
// fit an int, or the cast at the end would lose part of the value.
int ParseNumber(const QString &Option, const QString &Text, qint64 Min, qint64 Max) {
    bool ok = false;
    const qint64 value = Text.toLongLong(&ok);
    // toLongLong ignores spaces around the number; comparing with the trimmed text refuses " 5" as
    // well.
    if (!ok || Text.trimmed() != Text)
        throw EUsageError(QStringLiteral("%1: не число: %2").arg(Option, Text));
    if (value < Min || value > Max)
        throw EUsageError(QStringLiteral("%1: значение %2 вне диапазона %3..%4")
                              .arg(Option, Text)
                              .arg(Min)
                              .arg(Max));
    return int(value);
}

// Modbus gives single devices the addresses 1 to 247; 0 is the broadcast address and is refused
// here.
int ParseAddress(const QString &Option, const QString &Text) {
    return ParseNumber(Option, Text, 1, 247);
}

// The place of the speed in ModbusSpeeds.
int SpeedIndex(const QString &Text, const QString &Option = QStringLiteral("--speed")) {
    bool ok = false;
    const int speed = Text.toInt(&ok);
    const auto found = std::find(ModbusSpeeds.begin(), ModbusSpeeds.end(), speed);
    // ok is tested as well because a text that is no number gives speed 0. The message spells the
    // speeds out by hand and has to be changed together with ModbusSpeeds.
    if (!ok || found == ModbusSpeeds.end())
        throw EUsageError(
            QStringLiteral("%1: скорости %2 нет в списке 9600, 19200, 38400, 57600, 115200")
                .arg(Option, Text));
    return int(found - ModbusSpeeds.begin());
}

int ParityIndex(const QString &Text, const QString &Option = QStringLiteral("--parity")) {
    // The place in ParityKeys is itself the parity that gets stored, so the order of the keys
    // matters. Case does not: "Even" is taken as "even".
    const int parity = int(ParityKeys().indexOf(Text.toLower()));
    if (parity < 0)
        throw EUsageError(QStringLiteral("%1: ожидается none, odd или even: %2").arg(Option, Text));
    return parity;
}

// A line setting of the devices, which a scan also tries alone; on a scan
// "auto" tries every value instead. Index gives the place of a text among the
// setting's values, Value the value at a place.
template <class TIndex, class TValue>
void ApplyLineSetting(TCliOptions &R, const QString &Text, qint32 TDeviceConnSettings::*Device,
                      int TScanChoice::*Scan, TIndex Index, TValue Value) {
    // For any other command "auto" goes on to Index, which refuses it like any unknown value. On a
    // scan only the scan's choice is opened, and the connection keeps the value it had.
    if (R.Command == TCliCommand::Scan && Text == QLatin1String("auto")) {
        R.Scan.*Scan = TScanChoice::OpenChoice;
        return;
    }
    // Index throws on a bad text, so neither field is changed then. Both are set for every
    // command; the place is for the scan, the value for the connection.
    const int index = Index(Text);
    R.Scan.*Scan = index;
    R.Connection.Device.*Device = Value(index);
}

// The option that chose a protocol over TCP.
QString TcpOption(TProtocol Protocol) {
    // Meant for the two TCP protocols only: RTU would be named --tcp as well.
    return Protocol == TProtocol::RtuOverTcp ? QStringLiteral("--rtu-tcp")
                                             : QStringLiteral("--tcp");
}

// --tcp (a gateway) or --rtu-tcp (a converter), as Protocol says.
void ParseTcp(const QString &Text, TProtocol Protocol, TConnectionChoice &Connection) {
    const QString option = TcpOption(Protocol);
    // RTU here means that neither TCP option has come yet. The same option given twice passes this
    // test; the two different ones do not, in either order.
    if (Connection.Protocol != TProtocol::RTU && Connection.Protocol != Protocol)
        throw EUsageError(QStringLiteral("--tcp и --rtu-tcp указаны вместе"));
    QString host = Text;
    QString port;
    if (Text.startsWith(QLatin1Char('['))) { // [::1]:502
        // For the text in the example the bracket closes at 4, so the host is the 3 characters
        // from 1, "::1", and the rest is ":502". The brackets keep the colons of an IPv6 address
        // apart from the one before the port.
        const qsizetype close = Text.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw EUsageError(QStringLiteral("%1: неверный адрес: %2").arg(option, Text));
        host = Text.mid(1, close - 1);
        const QString rest = Text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                throw EUsageError(QStringLiteral("%1: неверный адрес: %2").arg(option, Text));
            port = rest.mid(1);
        }
    } else if (Text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon parts the host from the port: "gate:1502" gives "gate" and "1502". A
        // text with several colons and no brackets, such as a bare IPv6 address, stays whole as
        // the host and names no port.
        host = Text.section(QLatin1Char(':'), 0, 0);
        port = Text.section(QLatin1Char(':'), 1);
    }
    // Catches an empty value, ":502" and "[]:502" alike.
    if (host.isEmpty())
        throw EUsageError(Protocol == TProtocol::RtuOverTcp
                              ? QStringLiteral("--rtu-tcp: не указан адрес преобразователя")
                              : QStringLiteral("--tcp: не указан адрес шлюза"));
    Connection.Protocol = Protocol;
    Connection.TcpHost = host;
    // With no port, or with nothing after the colon, TcpPort keeps the value it had.
    if (!port.isEmpty())
        Connection.TcpPort = ParseNumber(option, port, 1, 65535);
}

// The device commands by the names `command` takes, in TDeviceCommand's order.
const QStringList &DeviceCommandNames() {
    // Names and enumerators are matched by number in both directions, so a new command goes to the
    // same place in both.
    static const QStringList names{QStringLiteral("eeprom-store"), QStringLiteral("eeprom-load"),
                                   QStringLiteral("factory-defaults"), QStringLiteral("reboot")};
    return names;
}

QString CommandName(TDeviceCommand Command) {
    // value() gives an empty string for a number outside the list, where at() would assert.
    return DeviceCommandNames().value(int(Command));
}

TDeviceCommand ParseDeviceCommand(const QString &Name) {
    const int index = int(DeviceCommandNames().indexOf(Name));
    if (index < 0)
        throw EUsageError(QStringLiteral("неизвестная команда устройства: %1").arg(Name));
    return TDeviceCommand(index);
}

void ParseSet(const QString &Text, TCliOptions &Result) {
    const qsizetype eq = Text.indexOf(QLatin1Char('='));
    // The first "=" parts code from value, so "A=1=2" gives the code "A" and the value "1=2". The
    // test refuses both a missing "=" (-1) and an empty code (0). An empty value, as in "A=",
    // passes. Repeated --set options add up in the order typed.
    if (eq <= 0)
        throw EUsageError(QStringLiteral("--set: ожидается КОД=ЗНАЧЕНИЕ: %1").arg(Text));
    Result.Sets.append({Text.left(eq), Text.mid(eq + 1)});
}

TCliFormat ParseFormat(const QString &Text) {
    // The place is cast to TCliFormat, so this order has to be the enum's; the order in the
    // message below is free. "jsonl" is place 3 here though the message names it third.
    const QStringList formats{QStringLiteral("table"), QStringLiteral("json"),
                              QStringLiteral("csv"), QStringLiteral("jsonl")};
    const int format = int(formats.indexOf(Text));
    if (format < 0)
        throw EUsageError(
            QStringLiteral("--format: ожидается table, json, jsonl или csv: %1").arg(Text));
    return TCliFormat(format);
}

// Takes one option's value (empty for a flag) into the options; Option is
// its name with its dashes, for the messages.
using TOptionHandler = void (*)(TCliOptions &R, const QString &Option, const QString &Value);

// One option for one set of commands. A name may have several rows when its meaning or help
// differs, as "eeprom" does for read and for write and fleet; the Bits of such rows must not
// overlap, or a command would have the option twice.
struct TOptionEntry {
    const char *Name; // long name; a one-letter name is the short form
    char Short;       // the short form of a long name, 0 for none
    // What the help shows for the value; null marks a flag, which takes none.
    const char *Value;
    unsigned Bits;
    const char *Help;
    TOptionHandler Apply; // none for --help, which ends the parsing
};

// The handler of a flag: it sets its field.
template <bool TCliOptions::*Flag> void SetFlag(TCliOptions &R, const QString &, const QString &) {
    // The field is a template argument, not a captured variable, so each flag gets a plain
    // function that fits TOptionHandler.
    R.*Flag = true;
}

// The largest 32-bit int, so that ParseNumber's cast keeps the value whole.
constexpr qint64 MaxTimeout = 2147483647;

// The handlers capture nothing, which lets them become plain function pointers; what they change
// they reach through R. OptionRows keeps this order.
const TOptionEntry Options[] = {
    {"tcp", 0, "HOST[:PORT]", cDevice, "шлюз Modbus TCP (порт 502 по умолчанию)",
     [](TCliOptions &R, const QString &, const QString &V) {
         ParseTcp(V, TProtocol::TCP, R.Connection);
     }},
    {"tcp-timeout", 0, "SECONDS", cExchanging,
     "таймаут TCP, секунды (5; 0 - наименьшее ожидание, 1 секунда)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Connection.TcpTimeout = ParseNumber(O, V, 0, MaxTimeout);
     }},
    {"rtu-tcp", 0, "HOST[:PORT]", cDevice,
     "RTU через TCP: прозрачный преобразователь RS-485 в Ethernet (порт 502 по умолчанию)",
     [](TCliOptions &R, const QString &, const QString &V) {
         ParseTcp(V, TProtocol::RtuOverTcp, R.Connection);
     }},
    {"rtu", 0, "PORT", cDevice, "последовательный порт Modbus RTU (/dev/ttyUSB0, COM3)",
     [](TCliOptions &R, const QString &, const QString &V) {
         // CheckCombination takes an empty PortName to mean that --rtu was not given, so an empty
         // value has to be refused here.
         if (V.isEmpty())
             throw EUsageError(QStringLiteral("--rtu: не указан порт"));
         R.Connection.PortName = V;
     }},
    {"speed", 0, "N", cDevice, "скорость, Бод: 9600 19200 38400 57600 115200 (9600)",
     [](TCliOptions &R, const QString &, const QString &V) {
         // The small lambda around SpeedIndex supplies its default option name: a function passed
         // as a value loses its default arguments.
         ApplyLineSetting(
             R, V, &TDeviceConnSettings::Speed, &TScanChoice::SpeedIndex,
             [](const QString &Text) { return SpeedIndex(Text); },
             [](int Index) { return ModbusSpeeds[size_t(Index)]; });
     }},
    {"parity", 0, "none|odd|even", cDevice, "контроль четности (even)",
     [](TCliOptions &R, const QString &, const QString &V) {
         ApplyLineSetting(
             R, V, &TDeviceConnSettings::Parity, &TScanChoice::ParityIndex,
             [](const QString &Text) { return ParityIndex(Text); },
             [](int Index) { return Index; });
     }},
    {"stop-bits", 0, "1|2", cDevice, "число стоп битов (1)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         // Places count from 0 and stop bits from 1: "2" becomes place 1 for the scan, and Value
         // turns it back into 2 for the connection.
         ApplyLineSetting(
             R, V, &TDeviceConnSettings::StopBits, &TScanChoice::StopBitsIndex,
             [&](const QString &Text) { return ParseNumber(O, Text, 1, 2) - 1; },
             [](int Index) { return Index + 1; });
     }},
    {"timeout", 0, "MS", cExchanging,
     "таймаут RTU и RTU через TCP, миллисекунды (200, через TCP 500)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         // One option for both: only the one of the chosen protocol is used.
         R.Connection.RtuTimeout = R.Connection.ConverterTimeout = ParseNumber(O, V, 0, MaxTimeout);
     }},
    {"echo", 0, nullptr, cExchanging,
     "адаптер RTU или преобразователь возвращает отправленное (эхо)",
     [](TCliOptions &R, const QString &, const QString &) {
         R.Connection.Echo = true;
     }},
    {"pause", 0, "MS", cExchanging, "пауза между обменами, миллисекунды (0; не более 10000)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Connection.PauseMs = ParseNumber(O, V, 0, MaxExchangePauseMs);
     }},
    {"address", 0, "N", cAddressed,
     "адрес устройства или список: 10,12,20-25 (read и diff: 10 по умолчанию)",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.Addresses = ParseAddressList(V);
         // Kept apart from the list, because read and diff fall back on a default address while
         // CheckChanges has to know whether the user named the devices.
         R.AddressGiven = true;
     }},
    {"count", 0, "N", cCheck, "число запросов (50)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Count = ParseNumber(O, V, 1, 1000000);
     }},
    {"from", 0, "N", cScan, "первый адрес поиска (1)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         // The two ends are compared only in CheckCombination, since --to may come before or after
         // --from.
         R.Scan.FirstAddress = ParseAddress(O, V);
     }},
    {"to", 0, "N", cScan, "последний адрес поиска (247)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Scan.LastAddress = ParseAddress(O, V);
     }},
    {"eeprom", 0, nullptr, cRead,
     "сначала команда чтения настроек из EEPRom: она заменяет рабочие настройки "
     "устройства значениями из EEPRom (нужен --yes)",
     SetFlag<&TCliOptions::EEProm>},
    {"eeprom", 0, nullptr, cWrite | cFleet, "после записи сохранить настройки в EEPRom",
     SetFlag<&TCliOptions::EEProm>},
    {"with-modbus", 0, nullptr, cWrite,
     "брать из файла и настройки подключения по Modbus "
     "(адрес, скорость, четность; только для одного устройства)",
     SetFlag<&TCliOptions::WithModbus>},
    {"with-modbus", 0, nullptr, cDiff, "сравнивать и настройки подключения по Modbus",
     SetFlag<&TCliOptions::WithModbus>},
    {"yes", 0, nullptr, cRead | cWrite | cCommand | cFleet,
     "подтвердить команду, которая заменяет рабочие настройки устройства, или "
     "изменение нескольких устройств",
     SetFlag<&TCliOptions::Yes>},
    {"o", 0, "FILE.dat|DIR/", cRead, "сохранить в файл настроек; для списка адресов - в каталог",
     [](TCliOptions &R, const QString &, const QString &V) {
         // Whether this is a file or a directory is settled in CheckCombination, once the whole
         // line is read.
         R.Output = V;
     }},
    {"o", 0, "FILE.html|FILE.pdf", cReport, "файл отчета",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.Output = V;
     }},
    {"compare", 0, "FILE.dat", cReport, "показать в отчете и значения из файла настроек",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.CompareFile = V;
     }},
    {"set", 0, "CODE=VALUE", cWrite | cAssign, "задать значение настройки (можно повторять)",
     [](TCliOptions &R, const QString &, const QString &V) {
         ParseSet(V, R);
     }},
    {"dry-run", 0, nullptr, cWrite, "только показать, что будет записано",
     SetFlag<&TCliOptions::DryRun>},
    {"addresses", 0, "LIST", cAssign, "назначаемые адреса: 11-40 или 11,12,20-25",
     [](TCliOptions &R, const QString &, const QString &V) {
         // assign shares the list and its mark with --address, which it does not take; the second
         // argument makes the messages name the right option.
         R.Addresses = ParseAddressList(V, QStringLiteral("--addresses"));
         R.AddressGiven = true;
     }},
    {"factory-address", 0, "N", cAssign, "адрес новых контроллеров (10)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         // Stored as the address of the connection's device, where the new controllers answer;
         // CheckAssign compares the list with it.
         R.Connection.Device.Address = ParseAddress(O, V);
     }},
    {"new-speed", 0, "N", cAssign, "новая скорость, Бод (заводская по умолчанию)",
     [](TCliOptions &R, const QString &, const QString &V) {
         // Without the option NewSpeed stays unset, and CheckAssign then counts the factory speed
         // as the new one. NewParity below works alike.
         R.NewSpeed = ModbusSpeeds[size_t(SpeedIndex(V, QStringLiteral("--new-speed")))];
     }},
    {"new-parity", 0, "none|odd|even", cAssign, "новый контроль четности",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.NewParity = ParityIndex(V, QStringLiteral("--new-parity"));
     }},
    {"no-wait", 0, nullptr, cAssign, "не ждать: только подключенный контроллер",
     SetFlag<&TCliOptions::NoWait>},
    {"reboot", 0, nullptr, cFleet, "после записи в EEPRom перезагрузить контроллер",
     SetFlag<&TCliOptions::Reboot>},
    {"journal", 0, "FILE", cFleet, "журнал выполненных строк (JSON Lines)",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.Journal = V;
     }},
    {"resume", 0, nullptr, cFleet, "продолжить по журналу: выполненные строки пропускаются",
     SetFlag<&TCliOptions::Resume>},
    {"jobs", 0, "N", cFleet, "линий одновременно (все по умолчанию)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Jobs = ParseNumber(O, V, 1, 1024);
     }},
    {"format", 0, "table|json|jsonl|csv", cAll & ~(cCheck | cReport), "формат вывода (table)",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.Format = ParseFormat(V);
     }},
    {"format", 0, "table|json", cCheck, "формат вывода (table)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Format = ParseFormat(V);
         // ParseFormat accepts all four formats, so check has to turn away csv and jsonl itself.
         // The row above leaves check out for this reason.
         if (R.Format != TCliFormat::Table && R.Format != TCliFormat::Json)
             throw EUsageError(QStringLiteral("%1: ожидается table или json: %2").arg(O, V));
     }},
    {"verbose", 0, nullptr, cExchanging, "подробный протокол обмена в журнале программы",
     SetFlag<&TCliOptions::Verbose>},
    {"log", 0, "FILE", cExchanging,
     "файл журнала (pidcfg.log рядом с программой в сборке, у установленной в папке данных)",
     [](TCliOptions &R, const QString &, const QString &V) {
         R.LogFile = V;
     }},
    {"interval", 0, "SECONDS", cWatch, "период опроса, секунды, можно дробное: 0.5 (1)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         bool ok = false;
         const double seconds = V.toDouble(&ok);
         if (!ok || !(seconds >= 0.1 && seconds <= 86400))
             throw EUsageError(
                 QStringLiteral("%1: ожидается число секунд от 0.1 до 86400: %2").arg(O, V));
         R.IntervalSeconds = seconds;
     }},
    {"count", 0, "N", cWatch, "число опросов каждого устройства (без него - до Ctrl+C)",
     [](TCliOptions &R, const QString &O, const QString &V) {
         R.Count = ParseNumber(O, V, 1, MaxTimeout);
     }},
    {"help", 'h', nullptr, cAll, "эта справка", nullptr},
};

// Gives a pointer into the static table, valid for the whole run, or null for an unknown name. The
// match is exact, case included.
const TCommandEntry *FindCommand(const QString &Name) {
    for (const TCommandEntry &entry : Commands)
        if (Name == QLatin1String(entry.Name))
            return &entry;
    return nullptr;
}

// The option rows of Command, taking their values into R.
QList<TOptionRow> OptionRows(const TCommandEntry &Command, TCliOptions &R) {
    // Builds a row for each entry of the table, those of other commands included; the last field
    // tells whether the option serves this one.
    QList<TOptionRow> rows;
    for (const TOptionEntry &entry : Options) {
        TOptionRow row{QString::fromUtf8(entry.Name),
                       entry.Short ? QChar(QLatin1Char(entry.Short)) : QChar(),
                       QString::fromUtf8(entry.Value),
                       QString::fromUtf8(entry.Help),
                       {},
                       (entry.Bits & Command.Bit) != 0};
        // --help has no handler, so its row's Apply stays empty.
        if (entry.Apply)
            row.Apply = [&R, apply = entry.Apply](const QString &Option, const QString &Value) {
                apply(R, Option, Value);
            };
        rows.append(row);
    }
    return rows;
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
                           "Коды выхода: 0 - успешно, 1 - ошибка устройства или файла (для\n"
                           "diff - есть отличия, 3 - сравнение не выполнено), 2 - неверная\n"
                           "командная строка (на устройства ничего не отправлено), 130 -\n"
                           "прервано Ctrl+C или SIGTERM (начатый обмен завершается).\n");
    return text;
}

QString CommandHelp(const TCommandEntry &Command, const QList<TOptionRow> &Rows) {
    // The three texts go into one arg call, which fills the places in a single pass, so a "%"
    // sequence inside one of them is not taken for another place.
    QString text = QStringLiteral("Использование: pidcfg %1%2 [параметры]\n%3\n\nПараметры:\n")
                       .arg(QLatin1String(Command.Name), QString::fromUtf8(Command.Arguments),
                            QString::fromUtf8(Command.Summary));
    text += OptionsHelp(Rows);
    // The option rows are shared with other commands, for which "auto" is an error, so the hint is
    // added for scan alone.
    if (Command.Bit == cScan)
        text += QStringLiteral(
            "Для поиска --speed, --parity и --stop-bits принимают и auto (все значения).\n");
    return text;
}

// What changes devices names them and is confirmed: a changing command
// (write, command) goes to the addresses given, never to the default one; a
// command that replaces the working settings (read --eeprom, eeprom-load,
// factory-defaults) and a change of several devices want --yes; one
// device's Modbus identity is never written to several.
void CheckChanges(const TCommandEntry &Command, const TCliOptions &R) {
    const QString name = QLatin1String(Command.Name);
    // write --dry-run counts as no change, so it passes with neither --address nor --yes.
    const bool changing = Command.Bit == cCommand || (Command.Bit == cWrite && !R.DryRun);
    if (changing && !R.AddressGiven)
        throw EUsageError(QStringLiteral("%1: укажите адрес устройства: --address").arg(name));
    // Stands before the test of --yes on purpose: confirming does not lift this rule, and neither
    // does --dry-run.
    if (Command.Bit == cWrite && R.WithModbus && R.Addresses.size() > 1)
        throw EUsageError(QStringLiteral("--with-modbus: настройки подключения по Modbus одного "
                                         "устройства нельзя записать нескольким устройствам"));
    // --yes answers only the two questions below; the refusals above hold with it too.
    if (R.Yes)
        return;
    // Stays empty for every case but a device command and read --eeprom, which leaves those to the
    // count of devices below.
    const std::optional<TDeviceAction> action =
        Command.Bit == cCommand            ? DeviceCommandAction(R.DeviceCommand)
        : Command.Bit == cRead && R.EEProm ? TDeviceAction::ReadEEProm
                                           : std::optional<TDeviceAction>();
    // Applies even to a single device.
    if (action && ReplacesWorkingSettings(*action))
        throw EUsageError(QStringLiteral("%1 заменяет рабочие настройки устройства; "
                                         "подтвердите параметром --yes")
                              .arg(Command.Bit == cRead ? QStringLiteral("read --eeprom")
                                                        : QStringLiteral("command ") +
                                                              CommandName(R.DeviceCommand)));
    // "write --address 10,12 --set A=1" stops here; with --yes or --dry-run it passes. A plain
    // read of several devices is no change and passes too.
    if (changing && R.Addresses.size() > 1)
        throw EUsageError(QStringLiteral("%1 изменяет несколько устройств (%2); подтвердите "
                                         "параметром --yes")
                              .arg(name)
                              .arg(R.Addresses.size()));
}

// assign gives addresses one controller after another: the list is wanted,
// and the factory address cannot be one of them where the line settings stay
// the factory's (the new controller itself answers there).
void CheckAssign(const TCliOptions &R) {
    if (!R.AddressGiven)
        throw EUsageError(QStringLiteral("assign: укажите назначаемые адреса: --addresses"));
    const TDeviceConnSettings &factory = R.Connection.Device;
    // An option left out counts as the factory's value, and so does one that repeats it. With
    // factory address 10 at 9600, the list 10-12 is refused as it stands but accepted with
    // --new-speed 19200, because a controller set up at 10 then no longer shares the line settings
    // of a new one. Stop bits play no part, as assign has no option for new ones.
    const bool sameLine = R.NewSpeed.value_or(factory.Speed) == factory.Speed &&
                          R.NewParity.value_or(factory.Parity) == factory.Parity;
    if (sameLine && R.Addresses.contains(factory.Address))
        throw EUsageError(QStringLiteral("--addresses: адрес %1 - адрес новых контроллеров")
                              .arg(factory.Address));
}

void CheckFleet(const TCliOptions &R) {
    // A reboot brings back what the EEPROM holds, so settings written without --eeprom would not
    // outlast it.
    if (R.Reboot && !R.EEProm)
        throw EUsageError(QStringLiteral("--reboot без --eeprom: записанные настройки будут "
                                         "потеряны при перезагрузке"));
    if (R.Resume && R.Journal.isEmpty())
        throw EUsageError(QStringLiteral("--resume: укажите журнал: --journal"));
    // Asked for however short the manifest is, since it has not been read at this point.
    // CheckChanges adds nothing for fleet.
    if (!R.Yes)
        throw EUsageError(
            QStringLiteral("fleet изменяет устройства по списку; подтвердите параметром --yes"));
}

// The checks that need the whole command line.
void CheckCombination(const TCommandEntry &Command, const QStringList &Positional, TCliOptions &R) {
    // How many arguments besides options the command takes: 1 is exactly one, -1 at most one, 0
    // none. The absolute value is thus the largest number allowed.
    const int wanted = Command.Bit & (cShow | cDiff | cCommand | cFleet) ? 1
                       : Command.Bit & (cWrite | cAssign)                ? -1
                                                                         : 0;
    if (wanted == 1 && Positional.isEmpty())
        throw EUsageError(
            Command.Bit == cCommand ? QStringLiteral("command: не указана команда устройства")
            : Command.Bit == cFleet
                ? QStringLiteral("fleet: не указан список контроллеров")
                : QStringLiteral("%1: не указан файл настроек").arg(QLatin1String(Command.Name)));
    // The first argument too many is the one named: "diff a.dat b.dat" has 2 against 1, and at(1)
    // is "b.dat".
    if (Positional.size() > std::abs(wanted))
        throw EUsageError(
            QStringLiteral("лишний аргумент: %1").arg(Positional.at(std::abs(wanted))));
    // The list cannot be empty here, because wanted is 1 for this command and that was checked
    // above.
    if (Command.Bit == cCommand)
        R.DeviceCommand = ParseDeviceCommand(Positional.first());
    else if (!Positional.isEmpty())
        R.File = Positional.first();
    // Either source of values is enough, and both may be given together.
    if (Command.Bit == cWrite && R.File.isEmpty() && R.Sets.isEmpty())
        throw EUsageError(QStringLiteral("write: укажите файл настроек или --set"));

    // show works on a file and fleet takes its lines from the manifest, so both skip the tests of
    // the connection.
    if (Command.Bit & cDevice) {
        const bool tcp = R.Connection.Protocol != TProtocol::RTU;
        const bool rtu = !R.Connection.PortName.isEmpty();
        // ParseTcp compares only the two TCP options with each other; a clash with --rtu shows up
        // here, whatever the order of the options.
        if (tcp && rtu)
            throw EUsageError(
                QStringLiteral("%1 и --rtu указаны вместе").arg(TcpOption(R.Connection.Protocol)));
        if (!tcp && !rtu)
            throw EUsageError(QStringLiteral("не указано подключение: --tcp, --rtu или --rtu-tcp"));
        if (R.Connection.Echo && R.Connection.Protocol == TProtocol::TCP)
            throw EUsageError(QStringLiteral("--echo: шлюз Modbus TCP не возвращает отправленное; "
                                             "эхо бывает только у --rtu и --rtu-tcp"));
    }
    // Equal ends are a scan of one address. A default end counts as well, so --to alone is
    // compared with the default first address.
    if (Command.Bit == cScan && R.Scan.LastAddress < R.Scan.FirstAddress)
        throw EUsageError(QStringLiteral("--to: последний адрес %1 меньше первого %2")
                              .arg(R.Scan.LastAddress)
                              .arg(R.Scan.FirstAddress));
    // A trailing slash of either kind marks a directory that need not exist yet; without one, only
    // an existing directory counts. This has to come before the test for several addresses below,
    // which relies on OutputIsDir.
    if (Command.Bit == cRead && !R.Output.isEmpty())
        R.OutputIsDir = R.Output.endsWith(QLatin1Char('/')) ||
                        R.Output.endsWith(QLatin1Char('\\')) || QFileInfo(R.Output).isDir();
    if (Command.Bit == cWatch && R.Format == TCliFormat::Json)
        throw EUsageError(QStringLiteral("watch: строки выводятся по мере опроса, формат json "
                                         "не подходит; используйте jsonl"));
    if (Command.Bit & (cCheck | cReport) && R.Addresses.size() > 1)
        throw EUsageError(
            QStringLiteral("%1: укажите один адрес").arg(QLatin1String(Command.Name)));
    // An empty name has no report format either, so a missing -o ends here too and only the
    // message differs.
    if (Command.Bit == cReport && !ReportFormatOf(R.Output))
        throw EUsageError(R.Output.isEmpty()
                              ? QStringLiteral("report: укажите файл отчета: -o ФАЙЛ.html")
                              : QStringLiteral("report: файл отчета должен быть .html или "
                                               ".pdf: %1")
                                    .arg(R.Output));
    // A settings file is for one device, so a list of addresses needs a directory to hold a file
    // for each.
    if (Command.Bit == cRead && R.Addresses.size() > 1 && !R.OutputIsDir)
        throw EUsageError(QStringLiteral("read: для нескольких адресов укажите каталог: -o DIR/"));
    if (Command.Bit == cAssign)
        CheckAssign(R);
    if (Command.Bit == cFleet)
        CheckFleet(R);
    // Comes last, so --yes is asked for only when the rest of the line is in order. For command it
    // also needs DeviceCommand, which was set above.
    CheckChanges(Command, R);
}

} // namespace

QList<int> ParseAddressList(const QString &Text, const QString &Option) {
    const QString &option = Option;
    QList<int> addresses;
    // An empty text still splits into one empty item, and "10," into two, so both are refused as
    // not being a number.
    for (const QString &item : Text.split(QLatin1Char(','))) {
        // In "20-25" the dash is at 2: the left 2 characters give 20, the text from 3 gives 25. A
        // leading dash, as in "-5", leaves the first number empty and is refused.
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        const int first = ParseAddress(option, dash < 0 ? item : item.left(dash));
        const int last = dash < 0 ? first : ParseAddress(option, item.mid(dash + 1));
        if (last < first)
            throw EUsageError(QStringLiteral("%1: пустой диапазон %2").arg(option, item));
        // Addresses keep the order of their first mention and repeats are dropped: "12,10-12"
        // gives 12, 10, 11. No device is therefore handled twice, and the size of the list is the
        // number of devices.
        for (int a = first; a <= last; ++a)
            if (!addresses.contains(a))
                addresses.append(a);
    }
    return addresses;
}

TCliOptions ParseCliOptions(const QStringList &Arguments) {
    TCliOptions result;
    // The first argument is the program's own name.
    const QStringList args = Arguments.mid(1);
    if (args.isEmpty())
        throw EUsageError(QStringLiteral("не указана команда (pidcfg --help)"));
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
        throw EUsageError(QStringLiteral("неизвестная команда: %1").arg(first));
    result.Command = command->Command;

    // These rows write into result, so it has to stay in place while ParseArguments runs the
    // handlers.
    const QList<TOptionRow> rows = OptionRows(*command, result);
    const TParsedArguments parsed = ParseArguments(args.mid(1), rows, QLatin1String(command->Name));
    // Returns before CheckCombination, so "write --help" gives the help although no address or
    // file was named.
    if (parsed.Help) {
        result.Command = TCliCommand::Help;
        result.HelpText = CommandHelp(*command, rows);
        return result;
    }
    CheckCombination(*command, parsed.Positional, result);
    return result;
}
