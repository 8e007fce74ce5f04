#pragma once

#include <QByteArray>

// CRC-16/MODBUS of a frame. Temporary home until the Modbus master's own CRC
// function is merged; then this forwards to it.
quint16 simCrc16(const QByteArray &bytes);
