#include "share/ParamNumberText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// 15 significant digits round the largest doubles up to 1.79769313486232e+308,
// just past the largest double, so the text of such a value overflows when it
// is read. A text that overflows by no more than that reads as the largest
// double of its sign; anything larger stays an error. The text is compared
// through a tenth of it, which reads without overflow.
bool ReadRoundedLargest(const QString &CText, double &Value) {
    static const QRegularExpression Number(
        QStringLiteral("^\\s*([+-]?[0-9]*\\.?[0-9]*)[eE]([+-]?[0-9]+)\\s*$"));
    const QRegularExpressionMatch match = Number.match(CText);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const int exponent = match.captured(2).toInt(&ok);
    if (!ok)
        return false;
    const double tenth =
        QStringLiteral("%1e%2").arg(match.captured(1)).arg(exponent - 1).toDouble(&ok);
    if (!ok || std::fabs(tenth) > 1.79769313486232e307)
        return false;
    Value = std::copysign(std::numeric_limits<double>::max(), tenth);
    return true;
}

} // namespace

bool ParseInt64(const QString &Text, qint64 &Value) {
    bool ok = false;
    const qint64 parsed = Text.toLongLong(&ok, 10);
    if (ok)
        Value = parsed;
    return ok;
}

bool ParseInt32(const QString &Text, qint32 &Value) {
    qint64 wide = 0;
    if (!ParseInt64(Text, wide) || wide < std::numeric_limits<qint32>::min() ||
        wide > std::numeric_limits<qint32>::max())
        return false;
    Value = qint32(wide);
    return true;
}

bool ParseFloat(const QString &Text, double &Value) {
    QString text = Text;
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) {
        if (text.contains(u'.'))
            return false;
        text.replace(point, QLatin1String("."));
    }
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (ok)
        Value = parsed;
    return ok || ReadRoundedLargest(text, Value);
}

QString FormatFloat(double Value) {
    QString text = QString::number(Value, 'g', 15);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(u'.', point);
    return text;
}
