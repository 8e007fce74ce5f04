#pragma once

#include "modbus/ModbusTcp.h"

// Seam of the TCP transport for its tests.

// The transaction id of Tcp's last request: the next one carries Id + 1, so
// a test reaches the wrap from 65535 to 0 without sending 65535 requests.
void SetTcpTransactionId(TModbusTCP &Tcp, quint16 Id);
