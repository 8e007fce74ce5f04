/*
 * Builds rules between two settings from JSON and checks or restores them. CreateDependency picks
 * the class through a registry, and the caller supplies the settings that the rule names.
 */
#include "settings/Dependencies.h"

#include "settings/JsonUtils.h"
#include "settings/SettingKinds.h"

TDependency::TDependency(const QJsonObject &Data)
    : SourceName(JsonGetString(Data, QStringLiteral("source")))
    , TargetName(JsonGetString(Data, QStringLiteral("target"))) {}

bool TCompareFloat::IsValid(const TSetting *ASource, const TSetting *ATarget) const {
    const auto *source = dynamic_cast<const TFloatSetting *>(ASource);
    const auto *target = dynamic_cast<const TFloatSetting *>(ATarget);
    // A null pointer or a setting that is not a float fails the cast and makes the rule invalid.
    if (!source || !target)
        return false;
    // Equal values pass, and so does NaN, as no comparison with it is true.
    return !(source->Value > target->Value);
}

// With source 5 and target 3, Reverse makes both 3, otherwise both become 5.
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

const TClassInfoList &DependencyClasses() {
    static const TClassInfoList list = [] {
        TClassInfoList l;
        RegisterClass<TDependencyClass, TCompareFloat>(l, "compareFloat");
        return SortedRegistry(std::move(l));
    }();
    return list;
}

std::unique_ptr<TDependency> CreateDependency(const QJsonObject &Data) {
    return CreateRegistered<TDependencyClass>(DependencyClasses(), Data);
}
