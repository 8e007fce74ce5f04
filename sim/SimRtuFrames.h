#pragma once

#include "sim/SimDelivery.h"
#include "sim/SimTcpServer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class SimRequestLog;

// What the RTU transports share, the pseudo-terminal line and RTU over TCP:
// the CRC, the answer of the device a frame addresses, the adapter's echo
// and the pause a device insists on between exchanges.

QByteArray simWithCrc(const QByteArray &frame);

// Whether bytes are exactly one whole request of a function the devices know
// the length of (1 to 6, 15, 16), its CRC good: it has ended without waiting
// for silence.
bool simWholeRequest(const QByteArray &bytes);

// The bytes of one RTU side as the master meets them.
struct SimRtuPace {
    bool echo = false;  // every request comes back before the answer
    int minPauseMs = 0; // requests sooner than this after the last answer go unanswered
    qint64 lastAnswerEndMs = -1;

    // Whether a request arriving at nowMs comes too soon.
    bool tooSoon(qint64 nowMs) const {
        return minPauseMs > 0 && lastAnswerEndMs >= 0 && nowMs - lastAnswerEndMs < minPauseMs;
    }
};

// Which devices hear a frame: all whose address it bears (0: all).
using SimRtuHears = std::function<bool(const SimLineSettings &line, quint8 address)>;

// Handles one whole frame as the devices on the line do: a damaged frame is
// noise, a broadcast is obeyed by all and answered by none, otherwise the
// first device that hears it answers (under its faults) through `send`, and
// the pace learns when the answer ended. `tag` names the transport in the
// request log; `unheard` is logged when no device hears the frame.
void simRtuHandleFrame(const SimDeviceList &devices, const QByteArray &frame,
                       const SimRtuHears &hears, const std::shared_ptr<SimRequestLog> &log,
                       const QString &tag, const QString &unheard, QObject *context,
                       const std::shared_ptr<SimRtuPace> &pace,
                       const std::function<void(const QByteArray &)> &send);
