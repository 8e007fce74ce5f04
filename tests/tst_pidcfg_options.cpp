// pidcfg's command line read into its options: each option reaches its own
// field and no other, and a line setting reaches both the devices and the
// scan's choice.

#include "cli/CliOptions.h"

#include <QtTest>

namespace {

// The options as "field=value" lines, one per field.
QStringList fields(const TCliOptions &o) {
    // The two references only shorten the names below. The device's line settings sit inside the
    // connection choice, while the scan's own choice is read from o.Scan, so a speed can appear
    // twice in the result, once from each place.
    const TConnectionChoice &c = o.Connection;
    const TDeviceConnSettings &d = c.Device;
    QStringList sets;
    // Each set is joined back to the form it had on the command line, and the list keeps its
    // order, so a lost, repeated or reordered --set changes the "sets=" line.
    for (const auto &[code, value] : o.Sets)
        sets << code + "=" + value;
    // The addresses are printed in the order they are held, without sorting, so a row can check
    // both the order and the dropping of repeats.
    QStringList addresses;
    for (const int address : o.Addresses)
        addresses << QString::number(address);
    // Taking qint64 lets one helper print integers and flags alike: a bool converts to 0 or 1,
    // which is why the rows below expect text such as "echo=1". The enums Protocol and Format are
    // cast to int before the call.
    const auto n = [](qint64 value) {
        return QString::number(value);
    };
    // Each line begins with its own field name, so lines of two option sets can be compared as
    // plain strings: "from=5" can never be mistaken for "to=5". A new field of TCliOptions needs a
    // line here with a unique name, or a change in it goes unnoticed by optionReachesItsField.
    // Only the first line of the help text is kept, so a row need not repeat the whole of it.
    return {"help=" + o.HelpText.section('\n', 0, 0),
            "protocol=" + n(int(c.Protocol)),
            "tcpHost=" + c.TcpHost,
            "tcpPort=" + n(c.TcpPort),
            "tcpTimeout=" + n(c.TcpTimeout),
            "portName=" + c.PortName,
            "rtuTimeout=" + n(c.RtuTimeout),
            "converterTimeout=" + n(c.ConverterTimeout),
            "echo=" + n(c.Echo),
            "pause=" + n(c.PauseMs),
            "address=" + n(d.Address),
            "speed=" + n(d.Speed),
            "parity=" + n(d.Parity),
            "stopBits=" + n(d.StopBits),
            "from=" + n(o.Scan.FirstAddress),
            "to=" + n(o.Scan.LastAddress),
            "scanSpeed=" + n(o.Scan.SpeedIndex),
            "scanParity=" + n(o.Scan.ParityIndex),
            "scanStopBits=" + n(o.Scan.StopBitsIndex),
            "addresses=" + addresses.join(','),
            "file=" + o.File,
            "output=" + o.Output,
            "outputIsDir=" + n(o.OutputIsDir),
            "eeprom=" + n(o.EEProm),
            "dryRun=" + n(o.DryRun),
            "yes=" + n(o.Yes),
            "withModbus=" + n(o.WithModbus),
            "addressGiven=" + n(o.AddressGiven),
            "verbose=" + n(o.Verbose),
            "log=" + o.LogFile,
            "format=" + n(int(o.Format)),
            "sets=" + sets.join(';'),
            "deviceCommand=" + n(o.DeviceCommand),
            "interval=" + QString::number(o.IntervalSeconds),
            "count=" + n(o.Count),
            "newSpeed=" + (o.NewSpeed ? n(*o.NewSpeed) : "-"),
            "newParity=" + (o.NewParity ? n(*o.NewParity) : "-"),
            "noWait=" + n(o.NoWait),
            "reboot=" + n(o.Reboot),
            "journal=" + o.Journal,
            "resume=" + n(o.Resume),
            "jobs=" + n(o.Jobs)};
}

} // namespace

