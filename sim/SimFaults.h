#pragma once

#include <QList>
#include <QString>

// Faults a simulated controller can be told to show. Several may be active at
// once; the exception and the silence act on the answer itself, the others on
// the way the transport delivers it; the timed ones on the live readings.
struct SimFaults {
    // Writes touching registers first..last (register numbers) get this exception.
    struct RefusedWrites {
        int first = 0;
        int last = 0;
        int exception = 4;
        bool operator==(const RefusedWrites &) const = default;
    };
    // How the device answers the reboot command; it reboots in every case.
    enum class RebootAnswer { Echo, Late, None, Exception };

    bool noAnswer = false;     // never answers
    int delayMs = 0;           // answers this long after the request...
    int delayJitterMs = 0;     // ...give or take up to this much, evenly spread
    bool badCrc = false;       // RTU: the answer's CRC is damaged
    bool wrongAddress = false; // the answer carries the next address (unit id)
    int exceptionCode = 0;     // answers every request with this exception (1..255)
    int garbageBytes = 0;      // bytes appended behind the answer frame
    int chunkSize = 0;         // the answer goes out in pieces of this many bytes...
    int chunkGapMs = 0;        // ...with this pause between them
    bool duplicate = false;    // a late copy of an answer (TCP: a stale one first)
    int duplicateGapMs = 50;   // RTU: pause before the copy
    bool twin = false;         // RTU: a second device on the address answers at once
    QList<RefusedWrites> refusedWrites{};
    RebootAnswer rebootAnswer = RebootAnswer::Echo;
    int rebootAnswerValue = 0; // Late: milliseconds; Exception: the code
    int answerFirst = -1;      // answers this many requests, then is silent; -1: no limit
    qint64 leakAtMs = -1;      // the leak sensor fires this long after the start
    qint64 errorAtMs = -1;     // the controller stops with errorCode this long after the start
    int errorCode = 0;

    bool any() const { return *this != SimFaults{}; }
    bool operator==(const SimFaults &) const = default;
    // Applies one "kind[=value]" item, for instance "delay=300", "exception=4",
    // "chunks=3/20". Returns false and an explanation for an unknown kind or a
    // bad value.
    bool apply(const QString &item, QString *error);
    // The kinds that apply() understands, for --help.
    static QString help();
};

// A decimal integer within [min, max]; false leaves `out` untouched.
bool simParseInt(const QString &text, int min, int max, int *out);
