/*
 * Turns the command line into the simulator's options: what to serve, which devices to play, and
 * their faults and leaks. Qt's parser splits the arguments, then the values are checked in turn,
 * and the first problem ends the work with a message. Devices are read before faults and leaks,
 * because those refer to a device by its address. A request for help also ends with false, but
 * with an empty error and the help text filled in, so the caller has to tell the two apart.
 */
#include "sim/SimOptions.h"

#include <QCommandLineParser>

namespace {

// The fault list from SimFaults::help() is appended straight after this text, so the "Fault kinds"
// heading must stay last. It is converted with fromLatin1(), so a character such as ± written here
// in UTF-8 would come out garbled.
const char *const Description =
    "Plays one or more pump-station pressure controllers for the configurator:\n"
    "the holding registers of the settings description with their factory values,\n"
    "functions 3, 6 and 16, the command registers 1400 to 1403 (store to EEPROM,\n"
    "load from EEPROM, factory values, reboot), live readings and injected faults.\n"
    "\n"
    "Exceptions: 1 for an unsupported function; 2 for a register outside the map,\n"
    "a read of a command register and a write to a read-only register; 3 for a\n"
    "malformed request, a register count out of range, a command value other\n"
    "than 1 and a value a setting cannot hold (beyond its value list, a yes/no\n"
    "other than 0 or 1, a Modbus address outside 1 to 247). A rejected write\n"
    "changes nothing. Over TCP a unit id no device bears gets exception 0x0B.\n"
    "\n"
    "RTU: the simulator creates a pseudo-terminal and prints the path of its slave\n"
    "side. A device answers only when the speed and stop bits that the master set\n"
    "on that line match its own. The pseudo-terminal driver drops the parity\n"
    "flag, so parity cannot be seen and is not compared.\n"
    "\n"
    "RTU over TCP: RTU frames, CRC and all, on a TCP connection with no MBAP\n"
    "header, as a serial converter in transparent mode passes them; every device\n"
    "hears every frame whatever its line settings.\n"
    "\n"
    "A new Modbus address, speed, parity or stop bits takes effect after a reboot.\n"
    "The reboot command is answered, then the device is silent for the silent\n"
    "period and comes back with its EEPROM values.\n"
    "\n"
    "The live readings follow a simulated pump cycle: the pump starts below the\n"
    "device's minimum pressure and stops above its maximum, its power set by a PID\n"
    "with the device's coefficients within its power limits.\n"
    "\n"
    "SIGINT and SIGTERM stop the simulator; SIGUSR1 switches the leak sensor of\n"
    "every device.\n"
    "\n"
    "Fault kinds for --fault ADDR:KIND[=VALUE]:\n";

// Accepts a letter, a word or the digit in either case and returns the code that
// SimLineSettings::parity uses. Unknown text gives -1, which simParseDeviceEntry() turns into an
// error.
int parityOf(const QString &text) {
    const QString t = text.toLower();
    if (t == QLatin1String("n") || t == QLatin1String("none") || t == QLatin1String("0"))
        return 0;
    if (t == QLatin1String("o") || t == QLatin1String("odd") || t == QLatin1String("1"))
        return 1;
    if (t == QLatin1String("e") || t == QLatin1String("even") || t == QLatin1String("2"))
        return 2;
    return -1;
}

} // namespace

// Packs the major number into the high byte and the minor into the low one, hence the limit of 255
// for each: "1.2" becomes 0x0102. The parts are whole numbers, not a decimal fraction, so "1.10"
// becomes 0x010A and differs from "1.1". `version` is written only on success.
bool simParseVersion(const QString &text, quint16 *version) {
    const QStringList parts = text.split(QLatin1Char('.'));
    int major = 0, minor = 0;
    if (parts.size() != 2 || !simParseInt(parts[0], 0, 255, &major) ||
        !simParseInt(parts[1], 0, 255, &minor))
        return false;
    *version = quint16((major << 8) | minor);
    return true;
}

