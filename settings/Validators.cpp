#include "settings/Validators.h"

#include "settings/JsonUtils.h"
#include "settings/NumberText.h"
#include "share/ParamNumberText.h"

#include <algorithm>

TIntRangeValidator::TIntRangeValidator(const QJsonObject &Data)
    : VMin(qint32(JsonGetInt64(Data, QStringLiteral("min"))))
    , VMax(qint32(JsonGetInt64(Data, QStringLiteral("max")))) {}

bool TIntRangeValidator::IsValid(const QString &Value) const {
    qint64 v = qint64(VMin) - 1;
    if (!ParseIntegerSaturated(Value, v))
        v = qint64(VMin) - 1;
    return VMin <= v && v <= VMax;
}

QString TIntRangeValidator::FixValue(const QString &Value) const {
    // A number too large for any integer is out of range like any other:
    // it takes the bound on its side.
    qint64 v = VMin;
    if (!ParseIntegerSaturated(Value, v))
        v = VMin;
    // A pattern may give a maximum below its minimum; the maximum then wins,
    // as it does for real numbers, and nothing asserts on the pattern's slip.
    v = std::min(std::max(v, qint64(VMin)), qint64(VMax));
    return QString::number(v);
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
    return v <= VMax;
}

QString TFloatRangeValidator::FixValue(const QString &Value) const {
    double v = VMin;
    if (!ParseLocaleDouble(Value, v))
        v = DoubleOverflowSign(Value) > 0 ? VMax : VMin;
    if (!(v >= VMin))
        v = VMin;
    if (!(v <= VMax))
        v = VMax;
    return FormatFloatValue(v);
}

TFloatPositiveValidator::TFloatPositiveValidator(const QJsonObject &)
    : TFloatRangeValidator(0, 3.4e38) {}

const TClassInfoList &ValidatorClasses() {
    static const TClassInfoList list = [] {
        TClassInfoList l;
        RegisterClass<TValueValidatorClass, TIntRangeValidator>(l, "intRange");
        RegisterClass<TValueValidatorClass, TFloatRangeValidator>(l, "floatRange");
        RegisterClass<TValueValidatorClass, TFloatPositiveValidator>(l, "floatPositive");
        return SortedRegistry(std::move(l));
    }();
    return list;
}

std::unique_ptr<TValueValidator> CreateValidator(const std::optional<QJsonObject> &Data) {
    return Data ? CreateRegistered<TValueValidatorClass>(ValidatorClasses(), *Data) : nullptr;
}
