#pragma once

// How the program reaches a controller: the protocol, the serial port or the
// gateway with their time-outs, and the device's Modbus settings. The window's
// start page and pidcfg's connection options both describe one of these; the
// checks of what the user typed, the Modbus master for an exchange and the
// connection's name as the user reads it all come from here.

#include "settings/CommonData.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TModbusInterface;

enum class TProtocol { RTU, TCP };

// The fields of the start page that the checks name.
enum class TConnectionField { ComPort, RtuTimeout, TcpAddress, TcpPort, TcpTimeout };

// The caption of a field, as its label shows it and its warnings quote it.
QString FieldCaption(TConnectionField Field);

// What is wrong with one field, in the words the user reads.
struct TFieldProblem {
    TConnectionField Field;
    QString Text;
};

// A serial port as the port list shows it and the file it stands for. The
// caption is for people; the port is opened by Path, whatever the caption
// says, so a port given by any path can be listed under any caption.
struct TPortEntry {
    QString Caption;
    QString Path;

    bool operator==(const TPortEntry &) const = default;
};

// The start page's fields as typed, before any check.
struct TConnectionFields {
    TProtocol Protocol = TProtocol::RTU;
    QString PortCaption; // the port list's entry, empty when none is chosen
    QString PortName;    // the port's file name behind that entry
    QString RtuTimeout;
    QString TcpAddress;
    QString TcpPort;
    QString TcpTimeout;
};

struct TConnectionChoice {
    TProtocol Protocol = TProtocol::RTU;
    // Modbus RTU: the port's file name ("/dev/ttyUSB0", "COM3") and the
    // entry of the port list it was picked from (remembered between runs).
    QString PortName;
    QString PortCaption;
    qint32 RtuTimeout = 200; // milliseconds; 0 is the shortest practical wait
    // Modbus TCP: the gateway.
    QString TcpHost;
    qint32 TcpPort = 502;
    qint32 TcpTimeout = 5; // seconds; 0 is the shortest practical wait (1 s)
    // The device: its address and, for Modbus RTU, the line settings.
    TDeviceConnSettings Device{10, 9600, 2, 1};

    bool operator==(const TConnectionChoice &) const = default;
};

// Takes the typed fields into Choice (the device is left alone), or names the
// first field that is wrong, in the order the page shows them; Choice is then
// unchanged.
std::optional<TFieldProblem> TakeConnectionFields(const TConnectionFields &Fields,
                                                  TConnectionChoice &Choice);

// A fresh Modbus master for the choice; the exchange it is given to owns it.
std::unique_ptr<TModbusInterface> CreateModbus(const TConnectionChoice &Choice);

// The time-out handed to the exchanges (milliseconds; the TCP master keeps
// its own in seconds).
int ExchangeTimeout(const TConnectionChoice &Choice);

// The connection as the user sees it: the port's file name for Modbus RTU;
// for Modbus TCP the address alone on port 502, else "address:port".
QString ConnectionName(const TConnectionChoice &Choice);

// The parities by the names the command line takes and machine output gives:
// none, odd, even (the codes 0, 1, 2).
const QStringList &ParityKeys();
