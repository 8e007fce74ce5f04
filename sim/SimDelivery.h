#pragma once

#include "SimFaults.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>

// One piece of an answer on the wire and the pause before it.
struct SimPiece {
    int afterMs = 0;
    QByteArray bytes;
};

// Lays out how an answer frame leaves the device under its faults: the delay
// (with its jitter drawn afresh each time), trailing garbage, the split into chunks, and the extra
// copies (`before` goes out first without a pause, `after` follows once the duplicate gap has
// passed). Either copy may be empty.
QList<SimPiece> simPlanAnswer(const SimFaults &faults, const QByteArray &frame,
                              const QByteArray &before = {}, const QByteArray &after = {});

// The bytes a UART reads when a second device sends `second` while `first`
// goes out, `lagBits` bit times behind it: each byte is a start bit (0), eight
// data bits, low bit first, and a stop bit (1); the line idles at 1, and where
// the two drivers disagree the 0 wins. Reading starts at the first start bit
// and takes ten bits per byte, framing errors and all.
QByteArray simCollide(const QByteArray &first, const QByteArray &second, int lagBits);

// Writes the pieces in order through `write`, each after its pause, on the
// thread of `context`; stops quietly when `context` is destroyed meanwhile.
void simSendPieces(QObject *context, QList<SimPiece> pieces,
                   std::function<void(const QByteArray &)> write);
