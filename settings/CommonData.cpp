/*
 * Turns setting codes into display text; a parity name's place in the list is its code, so the
 * order matters.
 */
#include "settings/CommonData.h"

const QStringList &ParityNames() {
    static const QStringList names = {QStringLiteral("Без проверки"),
                                      QStringLiteral("Нечетный (ODD)"),
                                      QStringLiteral("Четный (EVEN)")};
    return names;
}

QString VersionToStr(quint16 Version) {
    return QStringLiteral("%1.%2").arg(Version >> 8).arg(Version & 0xFF);
}
