#pragma once

#include "app/common/CommandLine.h"
#include "app/connection/ConnectionChoice.h"
#include "app/scan/ScanSetup.h"
#include "procedures/ModBusProcedures.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

enum class TCliCommand {
    Help,
    Version,
    Scan,
    Read,
    Show,
    Diff,
    Write,
    Command,
    Watch,
    Check,
    Assign,
    Fleet,
    Report
};
enum class TCliFormat { Table, Json, Csv, JsonLines };

// A parsed command line; every value has been checked.
struct TCliOptions {
    TCliCommand Command = TCliCommand::Help;
    // Help: the text to print (the program's or one command's).
    QString HelpText;
    // Where the devices are (--tcp, --rtu or --rtu-tcp) with the time-outs,
    // the echo and the pause, and the devices' line settings in
    // Connection.Device, whose address is unused: see Addresses.
    TConnectionChoice Connection;
    // scan: the addresses, and the line settings tried: 9600 baud, even
    // parity and one stop bit unless given ("auto" tries every value).
    TScanChoice Scan{.SpeedIndex = 0, .ParityIndex = 2, .StopBitsIndex = 0};
    // The devices, in the order given, each once; 10 for read, diff, check
    // and report when none is given (write and command want --address; check
    // and report take one). assign: the addresses to give (--addresses);
    // Connection.Device holds the factory address and line settings.
    QList<int> Addresses{10};
    bool AddressGiven = false;
    // show, diff, write, assign: the settings file; fleet: the manifest.
    QString File;
    // read -o: a settings file, or a folder for one file per device; report
    // -o: the report, .html or .pdf.
    QString Output;
    // report --compare: the settings file whose values the report shows beside
    // the device's.
    QString CompareFile;
    bool OutputIsDir = false;
    bool EEProm = false;
    bool DryRun = false;
    // --yes: what replaces a device's working settings, or changes several
    // devices, goes ahead.
    bool Yes = false;
    // write, diff: the Modbus section (the device's address and line
    // settings) is taken from the file and compared as well.
    bool WithModbus = false;
    bool Verbose = false;
    QString LogFile;
    TCliFormat Format = TCliFormat::Table;
    // write --set: code name and the value as typed.
    QList<QPair<QString, QString>> Sets;
    TDeviceCommand DeviceCommand = dcWriteToEEPRom;
    // watch: seconds from the start of one round over the devices to the
    // next. --count: watch's rounds (0: until Ctrl+C or SIGTERM), check's
    // reads (0: LinkCheckReads).
    double IntervalSeconds = 1;
    qint64 Count = 0;
    // assign: the target line settings (none: the factory's), and whether
    // to take the controller present and stop.
    std::optional<int> NewSpeed;
    std::optional<int> NewParity;
    bool NoWait = false;
    // fleet: reboot after storing, the journal, resume from it, lines at once
    // (0: all).
    bool Reboot = false;
    QString Journal;
    bool Resume = false;
    int Jobs = 0;
};

// Parses the arguments (program name first). Raises EUsageError for bad input.
TCliOptions ParseCliOptions(const QStringList &Arguments);

// "10,12,20-25" into 10, 12, 20, ..., 25; each address once, 1 to 247.
// Option names the option in the messages.
QList<int> ParseAddressList(const QString &Text,
                            const QString &Option = QStringLiteral("--address"));
