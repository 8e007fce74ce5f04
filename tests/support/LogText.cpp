/*
 * Reads a log as UTF-8, with a file that cannot be opened counting as empty text, and checks that
 * entries occur in order.
 */
#include "tests/support/LogText.h"

#include <QFile>

QString readLogFile(const QString &fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString missingInOrder(const QString &text, const QStringList &entries) {
    qsizetype at = 0;
    for (const QString &entry : entries) {
        const qsizetype found = text.indexOf(entry, at);
        if (found < 0)
            return QStringLiteral("missing in order: ") + entry + QStringLiteral("\n") + text;
        // Searching resumes past the match, so an entry listed twice must occur twice.
        at = found + entry.size();
    }
    return QString();
}
