#include "cli/CliSettings.h"

#include "cli/CliOptions.h"
#include "settings/SettingKinds.h"

TCliTable SettingsListing(const TDeviceConfig &DeviceConfig) {
    TCliTable table;
    table.Columns = {{QStringLiteral("section"), QStringLiteral("Раздел")},
                     {QStringLiteral("name"), QStringLiteral("Код")},
                     {QStringLiteral("title"), QStringLiteral("Название настройки")},
                     {QStringLiteral("value"), QStringLiteral("Значение")},
                     {QStringLiteral("default"), QStringLiteral("По умолчанию")}};
    for (const auto &block : DeviceConfig)
        for (const auto &setting : block->Settings)
            table.Rows.append({block->Name, setting->CodeName, setting->Title,
                               setting->GetDisplayValue(), setting->GetDisplayDefault()});
    return table;
}

TNamedSetting FindSetting(const TDeviceConfig &DeviceConfig, const QString &CodeName) {
    for (const auto &block : DeviceConfig)
        if (TSetting *setting = block->SettingByCodeName(CodeName))
            return {block.get(), setting};
    return {};
}

void CheckSets(const TDeviceConfig &DeviceConfig, const QList<QPair<QString, QString>> &Sets) {
    for (const auto &[code, value] : Sets) {
        const TNamedSetting named = FindSetting(DeviceConfig, code);
        if (!named.Setting)
            throw EUsageError(QStringLiteral("--set: нет настройки %1").arg(code));
        if (named.Setting->ReadOnly)
            throw EUsageError(QStringLiteral("--set: настройка %1 только для чтения").arg(code));
        if (!TextAdmitted(*named.Setting, value))
            throw EUsageError(
                QStringLiteral("--set: неверное значение %1 для настройки %2").arg(value, code));
    }
}

TSettingEdit ApplySet(const TNamedSetting &Named, const QString &Value) {
    if (IsListSetting(*Named.Setting))
        return EditSettingIndex(*Named.Block, *Named.Setting, ListIndexOf(*Named.Setting, Value));
    return EditSettingText(*Named.Block, *Named.Setting, Value);
}
