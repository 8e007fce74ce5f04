/*
 * Checks and corrects typed text against a range, and keeps pairs of float settings in order. The
 * range validators work on the text before it is parsed into a setting; a dependency works
 * afterwards, on the Value of two settings. In both, IsValid only tests and FixValue makes the
 * correction.
 */
#include "settings/Validators.h"

#include "settings/JsonUtils.h"
#include "settings/NumberText.h"
#include "settings/SettingKinds.h"

TIntRangeValidator::TIntRangeValidator(const QJsonObject &Data)
    : VMin(qint32(JsonGetInt64(Data, QStringLiteral("min"))))
    , VMax(qint32(JsonGetInt64(Data, QStringLiteral("max")))) {}

bool TIntRangeValidator::IsValid(const QString &Value) const {
    // One below the range, so text that does not parse is refused. The subtraction is done in 64
    // bits, as the lowest 32-bit VMin would overflow.
    qint64 v = qint64(VMin) - 1;
    if (!ParseIntegerSaturated(Value, v))
        v = qint64(VMin) - 1;
    return VMin <= v && v <= VMax;
}

// With a range of 0 to 100, 250 becomes 100, and text that does not parse becomes 0.
QString TIntRangeValidator::FixValue(const QString &Value) const {
    // A number too large for any integer is out of range like any other:
    // it takes the bound on its side.
    qint64 v = VMin;
    if (!ParseIntegerSaturated(Value, v))
        v = VMin;
    return QString::number(qBound(qint64(VMin), v, qint64(VMax)));
}

TFloatRangeValidator::TFloatRangeValidator(const QJsonObject &Data)
    : VMin(JsonGetDouble(Data, QStringLiteral("min")))
    , VMax(JsonGetDouble(Data, QStringLiteral("max"))) {}

TFloatRangeValidator::TFloatRangeValidator(double Min, double Max)
    : VMin(Min)
    , VMax(Max) {}

bool TFloatRangeValidator::IsValid(const QString &Value) const {
    double v = VMin - 1;
    if (!ParseLocaleDouble(Value, v))
        v = VMin - 1;
    if (v < VMin)
        return false;
    // A NaN passes the test above but fails this one, so it is refused.
    return v <= VMax;
}

QString TFloatRangeValidator::FixValue(const QString &Value) const {
    double v = VMin;
    if (!ParseLocaleDouble(Value, v))
        v = DoubleOverflowSign(Value) > 0 ? VMax : VMin;
    // Written as a negation so that a NaN, for which every ordered comparison is false, also
    // becomes VMin.
    if (!(v >= VMin))
        v = VMin;
    if (!(v <= VMax))
        v = VMax;
    return FormatFloatValue(v);
}

TFloatPositiveValidator::TFloatPositiveValidator(const QJsonObject &)
    : TFloatRangeValidator(0, 3.4e38) {}

TDependency::TDependency(const QJsonObject &Data)
    : SourceName(JsonGetString(Data, QStringLiteral("source")))
    , TargetName(JsonGetString(Data, QStringLiteral("target"))) {}

bool TCompareFloat::IsValid(const TSetting *ASource, const TSetting *ATarget) const {
    const auto *source = dynamic_cast<const TFloatSetting *>(ASource);
    const auto *target = dynamic_cast<const TFloatSetting *>(ATarget);
    if (!source || !target)
        return false;
    return !(source->Value > target->Value);
}

// With source 7 and target 5, Reverse false raises the target to 7, and Reverse true lowers the
// source to 5.
void TCompareFloat::FixValue(TSetting *ASource, TSetting *ATarget, bool Reverse) const {
    auto *source = dynamic_cast<TFloatSetting *>(ASource);
    auto *target = dynamic_cast<TFloatSetting *>(ATarget);
    if (!source || !target || source->Value <= target->Value)
        return;
    // Not ordered: the source exceeds the target, or one of them is NaN.
    if (Reverse)
        source->Value = target->Value;
    else
        target->Value = source->Value;
}
