/*
 * Turns textual fault items into the fields of a fault set and supplies the text that explains
 * them to the user. An item is split at its first '=', and the part before it is compared with the
 * known kinds one after another. Small parsers check numbers against inclusive limits and write
 * their outputs only when the whole text is good. Items accumulate on one object, so several calls
 * build up a combination of faults.
 */
#include "SimFaults.h"

#include <QStringList>

#include <cmath>

// Callers pass their own fields as `out` and rely on a failure leaving them alone, so a default
// set beforehand survives. Both limits belong to the range. Empty text, a fraction and a number
// too large for int all fail.
bool simParseInt(const QString &text, int min, int max, int *out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    // toInt() returns 0 on failure, which lies inside ranges that start at 0, so `ok` has to be
    // tested as well as the limits.
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

namespace {

// Seconds from the start, fractions allowed, up to a day; as milliseconds.
bool parseSeconds(const QString &text, qint64 *ms) {
    bool ok = false;
    // The fraction is kept until the final rounding to whole milliseconds: "2.5" becomes 2500 and
    // "0.0004" becomes 0.
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
        return false;
    *ms = std::llround(seconds * 1000);
    return true;
}

// "20", "20±15" or "20+-15" (for shells that mangle ±): the delay and its jitter.
bool parseDelay(const QString &text, int *delayMs, int *jitterMs) {
    // Without the ± sign split() returns the whole text as one part, and only then is "+-" tried.
    // Both "20±15" and "20+-15" end up as "20" and "15".
    QStringList parts = text.split(QChar(0x00B1));
    if (parts.size() == 1)
        parts = text.split(QStringLiteral("+-"));
    // Locals hold the numbers until both are checked; a plain "20" leaves the jitter at 0.
    int delay = 0, jitter = 0;
    // The delay must be parsed first because it is the upper limit of the jitter. The earliest
    // answer therefore never falls before the request: "20±15" spans 5 to 35 ms, while "20±25" is
    // refused.
    if (parts.size() > 2 || !simParseInt(parts[0], 1, 600000, &delay) ||
        (parts.size() == 2 && !simParseInt(parts[1], 0, delay, &jitter)))
        return false;
    *delayMs = delay;
    *jitterMs = jitter;
    return true;
}

} // namespace

bool SimFaults::apply(const QString &item, QString *error) {
    const int eq = item.indexOf(QLatin1Char('='));
    const QString kind = eq < 0 ? item : item.left(eq);
    const QString value = eq < 0 ? QString() : item.mid(eq + 1);
    // Tells "garbage" from "garbage=": the first takes the default count, the second has an empty
    // value and is refused.
    const bool hasValue = eq >= 0;
    // Returns false so that a branch can report and leave in one statement; `error` may be null.
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("fault \"%1\": %2").arg(item, why);
        return false;
    };
    // Even "twin=" is refused, since the '=' alone counts as a value. A flag can only be switched
    // on here.
    auto noValue = [&](bool &flag) {
        if (hasValue)
            return fail(QStringLiteral("takes no value"));
        flag = true;
        return true;
    };

    if (kind == QLatin1String("no-answer"))
        return noValue(noAnswer);
    if (kind == QLatin1String("bad-crc"))
        return noValue(badCrc);
    if (kind == QLatin1String("wrong-address"))
        return noValue(wrongAddress);
    if (kind == QLatin1String("twin"))
        return noValue(twin);
    if (kind == QLatin1String("delay")) {
        if (!parseDelay(value, &delayMs, &delayJitterMs))
            return fail(QStringLiteral("needs MS or MS±JITTER (MS+-JITTER), MS 1 to 600000, "
                                       "JITTER up to MS"));
        return true;
    }
    if (kind == QLatin1String("exception")) {
        if (!simParseInt(value, 1, 255, &exceptionCode))
            return fail(QStringLiteral("needs an exception code, 1 to 255"));
        return true;
    }
    if (kind == QLatin1String("garbage")) {
        // The default goes in first and is replaced only by a good number: "garbage" gives 3,
        // "garbage=10" gives 10.
        garbageBytes = 3;
        if (hasValue && !simParseInt(value, 1, 200, &garbageBytes))
            return fail(QStringLiteral("needs a byte count, 1 to 200"));
        return true;
    }
    if (kind == QLatin1String("chunks")) {
        const QStringList parts = value.split(QLatin1Char('/'));
        // Set anew for each item, so "chunks=3" means a 20 ms gap even after an earlier
        // "chunks=3/50".
        chunkGapMs = 20;
        if (!simParseInt(parts.value(0), 1, 256, &chunkSize) || parts.size() > 2 ||
            (parts.size() == 2 && !simParseInt(parts[1], 0, 60000, &chunkGapMs)))
            return fail(QStringLiteral("needs SIZE[/GAP_MS]"));
        return true;
    }
    if (kind == QLatin1String("duplicate")) {
        duplicate = true;
        if (hasValue && !simParseInt(value, 0, 60000, &duplicateGapMs))
            return fail(QStringLiteral("needs milliseconds, 0 to 60000"));
        return true;
    }
    if (kind == QLatin1String("refuse-write")) {
        const QStringList parts = value.split(QLatin1Char(':'));
        const QStringList range = parts[0].split(QLatin1Char('-'));
        // Filled aside and appended only once the whole value is valid. "1000-1010:2" gives first
        // 1000, last 1010, exception 2; "1000" alone gives last 1000 and keeps exception 4.
        RefusedWrites refused;
        // The order matters: `first` is parsed before it serves as the lower limit of `last`,
        // which refuses "1010-1000".
        if (parts.size() > 2 || range.size() > 2 ||
            !simParseInt(range[0], 1, 65536, &refused.first) ||
            !simParseInt(range.value(1, range[0]), refused.first, 65536, &refused.last) ||
            (parts.size() == 2 && !simParseInt(parts[1], 1, 255, &refused.exception)))
            return fail(QStringLiteral("needs FIRST[-LAST][:EXCEPTION], register numbers"));
        refusedWrites.append(refused);
        return true;
    }
    if (kind == QLatin1String("reboot-answer")) {
        const QStringList parts = value.split(QLatin1Char(':'));
        const QString how = parts[0];
        // The part count is tested with each word, so "echo:5" and a bare "late" both fail. The
        // mode changes only after its number has been parsed.
        if (how == QLatin1String("echo") && parts.size() == 1)
            rebootAnswer = RebootAnswer::Echo;
        else if (how == QLatin1String("none") && parts.size() == 1)
            rebootAnswer = RebootAnswer::None;
        else if (how == QLatin1String("late") && parts.size() == 2 &&
                 simParseInt(parts[1], 1, 600000, &rebootAnswerValue))
            rebootAnswer = RebootAnswer::Late;
        else if (how == QLatin1String("exception") && parts.size() == 2 &&
                 simParseInt(parts[1], 1, 255, &rebootAnswerValue))
            rebootAnswer = RebootAnswer::Exception;
        else
            return fail(QStringLiteral("needs echo, none, late:MS or exception:CODE"));
        return true;
    }
    if (kind == QLatin1String("answer-first")) {
        if (!simParseInt(value, 0, 1000000, &answerFirst))
            return fail(QStringLiteral("needs a request count, 0 to 1000000"));
        return true;
    }
    if (kind == QLatin1String("leak-at")) {
        if (!parseSeconds(value, &leakAtMs))
            return fail(QStringLiteral("needs seconds from the start, 0 to 86400"));
        return true;
    }
    if (kind == QLatin1String("error-at")) {
        const QStringList parts = value.split(QLatin1Char(':'));
        // "12.5:7" gives errorAtMs 12500 and errorCode 7.
        if (parts.size() != 2 || !parseSeconds(parts[0], &errorAtMs) ||
            !simParseInt(parts[1], 1, 65535, &errorCode))
            return fail(QStringLiteral("needs SECONDS:CODE, code 1 to 65535"));
        return true;
    }
    return fail(QStringLiteral("unknown kind"));
}

