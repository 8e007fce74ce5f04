#pragma once

#include "modbus/ModBusInterface.h"

// Seam of the Modbus engine for the fuzz target: the answer checks of the
// operations, driven without a device.

// On a frame that a transport has delivered (AnswerLength from 0 to
// ModbusBufferSize). They record the error of the first failed check.
bool CheckReadAnswer(int Address, int Count, const TModbusBuffer &Answer, int AnswerLength,
                     TRegisters &Res);
// For function 6 and 16 answers: Request is the frame that was sent, Value
// the register value (function 6) or the register count (function 16).
bool CheckWriteAnswer(const TModbusBuffer &Request, int Address, int First, int Value,
                      const TModbusBuffer &Answer, int AnswerLength);
