#pragma once

#include <QString>

// Faults a simulated controller can be told to show. Several may be active at
// once; the exception and the silence act on the answer itself, the others on
// the way the transport delivers it.
struct SimFaults {
    bool noAnswer = false;     // never answers
    int delayMs = 0;           // answers this long after the request
    bool badCrc = false;       // RTU: the answer's CRC is damaged
    bool wrongAddress = false; // the answer carries the next address (unit id)
    int exceptionCode = 0;     // answers every request with this exception (1..255)
    int garbageBytes = 0;      // bytes appended behind the answer frame
    int chunkSize = 0;         // the answer goes out in pieces of this many bytes...
    int chunkGapMs = 0;        // ...with this pause between them
    bool duplicate = false;    // a late copy of an answer (TCP: a stale one first)
    int duplicateGapMs = 50;   // RTU: pause before the copy

    bool any() const;
    // Applies one "kind[=value]" item, for instance "delay=300", "exception=4",
    // "chunks=3/20". Returns false and an explanation for an unknown kind or a
    // bad value.
    bool apply(const QString &item, QString *error);
    // The kinds that apply() understands, for --help.
    static QString help();
};

// A decimal integer within [min, max]; false leaves `out` untouched.
bool simParseInt(const QString &text, int min, int max, int *out);
