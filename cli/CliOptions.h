#pragma once

#include "app/CommandLine.h"
#include "app/ConnectionChoice.h"
#include "app/ScanSetup.h"
#include "procedures/ModBusProcedures.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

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
    Report
};
enum class TCliFormat { Table, Json, Csv, JsonLines };

// A parsed command line; every value has been checked.
struct TCliOptions {
    TCliCommand Command = TCliCommand::Help;
    // Help: the text to print (the program's or one command's).
    QString HelpText;
    // Where the devices are (--tcp or --rtu), and the devices' line settings
    // in Connection.Device, whose address is unused: see Addresses.
    TConnectionChoice Connection;
    // scan: the addresses, and the line settings tried: 9600 baud, even
    // parity and one stop bit unless given ("auto" tries every value).
    TScanChoice Scan{.SpeedIndex = 0, .ParityIndex = 2, .StopBitsIndex = 0};
    // The devices, in the order given, each once; 10 for read, diff, check
    // and report when none is given (write and command want --address; check
    // and report take one).
    QList<int> Addresses{10};
    bool AddressGiven = false;
    // show, diff, write: the settings file.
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
};

// Parses the arguments (program name first). Raises EUsageError for bad input.
TCliOptions ParseCliOptions(const QStringList &Arguments);

// The parities by the names --parity takes and machine output gives: none,
// odd, even.
const QStringList &ParityKeys();

// "10,12,20-25" into 10, 12, 20, ..., 25; each address once, 1 to 247.
QList<int> ParseAddressList(const QString &Text);
