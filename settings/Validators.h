#pragma once

#include "settings/ClassRegistry.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// Corrects the text typed for one setting before it is parsed.
class TValueValidator {
public:
    virtual ~TValueValidator() = default;
    // Whether Value is acceptable unchanged.
    virtual bool IsValid(const QString &Value) const = 0;
    // Value corrected into an acceptable text (clamped into range).
    virtual QString FixValue(const QString &Value) const = 0;
};

class TIntRangeValidator : public TValueValidator {
public:
    // min and max are required numbers, read as 64-bit and kept in 32 bits.
    explicit TIntRangeValidator(const QJsonObject &Data);
    bool IsValid(const QString &Value) const override;
    QString FixValue(const QString &Value) const override;

    qint32 VMin = 0;
    qint32 VMax = 0;
};

class TFloatRangeValidator : public TValueValidator {
public:
    explicit TFloatRangeValidator(const QJsonObject &Data);
    // Parses with the locale's decimal separator only: on a comma locale the
    // text 0.5 does not parse and becomes VMin.
    bool IsValid(const QString &Value) const override;
    QString FixValue(const QString &Value) const override;

    double VMin = 0;
    double VMax = 0;

protected:
    TFloatRangeValidator(double Min, double Max);
};

// Non-negative floats; takes nothing from its description object.
class TFloatPositiveValidator : public TFloatRangeValidator {
public:
    explicit TFloatPositiveValidator(const QJsonObject &Data);
};

// The registry of value validators, built and sorted on first use.
using TValueValidatorClass = std::unique_ptr<TValueValidator> (*)(const QJsonObject &Data);
using TValueValidatorClassInfo = TClassInfoOf<TValueValidatorClass>;
const TClassInfoList &ValidatorClasses();

// Null when the type is not registered, and when given no description.
std::unique_ptr<TValueValidator> CreateValidator(const std::optional<QJsonObject> &Data);