// Checks the form and broad ranges only; whether the register map allows the speed is left to
// SimDevice::lineProblem() in parse(). `entry` stays untouched on failure, and `error` must not be
// null.
bool simParseDeviceEntry(const QString &text, SimDeviceEntry *entry, QString *error) {
    const QStringList parts = text.split(QLatin1Char(':'));
    // Starts with the defaults, so "12" alone changes nothing but the address. "12:19200:n:2:1.10"
    // sets address 12, speed 19200, parity 0, 2 stop bits and version 0x010A.
    SimDeviceEntry s;
    // Two or three parts are refused: speed, parity and stop bits come together or not at all. The
    // steps below index `parts` only while `ok` holds, which keeps them within this count.
    bool ok = parts.size() == 1 || parts.size() == 4 || parts.size() == 5;
    ok = ok && simParseInt(parts[0], 1, 247, &s.line.address);
    if (ok && parts.size() >= 4) {
        s.line.parity = parityOf(parts[2]);
        ok = simParseInt(parts[1], 1, 4000000, &s.line.speed) && s.line.parity >= 0 &&
             simParseInt(parts[3], 1, 2, &s.line.stopBits);
    }
    if (ok && parts.size() == 5)
        ok = simParseVersion(parts[4], &s.version);
    if (!ok) {
        *error = QStringLiteral("--device \"%1\": expected ADDR[:SPEED:PARITY:STOPBITS[:VERSION]]")
                     .arg(text);
        return false;
    }
    *entry = s;
    return true;
}

