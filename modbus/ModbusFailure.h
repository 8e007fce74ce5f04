#pragma once

// What kind of failure a Modbus error is, as the link check counts them and
// the scan sums them up per line setting. The codes alone do not tell a
// silent RTU device from a cut answer (both are error 9) nor a gateway that
// refused the connection from one that did not answer (both are error 20):
// the transports' texts do, and this is the one place that reads them.

#include "modbus/ModBusInterface.h"

#include <QString>
#include <QtGlobal>

enum class TModbusFailureKind {
    None,           // no failure
    TimeOut,        // nothing came back within the time-out
    Crc,            // an RTU frame whose CRC is wrong
    Malformed,      // an answer cut short, from another address, or not ours
    Exception,      // the device (or the gateway) answered with an exception
    ConnectionLost, // the port failed, or the gateway refused or dropped the connection
};

// What a garbled answer turned out to be, where the master could tell: the
// hint the link check turns into advice on the connection's settings.
enum class TAnswerLooksLike {
    Unknown,
    OwnRequest, // our request came back where the answer was awaited: an echo
    WrongEcho,  // the echo awaited was something else (the line does not echo)
    ModbusTcp,  // RTU frames were sent and a Modbus TCP gateway answered
    RtuFrames,  // Modbus TCP was sent and RTU frames came back
};

struct TModbusFailure {
    TModbusFailureKind Kind = TModbusFailureKind::None;
    // The exception code, for Exception.
    quint8 ExceptionCode = 0;
    // For Malformed: what the answer looked like.
    TAnswerLooksLike LooksLike = TAnswerLooksLike::Unknown;

    bool operator==(const TModbusFailure &) const = default;
};

TModbusFailure ClassifyModbusFailure(TModbusError Code, const QString &Text);
// The process-wide last Modbus error, classified.
TModbusFailure LastModbusFailure();

// Whether an answer of some kind came back: garbled, an exception or a
// valid one, as opposed to silence or a failed link.
bool SomethingAnswered(TModbusFailureKind Kind);
