#pragma once

// How the program reaches a controller: the protocol, the serial port, the
// gateway or the serial converter with their time-outs, the adapter's echo,
// the pause between exchanges, and the device's Modbus settings. The window's
// start page and pidcfg's connection options both describe one of these; the
// checks of what the user typed, the Modbus master for an exchange and the
// connection's name as the user reads it all come from here.

#include "settings/CommonData.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TModbusInterface;

// Modbus RTU on a serial port, Modbus TCP to a gateway, or RTU frames inside
// a TCP stream to a serial converter in transparent mode.
enum class TProtocol { RTU, TCP, RtuOverTcp };

// The fields of the start page that the checks name.
enum class TConnectionField {
    ComPort,
    RtuTimeout,
    TcpAddress,
    TcpPort,
    TcpTimeout,
    ConverterAddress,
    ConverterTimeout,
    Pause
};

// The longest pause between exchanges the fields take, in milliseconds.
inline constexpr qint32 MaxExchangePauseMs = 10000;

// The caption of a field, as its label shows it and its warnings quote it.
QString FieldCaption(TConnectionField Field);
// The caption of the choice of a protocol ("Шлюз Modbus TCP") and of the echo
// setting, as the start page shows them and the advice quotes them.
QString ProtocolCaption(TProtocol Protocol);
QString EchoCaption();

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
    QString ConverterTimeout;
    bool Echo = false;
    QString PauseMs;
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
    // RTU over TCP: the converter at TcpHost:TcpPort (the same fields as the
    // gateway: one of them is in use at a time) and a time-out of its own in
    // milliseconds, as on a serial line, kept apart from the serial port's
    // because the network adds its delay to the line's.
    qint32 ConverterTimeout = 500; // milliseconds; 0 is the shortest practical wait
    // Modbus RTU and RTU over TCP: the adapter hands back every request
    // before the answer.
    bool Echo = false;
    // Every protocol: the least time between exchanges, in milliseconds.
    qint32 PauseMs = 0;
    // The device: its address and, for Modbus RTU, the line settings.
    TDeviceConnSettings Device{10, 9600, 2, 1};

    bool operator==(const TConnectionChoice &) const = default;
};

// The echo and the pause where set, for a line that names the connection:
// ", эхо, пауза 50 мс"; empty when neither is.
QString EchoAndPauseText(const TConnectionChoice &Choice);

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

// Whether the device's line settings (speed, parity, stop bits) are ours to
// choose: only on our own serial port. A gateway or a converter has the line
// set up in itself, and only the device's address counts.
bool LineSettingsAreOurs(TProtocol Protocol);
// Whether the protocol's time-out is in milliseconds (else in seconds), and
// the time-out of the choice in that unit.
bool TimeoutInMs(TProtocol Protocol);
qint32 ChosenTimeout(const TConnectionChoice &Choice);

// The connection as the user sees it: the port's file name for Modbus RTU;
// for Modbus TCP the address alone on port 502, else "address:port"; for
// RTU over TCP "rtu-tcp address:port".
QString ConnectionName(const TConnectionChoice &Choice);

// The parities by the names the command line takes and machine output gives:
// none, odd, even (the codes 0, 1, 2).
const QStringList &ParityKeys();
