#include "sim/SimDelivery.h"

#include <QPointer>
#include <QTimer>

namespace {

// Recognisable filler: never a valid start of a frame for the usual addresses.
QByteArray garbage(int count) {
    static const char pattern[] = {char(0xA5), char(0x5A), char(0xFF), char(0x00)};
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(pattern[i % 4]);
    return out;
}

} // namespace

QList<SimPiece> simPlanAnswer(const SimFaults &faults, const QByteArray &frame,
                              const QByteArray &before, const QByteArray &after) {
    QList<SimPiece> pieces;
    QByteArray main = before + frame + garbage(faults.garbageBytes);
    if (faults.chunkSize > 0) {
        for (int at = 0; at < main.size(); at += faults.chunkSize)
            pieces.append({at == 0 ? 0 : faults.chunkGapMs, main.mid(at, faults.chunkSize)});
    } else {
        pieces.append({0, main});
    }
    pieces.first().afterMs += faults.delayMs;
    if (!after.isEmpty())
        pieces.append({faults.duplicateGapMs, after});
    return pieces;
}

void simSendPieces(QObject *context, QList<SimPiece> pieces,
                   std::function<void(const QByteArray &)> write) {
    // Chained one-shot timers keep the order of the pieces whatever their pauses.
    while (!pieces.isEmpty() && pieces.first().afterMs <= 0) {
        write(pieces.takeFirst().bytes);
    }
    if (pieces.isEmpty())
        return;
    const int wait = pieces.first().afterMs;
    pieces.first().afterMs = 0;
    QPointer<QObject> guard(context);
    QTimer::singleShot(wait, Qt::PreciseTimer, context, [guard, pieces, write] {
        if (guard)
            simSendPieces(guard, pieces, write);
    });
}
