#pragma once

#include "procedures/ModBusProcedures.h"
#include "settings/CommonData.h"
#include "share/Exceptions.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Bad input on the command line. The message names the culprit; pidcfg
// prints it and ends with status 2 before anything is sent to a device.
CONFIGURATOR_EXCEPTION(ECliUsage, Exception)

enum class TCliCommand { Help, Version, Scan, Read, Show, Diff, Write, Command };
enum class TCliFormat { Table, Json, Csv };

// Where the devices are: a Modbus TCP gateway or a serial port.
struct TCliConnection {
    bool Tcp = false;
    QString Host;
    int Port = 502;
    int TcpTimeout = 5; // seconds, 0 for no limit
    QString PortName;
    int Timeout = 200; // milliseconds, the serial time-out
};

// A parsed command line; every value has been checked.
struct TCliOptions {
    TCliCommand Command = TCliCommand::Help;
    // Help: the text to print (the program's or one command's).
    QString HelpText;
    TCliConnection Connection;
    // The device's line settings; Address is unused, see Addresses.
    TDeviceConnSettings Line{10, 9600, 2, 1};
    // scan: the lower and upper ends of the ranges ("auto" opens a setting).
    TDeviceConnSettings ScanStart{1, 9600, 2, 1};
    TDeviceConnSettings ScanStop{247, 9600, 2, 1};
    // The devices, in the order given, each once.
    QList<int> Addresses{10};
    // show, diff, write: the settings file.
    QString File;
    // read -o: a settings file, or a folder for one file per device.
    QString Output;
    bool OutputIsDir = false;
    bool EEProm = false;
    bool DryRun = false;
    bool Verbose = false;
    QString LogFile;
    TCliFormat Format = TCliFormat::Table;
    // write --set: code name and the value as typed.
    QList<QPair<QString, QString>> Sets;
    TDeviceCommand DeviceCommand = dcWriteToEEPRom;
};

// Parses the arguments (program name first). Raises ECliUsage for bad input.
TCliOptions ParseCliOptions(const QStringList &Arguments);

// "10,12,20-25" into 10, 12, 20, ..., 25; each address once, 1 to 247.
QList<int> ParseAddressList(const QString &Text);
