#include "sim/SimFaults.h"

#include <QStringList>

bool simParseInt(const QString &text, int min, int max, int *out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

bool SimFaults::any() const {
    return noAnswer || delayMs > 0 || badCrc || wrongAddress || exceptionCode != 0 ||
           garbageBytes > 0 || chunkSize > 0 || duplicate;
}

bool SimFaults::apply(const QString &item, QString *error) {
    const int eq = item.indexOf(QLatin1Char('='));
    const QString kind = eq < 0 ? item : item.left(eq);
    const QString value = eq < 0 ? QString() : item.mid(eq + 1);
    const bool hasValue = eq >= 0;
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("fault \"%1\": %2").arg(item, why);
        return false;
    };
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
    if (kind == QLatin1String("delay")) {
        if (!simParseInt(value, 1, 600000, &delayMs))
            return fail(QStringLiteral("needs milliseconds, 1 to 600000"));
        return true;
    }
    if (kind == QLatin1String("exception")) {
        if (!simParseInt(value, 1, 255, &exceptionCode))
            return fail(QStringLiteral("needs an exception code, 1 to 255"));
        return true;
    }
    if (kind == QLatin1String("garbage")) {
        garbageBytes = 3;
        if (hasValue && !simParseInt(value, 1, 200, &garbageBytes))
            return fail(QStringLiteral("needs a byte count, 1 to 200"));
        return true;
    }
    if (kind == QLatin1String("chunks")) {
        const QStringList parts = value.split(QLatin1Char('/'));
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
    return fail(QStringLiteral("unknown kind"));
}

QString SimFaults::help() {
    return QStringLiteral(
        "  no-answer        never answer\n"
        "  delay=MS         answer MS milliseconds late\n"
        "  bad-crc          RTU: damage the answer's CRC (no effect over TCP)\n"
        "  wrong-address    answer with the next address / unit id\n"
        "  exception=N      answer every request with exception code N\n"
        "  garbage[=N]      append N (default 3) bytes behind the answer frame\n"
        "  chunks=SIZE[/MS] send the answer in SIZE-byte pieces, MS (default 20) apart\n"
        "  duplicate[=MS]   RTU: send the answer again MS (default 50) later;\n"
        "                   TCP: send a copy with the previous transaction id first\n");
}
