/*
 * Turns a recorded Modbus error, a code plus its message, into the failure kind, exception code
 * and answer hint that callers count and compare. The code settles most cases by itself; for short
 * answers, exceptions, TCP errors and echoes the message text decides, so rewording those texts on
 * one side only changes the result without any error. Nothing is stored here.
 */
#include "modbus/ModbusFailure.h"

#include "modbus/ModbusRtuStream.h"
#include "modbus/ModbusTcp.h"

namespace {

// Whether Text is the "Class: message" of a TCP failure of class E.
template <class E> bool RaisedAs(const QString &Text) {
    // The colon belongs to the match: without it a class whose name begins with another's would
    // pass for it.
    return Text.startsWith(E(QString()).className() + QStringLiteral(": "));
}

// The exception code whose text ends the message, 0 when none does.
quint8 ExceptionCodeOf(const QString &Text) {
    // An int counter, since a quint8 never exceeds 255 and the loop would not end.
    for (int code = 1; code <= 255; ++code) {
        if (Text.endsWith(ModbusExceptionText(quint8(code))))
            return quint8(code);
    }
    return 0;
}

// LooksLike stays Unknown, which matters because the comparison of two failures covers it too.
TModbusFailure Kind(TModbusFailureKind Kind) {
    return {Kind, 0};
}

TModbusFailure Malformed(TAnswerLooksLike LooksLike) {
    return {TModbusFailureKind::Malformed, 0, LooksLike};
}

} // namespace

TModbusFailure ClassifyModbusFailure(TModbusError Code, const QString &Text) {
    switch (Code) {
    case TModbusError::meNone:
        return Kind(TModbusFailureKind::None);
    case TModbusError::meAnswerShort:
        return Kind(Text == TModbusRtuStream::SilenceText() ? TModbusFailureKind::TimeOut
                                                            : TModbusFailureKind::Malformed);
    case TModbusError::meAnswerCrc:
        return Kind(TModbusFailureKind::Crc);
    case TModbusError::meReadException:
    case TModbusError::meWriteException:
        return {TModbusFailureKind::Exception, ExceptionCodeOf(Text)};
    case TModbusError::meTcp:
        // The class prefix picks the kind, the ending the hint: TModbusRtuOverTcp::AnswerRefused
        // ends its message with LooksLikeGatewayText(), which gives Malformed with ModbusTcp.
        if (RaisedAs<ETcpReadTimeout>(Text))
            return Kind(TModbusFailureKind::TimeOut);
        // A header no answer can have: the gateway is there, its answer is not ours.
        if (RaisedAs<ETcpAnswerTooLong>(Text))
            return Kind(TModbusFailureKind::Malformed);
        // Something answered, in the other framing.
        if (RaisedAs<ETcpWrongProtocol>(Text))
            return Malformed(Text.endsWith(LooksLikeGatewayText())     ? TAnswerLooksLike::ModbusTcp
                             : Text.endsWith(LooksLikeConverterText()) ? TAnswerLooksLike::RtuFrames
                                                                       : TAnswerLooksLike::Unknown);
        // Every other TCP message lands here, such as the ETcpConnectError of a failed connect.
        return Kind(TModbusFailureKind::ConnectionLost);
    case TModbusError::meEcho:
        return Malformed(Text == TModbusRtuStream::UnexpectedEchoText()
                             ? TAnswerLooksLike::OwnRequest
                             : TAnswerLooksLike::WrongEcho);
    case TModbusError::mePortOpen:
    case TModbusError::mePortGetState:
    case TModbusError::mePortSetState:
    case TModbusError::mePortGetTimeouts:
    case TModbusError::mePortSetTimeouts:
    case TModbusError::mePortWrite:
    case TModbusError::mePortWriteShort:
    case TModbusError::mePortRead:
        return Kind(TModbusFailureKind::ConnectionLost);
    default: // another address, function or count, a write's or the adapter's wrong echo
        return Kind(TModbusFailureKind::Malformed);
    }
}

// Call it on the thread that ran the exchange, before the error is cleared or overwritten: under a
// TModbusErrorScope both getters read that scope.
TModbusFailure LastModbusFailure() {
    return ClassifyModbusFailure(TModbusError(GetModbusErrorCode()), GetModbusErrorText());
}

bool SomethingAnswered(TModbusFailureKind Kind) {
    switch (Kind) {
    case TModbusFailureKind::None:
    case TModbusFailureKind::Crc:
    case TModbusFailureKind::Malformed:
    case TModbusFailureKind::Exception:
        return true;
    case TModbusFailureKind::TimeOut:
    case TModbusFailureKind::ConnectionLost:
        break;
    }
    // A kind added without a case above would count as no answer.
    return false;
}