// The slots whose names end in _data fill a table, and Qt Test runs the slot of the same name
// without that ending once for each row. The column names and types must match the QFETCH calls
// exactly, since they are looked up by name at run time.
class TestPidcfgOptions : public QObject {
    Q_OBJECT

private slots:
    // Rows without a connection of their own get "--rtu p" after the command.
    void optionReachesItsField_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("changed");
        // Takes the lists by value because it may add to them. It compares whole arguments, so
        // "--tcp-timeout" does not count as "--tcp". For example {"read", "--speed", "19200"}
        // becomes {"read", "--rtu", "p", "--speed", "19200"}, and "portName=p" joins the expected
        // changes. show and fleet are left as they are; fleet refuses connection options, as a row
        // of refusedBeforeAnythingIsSent checks.
        const auto row = [](const char *name, QStringList arguments, QStringList changed) {
            if (arguments.first() != "show" && arguments.first() != "fleet" &&
                !arguments.contains("--tcp") && !arguments.contains("--rtu") &&
                !arguments.contains("--rtu-tcp")) {
                arguments.insert(1, "--rtu");
                arguments.insert(2, "p");
                changed << "portName=p";
            }
            QTest::newRow(name) << arguments << changed;
        };
        // The protocol numbers are taken from the enum rather than written out, so these rows hold
        // if its values are renumbered.
        const QString tcp = "protocol=" + QString::number(int(TProtocol::TCP));
        const QString rtuTcp = "protocol=" + QString::number(int(TProtocol::RtuOverTcp));
        row("tcp", {"read", "--tcp", "gw:1502"}, {tcp, "tcpHost=gw", "tcpPort=1502"});
        // The brackets keep the colons of an IPv6 address apart from the one before the port, and
        // they are gone from the stored host.
        row("tcp in brackets", {"read", "--tcp", "[::1]:1503"},
            {tcp, "tcpHost=::1", "tcpPort=1503"});
        row("tcp-timeout", {"read", "--tcp", "gw", "--tcp-timeout", "0"},
            {tcp, "tcpHost=gw", "tcpTimeout=0"});
        // No "protocol=" is expected here: a serial port is already the default protocol, so only
        // the port name differs.
        row("rtu", {"read", "--rtu", "/dev/ttyS1"}, {"portName=/dev/ttyS1"});
        // One option fills two time-outs, the serial one and the converter's, whichever connection
        // is chosen. The gateway's time-out has its own option and must stay untouched.
        row("timeout", {"read", "--timeout", "50"}, {"rtuTimeout=50", "converterTimeout=50"});
        row("rtu-tcp with a time-out before it, the echo and the pause",
            {"read", "--timeout", "700", "--rtu-tcp", "[::1]:4001", "--echo", "--pause", "20"},
            {rtuTcp, "tcpHost=::1", "tcpPort=4001", "rtuTimeout=700", "converterTimeout=700",
             "echo=1", "pause=20"});
        // No "tcpPort=" is expected, because 502 is the default and a field that keeps its default
        // does not show up as changed.
        row("rtu-tcp on port 502", {"scan", "--rtu-tcp", "conv"}, {rtuTcp, "tcpHost=conv"});
        row("echo on a serial port", {"check", "--echo"}, {"echo=1"});
        // The device gets the speed itself, the scan its index in the list 9600, 19200, 38400,
        // 57600, 115200, so 19200 gives index 1 and 115200 below gives 4.
        row("speed", {"read", "--speed", "19200"}, {"speed=19200", "scanSpeed=1"});
        row("parity", {"read", "--parity", "NONE"}, {"parity=0", "scanParity=0"});
        // Two stop bits are stored as 2 for the device but as index 1 for the scan, counted from
        // zero.
        row("stop-bits", {"read", "--stop-bits", "2"}, {"stopBits=2", "scanStopBits=1"});
        row("scan at one line setting",
            {"scan", "--speed", "115200", "--parity", "odd", "--stop-bits", "2"},
            {"speed=115200", "scanSpeed=4", "parity=1", "scanParity=1", "stopBits=2",
             "scanStopBits=1"});
        // -1 stands for "try them all" and is stored in the scan's choice only; the device's
        // speed, parity and stop bits keep their defaults, so they must not appear here.
        row("scan over every line setting",
            {"scan", "--speed", "auto", "--parity", "auto", "--stop-bits", "auto"},
            {"scanSpeed=-1", "scanParity=-1", "scanStopBits=-1"});
        row("from and to", {"scan", "--from", "5", "--to", "6"}, {"from=5", "to=6"});
        // The list mixes single addresses and a range: 3-4 opens into 3 and 4, the second 12 is
        // dropped, and the order of first mention is kept, giving 12,3,4 rather than a sorted
        // list.
        row("address", {"command", "reboot", "--address", "12,3-4,12", "--yes"},
            {"addresses=12,3,4", "addressGiven=1", "deviceCommand=3", "yes=1"});
        // Address 10 is what the list holds by default, so "addresses=" does not differ;
        // addressGiven alone shows that the user named it. The same holds for the other rows with
        // address 10.
        row("device command", {"command", "eeprom-load", "--address", "10", "--yes"},
            {"deviceCommand=1", "addressGiven=1", "yes=1"});
        row("eeprom", {"read", "--eeprom", "--yes"}, {"eeprom=1", "yes=1"});
        // The file name follows --eeprom directly, which checks that the flag takes no value and
        // leaves f.dat as the file.
        row("eeprom of write", {"write", "--eeprom", "f.dat", "--address", "10"},
            {"eeprom=1", "file=f.dat", "addressGiven=1"});
        row("with-modbus", {"write", "f.dat", "--with-modbus", "--address", "10"},
            {"withModbus=1", "file=f.dat", "addressGiven=1"});
        row("with-modbus of diff", {"diff", "f.dat", "--with-modbus"},
            {"withModbus=1", "file=f.dat"});
        row("o", {"read", "-o", "x.dat"}, {"output=x.dat"});
        // The trailing slash goes with outputIsDir=1 and stays in the stored path, while x.dat in
        // the row above leaves the flag at 0.
        row("o a folder", {"read", "-o", "dir/", "--address", "1,2"},
            {"output=dir/", "outputIsDir=1", "addresses=1,2", "addressGiven=1"});
        // Both spellings of an option are taken, with a space and with an equals sign. In
        // "--set=c=d=e" only the first equals sign ends the option's name; the later ones belong
        // to the set.
        row("set", {"write", "--set", "a=b", "--set=c=d=e", "--address", "10"},
            {"sets=a=b;c=d=e", "addressGiven=1"});
        row("dry-run", {"write", "f.dat", "--dry-run"}, {"file=f.dat", "dryRun=1"});
        // The format is compared as the enum's number: 1 is json, 2 csv and 3 jsonl in these rows.
        // Reordering the enum means changing them.
        row("format", {"show", "f.dat", "--format=csv"}, {"file=f.dat", "format=2"});
        row("format jsonl", {"show", "f.dat", "--format", "jsonl"}, {"file=f.dat", "format=3"});
        row("verbose", {"read", "--verbose"}, {"verbose=1"});
        row("log", {"read", "--log", "x.log"}, {"log=x.log"});
        row("watch", {"watch", "--interval", "0.5", "--count", "3", "--address", "10,11"},
            {"interval=0.5", "count=3", "addresses=10,11", "addressGiven=1"});
        row("check", {"check", "--address", "12", "--count", "7", "--format", "json"},
            {"addresses=12", "addressGiven=1", "count=7", "format=1"});
        row("help", {"diff", "--help"}, {"help=Использование: pidcfg diff ФАЙЛ.dat [параметры]"});
        row("assign", {"assign", "f.dat", "--addresses", "11-13", "--set", "pidP=1"},
            {"file=f.dat", "addresses=11,12,13", "addressGiven=1", "sets=pidP=1"});
        // Address 10 is accepted as a target because --factory-address moves the factory address
        // to 5. --speed describes the line the new controllers are found on, and the --new-
        // options go to separate fields that are empty unless given.
        row("assign's factory and target settings",
            {"assign", "--addresses", "10", "--factory-address", "5", "--speed", "19200",
             "--new-speed", "9600", "--new-parity", "none", "--no-wait"},
            {"addressGiven=1", "address=5", "speed=19200", "scanSpeed=1", "newSpeed=9600",
             "newParity=0", "noWait=1"});
        row("fleet", {"fleet", "m.csv", "--yes", "--eeprom", "--reboot", "--jobs", "2"},
            {"file=m.csv", "yes=1", "eeprom=1", "reboot=1", "jobs=2"});
        // fleet refuses a connection of its own but still takes the time-outs, which land in the
        // same fields as for the other commands.
        row("fleet resumed",
            {"fleet", "m.csv", "--yes", "--journal", "j.jsonl", "--resume", "--timeout", "90",
             "--tcp-timeout", "2", "--format", "jsonl"},
            {"file=m.csv", "yes=1", "journal=j.jsonl", "resume=1", "rtuTimeout=90",
             "converterTimeout=90", "tcpTimeout=2", "format=3"});
    }
    void optionReachesItsField() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, changed);
        // The program's name comes first, as in the arguments of a running process, so the command
        // is the second element.
        const TCliOptions parsed = ParseCliOptions(QStringList{"pidcfg"} + arguments);
        TCliOptions defaults;
        defaults.Command = parsed.Command;
        const QStringList before = fields(defaults);
        QStringList differing;
        // Collects what differs from a default-built TCliOptions. An option that also disturbed a
        // foreign field adds a line here and fails the comparison, and so does an expected change
        // that never happened.
        for (const QString &field : fields(parsed))
            if (!before.contains(field))
                differing << field;
        // The rows name changes in any convenient order, and row() appends the port last, while
        // fields() has a fixed order; both are sorted so that only the content counts.
        differing.sort();
        changed.sort();
        QCOMPARE(differing, changed);
    }

    // watch prints each row as it comes: a JSON document would wait for the
    // end; an interval is a number of seconds within reason.
    void watchRefusals_data() {
        // Each row is added to an otherwise valid watch command, so the row's own arguments are
        // the only reason for refusal. An interval of 0.5 with a count of 3 is accepted in the
        // table above.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("json") << QStringList{"--format", "json"};
        QTest::newRow("interval too short") << QStringList{"--interval", "0.05"};
        QTest::newRow("interval with a comma") << QStringList{"--interval", "0,5"};
        QTest::newRow("count zero") << QStringList{"--count", "0"};
    }
    void watchRefusals() {
        QFETCH(QStringList, arguments);
        QVERIFY_THROWS_EXCEPTION(
            EUsageError, ParseCliOptions(QStringList{"pidcfg", "watch", "--rtu", "p"} + arguments));
    }

    // What a connection, a fleet or an assignment needs before anything is sent.
    void refusedBeforeAnythingIsSent_data() {
        // Each row compares the full message, so a command refused for some other reason fails.
        // The rest of the command is therefore kept valid: the row without a manifest gives --yes,
        // for instance.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("fleet without a manifest")
            << QStringList{"fleet", "--yes"} << "fleet: не указан список контроллеров";
        QTest::newRow("fleet without --yes")
            << QStringList{"fleet", "m.csv"}
            << "fleet изменяет устройства по списку; подтвердите параметром --yes";
        QTest::newRow("reboot without eeprom")
            << QStringList{"fleet", "m.csv", "--yes", "--reboot"}
            << "--reboot без --eeprom: записанные настройки будут потеряны при перезагрузке";
        QTest::newRow("resume without a journal")
            << QStringList{"fleet", "m.csv", "--yes", "--resume"}
            << "--resume: укажите журнал: --journal";
        QTest::newRow("jobs 0") << QStringList{"fleet", "m.csv", "--yes", "--jobs", "0"}
                                << "--jobs: значение 0 вне диапазона 1..1024";
        QTest::newRow("fleet takes no connection")
            << QStringList{"fleet", "m.csv", "--yes", "--tcp", "gw"}
            << "параметр --tcp не относится к команде fleet";
        QTest::newRow("rtu-tcp and tcp") << QStringList{"read", "--tcp", "gw", "--rtu-tcp", "conv"}
                                         << "--tcp и --rtu-tcp указаны вместе";
        QTest::newRow("rtu-tcp and rtu") << QStringList{"read", "--rtu", "p", "--rtu-tcp", "conv"}
                                         << "--rtu-tcp и --rtu указаны вместе";
        QTest::newRow("no connection")
            << QStringList{"read"} << "не указано подключение: --tcp, --rtu или --rtu-tcp";
        QTest::newRow("rtu-tcp without a host") << QStringList{"read", "--rtu-tcp", ":4001"}
                                                << "--rtu-tcp: не указан адрес преобразователя";
        QTest::newRow("rtu-tcp port 0") << QStringList{"read", "--rtu-tcp", "conv:0"}
                                        << "--rtu-tcp: значение 0 вне диапазона 1..65535";
        QTest::newRow("echo over a gateway")
            << QStringList{"read", "--tcp", "gw", "--echo"}
            << "--echo: шлюз Modbus TCP не возвращает отправленное; эхо бывает только у --rtu и "
               "--rtu-tcp";
        // One past the upper end of the range, as 0 is one below the lower end for --jobs and for
        // the port.
        QTest::newRow("pause too long") << QStringList{"read", "--rtu", "p", "--pause", "10001"}
                                        << "--pause: значение 10001 вне диапазона 0..10000";
        QTest::newRow("assign without addresses")
            << QStringList{"assign", "--rtu", "p"}
            << "assign: укажите назначаемые адреса: --addresses";
        // The range holds 9, 10 and 11, and 10 is the default factory address. With no new speed
        // or parity the assigned controller would stay on the factory line, where the next new one
        // answers at 10 too.
        QTest::newRow("the factory address on the factory line")
            << QStringList{"assign", "--rtu", "p", "--addresses", "9-11"}
            << "--addresses: адрес 10 - адрес новых контроллеров";
        // A range whose end is below its start is refused, neither swapped nor taken as an empty
        // list.
        QTest::newRow("an empty range")
            << QStringList{"assign", "--rtu", "p", "--addresses", "12-11"}
            << "--addresses: пустой диапазон 12-11";
        QTest::newRow("new speed outside the list")
            << QStringList{"assign", "--rtu", "p", "--addresses", "11", "--new-speed", "300"}
            << "--new-speed: скорости 300 нет в списке 9600, 19200, 38400, 57600, 115200";
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        try {
            ParseCliOptions(QStringList{"pidcfg"} + arguments);
            // Reached only when the parser returned without throwing, which means the command was
            // accepted.
            QFAIL("taken");
        } catch (const EUsageError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // On another line, the factory address is an address like any other.
    void factoryAddressOnAnotherLine() {
        // The same range 9-11 is refused above without --new-speed. At 19200 an assigned
        // controller leaves the factory line, so address 10 no longer clashes with the next new
        // one.
        const TCliOptions parsed = ParseCliOptions(
            {"pidcfg", "assign", "--rtu", "p", "--addresses", "9-11", "--new-speed", "19200"});
        QCOMPARE(parsed.Addresses, (QList<int>{9, 10, 11}));
    }

    // "auto" opens a line setting of a scan only; elsewhere it is no value.
    void autoOutsideAScan() {
        // The scan rows above accept the same value, so it is the command that decides. A read
        // needs one definite parity to talk to a device.
        QVERIFY_THROWS_EXCEPTION(
            EUsageError, ParseCliOptions({"pidcfg", "read", "--rtu", "p", "--parity", "auto"}));
    }
};

// Runs the tests under a QCoreApplication, with no window system needed. The moc file included
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPidcfgOptions)
#include "tst_pidcfg_options.moc"
