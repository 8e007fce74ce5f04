#pragma once

// Editing one setting as the user does it, in the window's grid or with
// pidcfg's --set: a value-list entry picked by its index, or a typed text
// that the setting's own parsing and validator turn into a value; then the
// section's cross-setting rules. One call, so both front ends take a value
// the same way.

#include <QString>

class TSetting;
class TSettingsBlock;

enum class TEditStatus {
    Unchanged, // the same value, or no choice made: nothing happened
    Changed,   // the value was taken (possibly corrected) and the rules applied
    Refused,   // the text is not a value of this setting; nothing happened
};

struct TSettingEdit {
    TEditStatus Status = TEditStatus::Unchanged;
    // The value as shown before and after the edit (with the correction the
    // validator made), for "pumpRestTime: 70000 → 10800".
    QString Before;
    QString After;
    // The validator corrected the typed text (clamped it into range).
    bool Corrected = false;
    // Why a text was refused.
    QString Problem;
};

// Whether Setting is edited by picking from its value list.
bool IsListSetting(const TSetting &Setting);

// The index of Text in the setting's value list: an entry's text or the
// index itself; -1 when it is neither.
int ListIndexOf(const TSetting &Setting, const QString &Text);

// Whether Text is spelled as a value of Setting may be typed: a list entry
// (text or index) for a list setting; digits with an optional minus, and for
// a float one decimal separator (point or comma) otherwise.
bool TextAdmitted(const TSetting &Setting, const QString &Text);

// Picks entry Index of a list setting. An index outside the list (no choice)
// or the current one changes nothing.
TSettingEdit EditSettingIndex(TSettingsBlock &Block, TSetting &Setting, int Index);

// Takes a typed text: the setting parses it as shown in the current locale
// (either decimal separator is read as the locale's), its validator corrects
// it. The text that is already shown changes nothing, unless the validator
// corrects it: a correction is the text's, whatever the setting held.
TSettingEdit EditSettingText(TSettingsBlock &Block, TSetting &Setting, const QString &Text);
