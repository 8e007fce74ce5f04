#pragma once

#include <QByteArray>

// The frame with its CRC appended, low-order byte first, computed bit by bit
// (independently of the table-driven code under test).
QByteArray withCrc(const QByteArray &frame);
// "01 03 00 00" → bytes.
QByteArray hexBytes(const char *text);
