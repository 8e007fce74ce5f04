#pragma once

#include "sim/SimDevice.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One --device: its line settings and version.
struct SimDeviceEntry {
    SimLineSettings line;
    quint16 version = 0x0102;
};

// The command line of devicesim.
struct SimOptions {
    int tcpPort = -1; // -1: no TCP server; 0: any free port
    QHostAddress bind = QHostAddress::LocalHost;
    bool absentSilent = false;
    bool rtu = false;
    int rtuTcpPort = -1; // RTU over TCP: -1 none; 0: any free port
    bool echo = false;   // the RTU sides hand every request back before the answer
    int minPauseMs = 0;  // the RTU sides ignore requests sooner than this after an answer
    QList<SimDeviceEntry> devices;
    QMap<int, SimFaults> faults; // by device address
    QList<int> leaks;
    int silentPeriodMs = 3000;
    QString stateFile;
    bool verbose = false;
    QString requestLog; // file to append one line per request to; empty: none

    // Parses the arguments (program name first). On failure returns false
    // with the message in `error`; for --help, false with the help text in
    // `help` and `error` empty.
    bool parse(const QStringList &arguments, const SimRegisterMap &map, QString *error,
               QString *help);
};

// "ADDR[:SPEED:PARITY:STOPBITS[:VERSION]]", parity as N/O/E, none/odd/even or 0/1/2,
// version as MAJOR.MINOR.
bool simParseDeviceEntry(const QString &text, SimDeviceEntry *entry, QString *error);
// "1.2" gives 0x0102.
bool simParseVersion(const QString &text, quint16 *version);
