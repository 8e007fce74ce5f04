#include "modbus/ModbusFrame.h"

int AnswerFrameLength(const quint8 *Frame, int Available) {
    if (Available < 2)
        return AnswerLengthNotYetKnown;
    const quint8 function = Frame[1];
    if (function & ExceptionFlag)
        return AnswerHeadLength;
    switch (function) {
    case FunctionRead:
        // The byte count is the device's word for what follows it.
        return Available < AnswerHeadLength ? AnswerLengthNotYetKnown : AnswerHeadLength + Frame[2];
    case FunctionWriteOne:
    case FunctionWriteMany:
        return WriteAnswerLength;
    default:
        return AnswerLengthUnknown;
    }
}
