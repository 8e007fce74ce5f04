#pragma once

// The manifest of a fleet run: a CSV file with the header
// "line,address,file,set" and one row per controller. "line" is where the
// controller hangs, tcp:HOST:PORT (a gateway), rtutcp:HOST:PORT (a serial
// converter in transparent mode, RTU over TCP) or
// rtu:PORT:SPEED:PARITY:STOPBITS (a serial line and the controller's line
// settings); "address" its Modbus
// address; "file" an optional settings file (relative to the manifest's
// folder); "set" optional CODE=VALUE items separated by ';'. Everything is
// checked before any controller is touched; a refusal names the manifest
// line.

#include "app/connection/ConnectionChoice.h"
#include "app/session/SettingSets.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TFleetRow {
    // The row's line in the manifest, counted from 1 (the header is line 1).
    int ManifestLine = 0;
    // The line as written in canonical form ("tcp:10.0.0.5:502",
    // "rtu:/dev/ttyUSB0:9600:even:1").
    QString Line;
    // The wire the row is on: the gateway or the converter, or the serial
    // port whatever the line settings. Rows on one wire run one after the other.
    QString Wire;
    // The connection, with the row's address in Device.Address.
    TConnectionChoice Connection;
    // The settings file as the manifest names it, and its full path.
    QString FileText;
    QString File;
    // The "set" column as written, and its items.
    QString SetText;
    TSettingSets Sets;
    // What the settings' validators make of the set values, as CheckSets
    // tells it ("pumpRestTime: 70000 → 10800").
    QStringList Corrections;

    int Address() const { return Connection.Device.Address; }
};

// Reads the line text into Base's connection (Base keeps its time-outs, the
// echo and the pause).
// Raises EUsageError with what is wrong.
TConnectionChoice ParseFleetLine(const QString &Text, const TConnectionChoice &Base = {});

// The line in canonical form, and the wire it is on (see TFleetRow).
QString FleetLineText(const TConnectionChoice &Connection);
QString FleetWire(const TConnectionChoice &Connection);

// Reads and checks the manifest: each row's line, address, settings file
// (it must read) and set values (CheckSets); no two rows on one wire with
// one address, and no set modbusAddress that would give a controller an
// address another row's controller has or gets on that wire. Base gives the
// time-outs. Raises EUsageError "MANIFEST:N: ...", N the manifest line.
QList<TFleetRow> ReadFleetManifest(const QString &FileName, const TConnectionChoice &Base = {});
