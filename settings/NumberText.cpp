#include "settings/NumberText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>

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

namespace {

// The text for QLocale::c(): the locale's separator made a point. Nothing for
// a text with a point on a locale whose separator is another: mapping the
// separator keeps the user's group separator (a comma on point locales) from
// being silently skipped.
std::optional<QString> CLocaleText(const QString &Text) {
    const QString point = QLocale().decimalPoint();
    QString text = Text;
    if (point != QStringLiteral(".")) {
        if (text.contains(u'.'))
            return std::nullopt;
        text.replace(point, QStringLiteral("."));
    }
    return text;
}

// QLocale::c()'s reading, without group separators: an infinity with Ok
// false when the number is too large for a double.
double CLocaleDouble(const QString &Text, bool &Ok) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c.toDouble(Text, &Ok);
}

// StrToSingleDef's text: when it has no locale separator, its first point
// (or else its first comma) stands for it.
QString SingleText(const QString &Text) {
    const QString point = QLocale().decimalPoint();
    QString text = Text;
    if (!text.contains(point)) {
        qsizetype at = text.indexOf(u'.');
        if (at < 0)
            at = text.indexOf(u',');
        if (at >= 0)
            text.replace(at, 1, point);
    }
    return text;
}

} // namespace

bool ParseLocaleDouble(const QString &Text, double &Value) {
    const std::optional<QString> text = CLocaleText(Text);
    if (!text)
        return false;
    bool ok = false;
    const double parsed = CLocaleDouble(*text, ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    Value = parsed;
    return true;
}

int DoubleOverflowSign(const QString &Text) {
    const std::optional<QString> text = CLocaleText(Text);
    if (!text)
        return 0;
    bool ok = false;
    const double parsed = CLocaleDouble(*text, ok);
    if (ok || !std::isinf(parsed))
        return 0;
    return parsed > 0 ? 1 : -1;
}

bool SingleOverflows(const QString &Text) {
    const QString text = SingleText(Text);
    double parsed = 0;
    if (ParseLocaleDouble(text, parsed))
        return std::fabs(parsed) > std::numeric_limits<float>::max();
    return DoubleOverflowSign(text) != 0;
}

float StrToSingleDef(const QString &Text, float Default) {
    double parsed = 0;
    if (!ParseLocaleDouble(SingleText(Text), parsed) ||
        std::fabs(parsed) > std::numeric_limits<float>::max())
        return Default;
    return float(parsed);
}

bool ParseInt32(const QString &Text, qint32 &Value) {
    bool ok = false;
    const int parsed = Text.toInt(&ok, 10);
    if (ok)
        Value = parsed;
    return ok;
}

bool ParseIntegerSaturated(const QString &Text, qint64 &Value) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const qint64 parsed = Text.toLongLong(&ok, 10);
    if (ok) {
        Value = parsed;
        return true;
    }
    if (!integer.match(Text).hasMatch())
        return false;
    Value = Text.startsWith(u'-') ? std::numeric_limits<qint64>::min()
                                  : std::numeric_limits<qint64>::max();
    return true;
}
