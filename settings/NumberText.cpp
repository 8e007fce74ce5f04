#include "settings/NumberText.h"

#include <QLocale>

#include <cmath>
#include <limits>

QString FormatFloatValue(double Value) {
    if (!std::isfinite(Value))
        return QString::number(Value);
    // QLocale::c() rounds the exact binary value, ties away from zero (1/128
    // shows 0.007813), and writes no group separators.
    QString text = QLocale::c().toString(Value, 'f', 6);
    if (text.startsWith(u'-') && text.count(u'0') == text.size() - 2)
        text.remove(0, 1); // a negative that rounds to zero shows as 0,00
    const qsizetype point = text.indexOf(u'.');
    qsizetype end = text.size();
    while (end > point + 3 && text.at(end - 1) == u'0')
        --end;
    text.truncate(end);
    text.replace(point, 1, QLocale().decimalPoint());
    return text;
}

bool ParseLocaleDouble(const QString &Text, double &Value) {
    // Parsing with the C locale after mapping the separator keeps the user's
    // group separator (a comma on point locales) from being silently skipped.
    const QString point = QLocale().decimalPoint();
    QString text = Text;
    if (point != QStringLiteral(".")) {
        if (text.contains(u'.'))
            return false;
        text.replace(point, QStringLiteral("."));
    }
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double parsed = c.toDouble(text, &ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    Value = parsed;
    return true;
}

float StrToSingleDef(const QString &Text, float Default) {
    const QString point = QLocale().decimalPoint();
    QString text = Text;
    if (!text.contains(point)) {
        qsizetype at = text.indexOf(u'.');
        if (at < 0)
            at = text.indexOf(u',');
        if (at >= 0)
            text.replace(at, 1, point);
    }
    double parsed = 0;
    if (!ParseLocaleDouble(text, parsed) || std::fabs(parsed) > std::numeric_limits<float>::max())
        return Default;
    return float(parsed);
}
