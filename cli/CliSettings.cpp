#include "cli/CliSettings.h"

#include "cli/CliOptions.h"
#include "settings/SettingKinds.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The index of Value in the setting's list: its text, or the index itself.
int ListIndex(const TSetting &Setting, const QString &Value) {
    const QStringList &list = *Setting.ValuesList;
    const qsizetype byText = list.indexOf(Value);
    if (byText >= 0)
        return int(byText);
    bool ok = false;
    const int index = Value.toInt(&ok);
    return ok && index >= 0 && index < list.size() ? index : -1;
}

// Settings edited by picking from a list, as the grid's combo box does.
TWordSetting *ListSetting(TSetting *Setting) {
    if (!Setting->ValuesList || Setting->ValuesList->isEmpty())
        return nullptr;
    return dynamic_cast<TWordSetting *>(Setting);
}

// The text as the grid's edit box would hold it: its decimal separator is
// the locale's, whichever of point and comma was typed here.
QString EditorText(const TSetting &Setting, const QString &Value) {
    if (!dynamic_cast<const TFloatSetting *>(&Setting))
        return Value;
    QString text = Value;
    text.replace(QLatin1Char(','), QLocale().decimalPoint());
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text;
}

} // namespace

TDeviceConfig LoadConfig() {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    return config;
}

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
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^-?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    for (const auto &[code, value] : Sets) {
        const TNamedSetting named = FindSetting(DeviceConfig, code);
        if (!named.Setting)
            throw ECliUsage(QStringLiteral("--set: нет настройки %1").arg(code));
        if (named.Setting->ReadOnly)
            throw ECliUsage(QStringLiteral("--set: настройка %1 только для чтения").arg(code));
        bool takes = false;
        if (ListSetting(named.Setting))
            takes = ListIndex(*named.Setting, value) >= 0;
        else if (dynamic_cast<const TFloatSetting *>(named.Setting))
            takes = decimal.match(value).hasMatch();
        else
            takes = integer.match(value).hasMatch();
        if (!takes)
            throw ECliUsage(
                QStringLiteral("--set: неверное значение %1 для настройки %2").arg(value, code));
    }
}

void ApplySet(const TNamedSetting &Named, const QString &Value) {
    if (TWordSetting *word = ListSetting(Named.Setting)) {
        const int index = ListIndex(*word, Value);
        if (index < 0 || index == word->Value)
            return;
        word->Value = quint16(index);
    } else {
        const QString text = EditorText(*Named.Setting, Value);
        if (text == Named.Setting->GetDisplayValue())
            return;
        Named.Setting->ValueFromString(text);
    }
    Named.Block->CheckDependencies(Named.Setting);
}