// The defaults 3, 20, 50 and 4 are repeated here as text, so a change to one in apply() or the
// struct needs the same change here.
QString SimFaults::help() {
    return QStringLiteral(
        "  no-answer          never answer\n"
        "  delay=MS[±J]       answer MS milliseconds late, give or take up to J\n"
        "                     (evenly spread; MS+-J is the same)\n"
        "  bad-crc            RTU: damage the answer's CRC (no effect over TCP)\n"
        "  wrong-address      answer with the next address / unit id\n"
        "  exception=N        answer every request with exception code N\n"
        "  garbage[=N]        append N (default 3) bytes behind the answer frame\n"
        "  chunks=SIZE[/MS]   send the answer in SIZE-byte pieces, MS (default 20) apart\n"
        "  duplicate[=MS]     RTU: send the answer again MS (default 50) later;\n"
        "                     TCP: send a copy with the previous transaction id first\n"
        "  twin               RTU: a second device with the same address answers at\n"
        "                     the same time; the master gets the collision\n"
        "  refuse-write=FIRST[-LAST][:N]\n"
        "                     writes touching registers FIRST to LAST get exception N\n"
        "                     (default 4); repeatable\n"
        "  reboot-answer=late:MS|none|exception:N\n"
        "                     the reboot command's echo MS late, no answer, or\n"
        "                     exception N; the device reboots in every case\n"
        "  answer-first=N     answer the first N requests, then nothing at all\n"
        "  leak-at=SECONDS    the leak sensor fires SECONDS after the start\n"
        "  error-at=SECONDS:CODE\n"
        "                     the controller stops with error CODE SECONDS after the start\n");
}
