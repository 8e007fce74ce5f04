/*
 * Checks typed text and words the warning for the user; NumberFieldProblem runs the emptiness
 * check, the number parser and the range tests in that order and returns the first problem found.
 */
#include "app/common/FieldChecks.h"

#include <QRegularExpression>

bool ParseNumber(const QString &Text, qint64 &Value) {
    // Checked first because toLongLong is more lenient than this and would accept surrounding
    // blanks.
    static const QRegularExpression spelling(QStringLiteral("^[+-]?[0-9]+$"));
    if (!spelling.match(Text).hasMatch())
        return false;
    bool ok = false;
    const qint64 number = Text.toLongLong(&ok, 10);
    // Digits beyond 64 bits pass the pattern but fail here, and Value then keeps what it held.
    if (ok)
        Value = number;
    return ok;
}

std::optional<QString> EmptyFieldProblem(const QString &Text, const QString &Caption) {
    if (!Text.isEmpty())
        return std::nullopt;
    return QStringLiteral("Укажите ") + Caption;
}

std::optional<QString> NumberFieldProblem(const QString &Text, const QString &Caption, qint64 Min,
                                          qint64 Max) {
    if (auto empty = EmptyFieldProblem(Text, Caption))
        return empty;
    // One arg() call for both parts, so a caption that holds "%1" or "%2"
    // stays as it is.
    qint64 number = 0;
    if (!ParseNumber(Text, number))
        return QStringLiteral("Неверное значение для %1, введите число").arg(Caption);
    if (number < Min)
        return QStringLiteral("Слишком маленькое значение для %1, введите значение не меньше %2")
            .arg(Caption, QString::number(Min));
    // Both limits are themselves allowed: with Max 65535, 65535 passes and 65536 is refused.
    if (number > Max)
        return QStringLiteral("Слишком большое значение для %1, введите значение не более %2")
            .arg(Caption, QString::number(Max));
    return std::nullopt;
}
