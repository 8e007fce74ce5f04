#pragma once

#include <QJsonObject>
#include <QString>

class TSetting;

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

// A rule tying two settings of one section, named by code name.
class TDependency {
public:
    // source and target are required strings.
    explicit TDependency(const QJsonObject &Data);
    virtual ~TDependency() = default;
    virtual bool IsValid(const TSetting *ASource, const TSetting *ATarget) const = 0;
    // Makes the rule hold again: Reverse moves the source, otherwise the
    // target follows.
    virtual void FixValue(TSetting *ASource, TSetting *ATarget, bool Reverse) const = 0;

    QString SourceName;
    QString TargetName;
};

// The source float must not exceed the target float.
class TCompareFloat : public TDependency {
public:
    using TDependency::TDependency;
    bool IsValid(const TSetting *ASource, const TSetting *ATarget) const override;
    void FixValue(TSetting *ASource, TSetting *ATarget, bool Reverse) const override;
};
