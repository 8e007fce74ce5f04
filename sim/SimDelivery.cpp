/*
 * Lays out an answer as timed pieces, sends such pieces through one-shot timers, and computes what
 * two overlapping senders leave on a serial line. A pause in a piece counts from the piece before
 * it, so simSendPieces can walk the list from simPlanAnswer front to back. simCollide is a pure
 * calculation apart from both.
 */
#include "SimDelivery.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <vector>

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
        // Ten bytes with chunkSize 4 go out as 4, 4 and 2; only the later pieces wait for the gap.
        for (int at = 0; at < main.size(); at += faults.chunkSize)
            pieces.append({at == 0 ? 0 : faults.chunkGapMs, main.mid(at, faults.chunkSize)});
    } else {
        pieces.append({0, main});
    }
    int jitter = 0;
    if (faults.delayJitterMs > 0)
        jitter =
            QRandomGenerator::global()->bounded(-faults.delayJitterMs, faults.delayJitterMs + 1);
    // Delaying the first piece shifts all the rest too. A negative sum counts as no delay.
    pieces.first().afterMs += qMax(0, faults.delayMs + jitter);
    if (!after.isEmpty())
        pieces.append({faults.duplicateGapMs, after});
    return pieces;
}

QByteArray simCollide(const QByteArray &first, const QByteArray &second, int lagBits) {
    auto bits = [](const QByteArray &bytes, int lag) {
        // The lag is modelled as idle bits, level 1, before the first start bit.
        std::vector<bool> line(size_t(lag), true);
        for (const char byte : bytes) {
            line.push_back(false);
            for (int b = 0; b < 8; ++b)
                line.push_back((quint8(byte) >> b) & 1);
            line.push_back(true);
        }
        return line;
    };
    const std::vector<bool> a = bits(first, 0);
    const std::vector<bool> b = bits(second, lagBits);
    auto level = [&](size_t i) {
        return (i >= a.size() || a[i]) && (i >= b.size() || b[i]);
    };
    const size_t end = qMax(a.size(), b.size());
    QByteArray out;
    for (size_t i = 0; i < end;) {
        if (level(i)) {
            ++i;
            continue;
        }
        // Bit i is the start bit, so data sits at i + 1 to i + 8. Beyond both signals the level is
        // 1, and the stop bit is skipped without a test.
        quint8 byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte |= quint8(level(i + 1 + size_t(bit)) ? 1 << bit : 0);
        out.append(char(byte));
        i += 10;
    }
    return out;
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
    // The timer takes over this pause; left in place, the next call would wait for it again
    // without end.
    pieces.first().afterMs = 0;
    QPointer<QObject> guard(context);
    QTimer::singleShot(wait, Qt::PreciseTimer, context, [guard, pieces, write] {
        if (guard)
            simSendPieces(guard, pieces, write);
    });
}
