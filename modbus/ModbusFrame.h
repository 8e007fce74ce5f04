#pragma once

#include <QtGlobal>

// The one place that knows how long an answer of ours is. The RTU transport
// asks it while bytes arrive, so that the read ends the moment the answer is
// complete; the answer checks ask it whether a delivered frame is whole; the
// fuzz target holds both to it.
//
// A frame here is the address byte followed by the protocol data unit, with
// no CRC and no MBAP header.

inline constexpr quint8 FunctionRead = 3;
inline constexpr quint8 FunctionWriteOne = 6;
inline constexpr quint8 FunctionWriteMany = 16;
inline constexpr quint8 ExceptionFlag = 0x80;

// Address, function and one byte: an exception answer, and the head of a
// read answer before its data.
inline constexpr int AnswerHeadLength = 3;
// A function 6 or 16 answer: address, function and the echoed two words.
inline constexpr int WriteAnswerLength = 6;
// The largest RTU frame on the line, CRC included.
inline constexpr int MaxRtuFrameLength = 256;

// What the first Available bytes of an answer frame say of its whole length:
// the length of the frame, AnswerLengthNotYetKnown while too few bytes are in
// to tell, or AnswerLengthUnknown for a function this master never asks for
// (only the line's silence can end such an answer).
inline constexpr int AnswerLengthNotYetKnown = 0;
inline constexpr int AnswerLengthUnknown = -1;
int AnswerFrameLength(const quint8 *Frame, int Available);