// Fills the object as it goes, so after false it may hold some of the new values. Devices, faults
// and leaks are added to what is already there, so a second call on the same object would not
// start afresh. `error` and `help` must both point to strings.
bool SimOptions::parse(const QStringList &arguments, const SimRegisterMap &map, QString *error,
                       QString *help) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description) + SimFaults::help());
    const QCommandLineOption helpOption = parser.addHelpOption();
    // These option objects are also the keys for isSet() and value() below. One built with a value
    // name, here PORT, demands a value; one without is a plain flag.
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("Serve Modbus TCP on PORT (0: any free port)."),
                                 QStringLiteral("PORT"));
    // Not called `bind`, because a local of that name would hide the member that setAddress()
    // fills below; `rtuOption` and `echoOption` keep clear of their members in the same way.
    const QCommandLineOption bindTo(QStringLiteral("bind"),
                                    QStringLiteral("Listen on ADDRESS instead of 127.0.0.1."),
                                    QStringLiteral("ADDRESS"));
    const QCommandLineOption absent(
        QStringLiteral("absent-silent"),
        QStringLiteral(
            "TCP: leave requests to absent units unanswered instead of exception 0x0B."));
    const QCommandLineOption rtuOption(
        QStringLiteral("rtu"), QStringLiteral("Serve Modbus RTU on a new pseudo-terminal."));
    const QCommandLineOption rtuTcp(
        QStringLiteral("rtu-tcp"),
        QStringLiteral("Serve Modbus RTU frames over TCP on PORT, like a serial converter in "
                       "transparent mode (0: any free port)."),
        QStringLiteral("PORT"));
    const QCommandLineOption echoOption(
        QStringLiteral("echo"),
        QStringLiteral("RTU and RTU over TCP: hand every request back before the answer, like "
                       "an adapter without echo suppression."));
    const QCommandLineOption minPause(
        QStringLiteral("min-pause"),
        QStringLiteral("RTU and RTU over TCP: leave a request unanswered when it comes sooner "
                       "than MS milliseconds after the end of the previous answer."),
        QStringLiteral("MS"));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Add a device, DEVICE being ADDR[:SPEED:PARITY:STOPBITS[:VERSION]], parity "
                       "N, O or E (repeatable; default one device 10:9600:E:1:1.2)."),
        QStringLiteral("DEVICE"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Inject a fault into device ADDR, FAULT being "
                                                  "ADDR:KIND[=VALUE] (repeatable)."),
                                   QStringLiteral("FAULT"));
    const QCommandLineOption leak(QStringLiteral("leak"),
                                  QStringLiteral("Device ADDR starts with its leak sensor fired."),
                                  QStringLiteral("ADDR"));
    const QCommandLineOption silent(
        QStringLiteral("silent-period"),
        QStringLiteral("Milliseconds a rebooting device stays silent (default 3000)."),
        QStringLiteral("MS"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Keep the EEPROM values in FILE across runs."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption verboseOption(QStringLiteral("v"),
                                           QStringLiteral("Log one line per request to stderr."));
    const QCommandLineOption requestLogOption(
        QStringLiteral("request-log"),
        QStringLiteral("Append one line per request to FILE, as -v writes them, each written out "
                       "at once."),
        QStringLiteral("FILE"));
    parser.addOptions({tcp, bindTo, absent, rtuOption, rtuTcp, echoOption, minPause, device, fault,
                       leak, silent, state, verboseOption, requestLogOption});

    *error = QString();
    // parse() rather than process(), which would print errors and end the program itself; here the
    // caller decides. The first argument is taken as the program's name and skipped.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // parse() does not act on the help option by itself. Testing it before the values lets help
    // win over a bad port, though an unknown option has already failed above.
    if (parser.isSet(helpOption)) {
        *help = parser.helpText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]);
        return false;
    }
    // The member keeps its default unless the option is given. Port 0 is valid and asks for any
    // free port. When an option is repeated, value() returns the last one.
    if (parser.isSet(tcp) && !simParseInt(parser.value(tcp), 0, 65535, &tcpPort)) {
        *error = QStringLiteral("--tcp needs a port number, 0 to 65535");
        return false;
    }
    if (parser.isSet(bindTo) && !bind.setAddress(parser.value(bindTo))) {
        *error = QStringLiteral("--bind needs an IP address");
        return false;
    }
    if (parser.isSet(rtuTcp) && !simParseInt(parser.value(rtuTcp), 0, 65535, &rtuTcpPort)) {
        *error = QStringLiteral("--rtu-tcp needs a port number, 0 to 65535");
        return false;
    }
    if (parser.isSet(minPause) && !simParseInt(parser.value(minPause), 0, 600000, &minPauseMs)) {
        *error = QStringLiteral("--min-pause needs milliseconds, 0 to 600000");
        return false;
    }
    // Unlike the numbers, the flags are assigned whether or not the option was given, so an absent
    // flag becomes false.
    echo = parser.isSet(echoOption);
    absentSilent = parser.isSet(absent);
    rtu = parser.isSet(rtuOption);
    verbose = parser.isSet(verboseOption);
    stateFile = parser.value(state);
    requestLog = parser.value(requestLogOption);
    if (parser.isSet(silent) && !simParseInt(parser.value(silent), 0, 600000, &silentPeriodMs)) {
        *error = QStringLiteral("--silent-period needs milliseconds, 0 to 600000");
        return false;
    }
    // A negative port means the service was not asked for, so the test is for below 0: "--tcp 0"
    // counts as something to serve. It has to come after the ports are parsed.
    if (tcpPort < 0 && !rtu && rtuTcpPort < 0) {
        *error = QStringLiteral("nothing to serve: give --tcp PORT, --rtu, --rtu-tcp PORT or more");
        return false;
    }
    for (const QString &text : parser.values(device)) {
        SimDeviceEntry entry;
        if (!simParseDeviceEntry(text, &entry, error))
            return false;
        // The entry parser lets through any speed from 1 to 4000000; here the register map's own
        // speed list decides.
        const QString problem = SimDevice::lineProblem(map, entry.line);
        if (!problem.isEmpty()) {
            *error = QStringLiteral("--device \"%1\": %2").arg(text, problem);
            return false;
        }
        // Addresses must be unique because --fault and --leak name a device by address alone. Each
        // new entry is compared with those accepted before it, so the message quotes the later of
        // the two.
        for (const SimDeviceEntry &other : devices) {
            if (other.line.address == entry.line.address) {
                *error = QStringLiteral("--device \"%1\": address %2 given twice")
                             .arg(text)
                             .arg(entry.line.address);
                return false;
            }
        }
        devices.append(entry);
    }
    // The default device is used only when no --device was given; it does not join explicit ones.
    // It must be in the list before known() is called, so that "--fault 10:twin" works without any
    // --device.
    if (devices.isEmpty())
        devices.append(SimDeviceEntry{});
    auto known = [this](int address) {
        for (const SimDeviceEntry &entry : devices) {
            if (entry.line.address == address)
                return true;
        }
        return false;
    };
    for (const QString &text : parser.values(fault)) {
        // Only the first colon separates the address, since the fault's value may contain more:
        // "10:refuse-write=1000-1010:2" gives address 10 and the item "refuse-write=1000-1010:2".
        const int colon = text.indexOf(QLatin1Char(':'));
        int address = 0;
        // The tests run from left to right: left(colon) needs a colon to exist, and known() needs
        // the parsed address.
        if (colon < 0 || !simParseInt(text.left(colon), 1, 247, &address) || !known(address)) {
            *error = QStringLiteral("--fault \"%1\": expected ADDR:KIND[=VALUE] for a given device")
                         .arg(text);
            return false;
        }
        // Faults for one address gather in one SimFaults, so "10:delay=300" and "10:bad-crc" are
        // both active on device 10. apply() writes the message itself when it refuses an item.
        if (!faults[address].apply(text.mid(colon + 1), error))
            return false;
    }
    for (const QString &text : parser.values(leak)) {
        int address = 0;
        // Bad numbers and addresses without a device share one message. With only the default
        // device, "--leak 11" ends here.
        if (!simParseInt(text, 1, 247, &address) || !known(address)) {
            *error = QStringLiteral("--leak \"%1\": no such device").arg(text);
            return false;
        }
        leaks.append(address);
    }
    return true;
}
