/*
 * Turns a failed check into an exception naming its source place.
 */
#include "share/ParamAssert.h"

#include <algorithm>

void ParamAssertFailed(const QString &text, const char *file, int line) {
    QString name = QString::fromUtf8(file);
    // Without a separator both searches give -1, so mid(0) keeps everything.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    throw EAssertionFailed(
        QStringLiteral("%1 (%2, line %3)").arg(text, name, QString::number(line)));
}
