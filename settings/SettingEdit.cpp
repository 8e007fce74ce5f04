#include "settings/SettingEdit.h"

#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "settings/Validators.h"
#include "share/Exceptions.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The text as the grid's edit field would hold it: a float's decimal
// separator is the locale's, whichever of point and comma was typed.
QString LocaleText(const TSetting &Setting, const QString &Text) {
    if (!dynamic_cast<const TFloatSetting *>(&Setting))
        return Text;
    QString text = Text;
    const QString separator = QLocale().decimalPoint();
    text.replace(QLatin1Char(','), separator);
    text.replace(QLatin1Char('.'), separator);
    return text;
}

TSettingEdit Changed(TSettingsBlock &Block, TSetting &Setting, const QString &Before) {
    // A rule may move another setting of the section as well.
    Block.CheckDependencies(&Setting);
    return {TEditStatus::Changed, Before, Setting.GetDisplayValue(), false, {}};
}

} // namespace

bool IsListSetting(const TSetting &Setting) {
    return Setting.ValuesList && !Setting.ValuesList->isEmpty() &&
           dynamic_cast<const TWordSetting *>(&Setting);
}

int ListIndexOf(const TSetting &Setting, const QString &Text) {
    if (!IsListSetting(Setting))
        return -1;
    const QStringList &list = *Setting.ValuesList;
    const qsizetype byText = list.indexOf(Text);
    if (byText >= 0)
        return int(byText);
    bool ok = false;
    const int index = Text.toInt(&ok);
    return ok && index >= 0 && index < list.size() ? index : -1;
}

bool TextAdmitted(const TSetting &Setting, const QString &Text) {
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^-?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    if (IsListSetting(Setting))
        return ListIndexOf(Setting, Text) >= 0;
    if (dynamic_cast<const TFloatSetting *>(&Setting))
        return decimal.match(Text).hasMatch();
    return integer.match(Text).hasMatch();
}

TSettingEdit EditSettingIndex(TSettingsBlock &Block, TSetting &Setting, int Index) {
    auto *word = dynamic_cast<TWordSetting *>(&Setting);
    const QString before = Setting.GetDisplayValue();
    // The item index is the stored value; no item chosen keeps the value.
    if (!word || !IsListSetting(Setting) || Index < 0 || Index >= Setting.ValuesList->size() ||
        Index == int(word->Value))
        return {TEditStatus::Unchanged, before, before, false, {}};
    word->Value = quint16(Index);
    return Changed(Block, Setting, before);
}

TSettingEdit EditSettingText(TSettingsBlock &Block, TSetting &Setting, const QString &Text) {
    const QString before = Setting.GetDisplayValue();
    const QString text = LocaleText(Setting, Text);
    // Whether the validator corrects the text depends on the text alone, not
    // on the value the setting holds: the same out-of-range text is corrected
    // (and told) whatever was shown before it.
    const bool corrected = Setting.Validator && !Setting.Validator->IsValid(text);
    // The same text changes nothing, not even the status line.
    if (text == before && !corrected)
        return {TEditStatus::Unchanged, before, before, false, {}};
    try {
        // The setting's own parsing and validator decide what is stored.
        Setting.ValueFromString(text);
    } catch (const Exception &e) {
        return {TEditStatus::Refused, before, before, false, e.message()};
    }
    TSettingEdit edit = Changed(Block, Setting, before);
    edit.Corrected = corrected;
    return edit;
}
