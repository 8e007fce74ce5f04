#pragma once

#include "settings/ClassRegistry.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class TSetting;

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

// The registry of dependencies, built and sorted on first use.
using TDependencyClass = std::unique_ptr<TDependency> (*)(const QJsonObject &Data);
using TDependencyClassInfo = TClassInfoOf<TDependencyClass>;
const TClassInfoList &DependencyClasses();

// Null when the type is not registered.
std::unique_ptr<TDependency> CreateDependency(const QJsonObject &Data);
