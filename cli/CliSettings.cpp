/*
 * Gives a setting's current, file or default copy in two forms: the text people read, and a typed
 * JSON value for scripts. SettingCells pairs the two, and PrintSettingsListing feeds those pairs
 * to a printer, one row per setting. In machine values, null means that no value could be given,
 * while undefined means that the field does not apply.
 */
#include "cli/CliSettings.h"

#include "cli/CliOptions.h"
#include "settings/NumberText.h"
#include "settings/SettingKinds.h"
#include "share/ParamNumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// JSON has no infinity or NaN, so these become null.
QJsonValue FloatValue(float Value) {
    if (!std::isfinite(Value))
        return QJsonValue(QJsonValue::Null);
    char digits[32];
    // Writes the shortest digits that read back as the same float. Widening the float directly
    // would show 0.1 as 0.10000000149011612; going through the text gives 0.1.
    const auto end = std::to_chars(digits, digits + sizeof digits, Value).ptr;
    return QByteArray(digits, end - digits).toDouble(); // the C locale's reading
}

// The copy's value and, for a list setting, its text.
QPair<QJsonValue, QJsonValue> MachineValue(const TSetting &Setting, TSettingCopy Copy) {
    const QJsonValue none(QJsonValue::Undefined);
    if (const auto *word = dynamic_cast<const TWordSetting *>(&Setting)) {
        std::optional<quint16> raw;
        qint32 parsed = 0;
        if (Copy == TSettingCopy::Value)
            raw = word->Value;
        else if (Copy == TSettingCopy::File)
            raw = word->FileValue;
        else if (ParseInt32(Setting.DefaultValue, parsed))
            raw = quint16(parsed);
        // Reached, for one, when the default's text is not a number.
        if (!raw)
            return {QJsonValue(QJsonValue::Null), none};
        if (dynamic_cast<const TDeviceVersionSetting *>(&Setting))
            return {VersionToStr(*raw), none};
        // A number past the end of the list has no text but is still given: with three entries, 2
        // has a text and 3 has none.
        const QJsonValue text = Setting.ValuesList && *raw < Setting.ValuesList->size()
                                    ? QJsonValue(Setting.ValuesList->at(*raw))
                                    : none;
        // Only 0 and 1 turn into false and true; another number, say 5, stays a number so that it
        // is not lost.
        if (dynamic_cast<const TWordBoolSetting *>(&Setting) && *raw <= 1)
            return {*raw == 1, text};
        return {int(*raw), text};
    }
    if (const auto *integer = dynamic_cast<const TIntegerSetting *>(&Setting)) {
        // For the default copy this first value is a placeholder: the parse below replaces it or
        // null is returned.
        qint32 value = Copy == TSettingCopy::Value ? integer->Value : integer->FileValue;
        if (Copy == TSettingCopy::Default && !ParseInt32(Setting.DefaultValue, value))
            return {QJsonValue(QJsonValue::Null), none};
        return {qint64(value), none};
    }
    if (const auto *single = dynamic_cast<const TFloatSetting *>(&Setting)) {
        // A default that does not parse becomes NaN here, which FloatValue turns into null.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float value = Copy == TSettingCopy::Value ? single->Value
                            : Copy == TSettingCopy::File
                                ? single->FileValue
                                : StrToSingleDef(Setting.DefaultValue, nan);
        return {FloatValue(value), none};
    }
    // Other kinds of setting have no typed value; their display text still reaches the table.
    return {QJsonValue(QJsonValue::Null), none};
}

QString DisplayText(const TSetting &Setting, TSettingCopy Copy) {
    switch (Copy) {
    case TSettingCopy::Value:
        return Setting.GetDisplayValue();
    case TSettingCopy::File:
        return Setting.GetDisplayFile();
    case TSettingCopy::Default:
        break;
    }
    return Setting.GetDisplayDefault();
}

} // namespace

// Always two cells, so a caller needs two columns for each copy. The second has no text for
// people, only the list entry's name for scripts.
QList<TCliCell> SettingCells(const TSetting &Setting, TSettingCopy Copy) {
    const auto [value, text] = MachineValue(Setting, Copy);
    return {TCliCell(DisplayText(Setting, Copy), value), TCliCell(QString(), text)};
}

void PrintSettingsListing(const TDeviceConfig &DeviceConfig, TCliFormat Format) {
    // The order must match the cells of each row below: three names, then two cells for the value
    // and two for the default. The columns without a header stay out of the table.
    TCliPrinter printer(Format,
                        {{QStringLiteral("section"), QStringLiteral("Раздел")},
                         {QStringLiteral("name"), QStringLiteral("Код")},
                         {QStringLiteral("title"), QStringLiteral("Название настройки")},
                         {QStringLiteral("value"), QStringLiteral("Значение")},
                         {QStringLiteral("valueText"), QString()},
                         {QStringLiteral("default"), QStringLiteral("По умолчанию")},
                         {QStringLiteral("defaultText"), QString()}},
                        TCliRows::AtEnd);
    for (const auto &block : DeviceConfig)
        for (const auto &setting : block->Settings)
            printer.Row(TCliRow{block->Name, setting->CodeName, setting->Title} +
                        SettingCells(*setting, TSettingCopy::Value) +
                        SettingCells(*setting, TSettingCopy::Default));
    printer.Finish();
}
