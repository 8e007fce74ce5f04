/*
 * Prepares a write in the session's sections and describes it in text. PrepareWrite layers the
 * values in a fixed order, device first, then file, then sets, so a later source overrides an
 * earlier one, and ends with the list of stretches that differ. The other functions serve the
 * steps around the write: summary, failure text and comparison of what was read back. Nothing here
 * sends the values.
 */
#include "app/session/PreparedWrite.h"

#include "settings/SettingKinds.h"
#include "share/Exceptions.h"

namespace {

TRegisters SettingRegisters(const TSetting &Setting) {
    TRegisters registers(Setting.RegistersCount());
    // Starts at 0 because the buffer holds this one setting alone, wherever it lies in its
    // section.
    qint32 offset = 0;
    Setting.ToRegisters(registers, offset);
    return registers;
}

} // namespace

TPrepared PrepareWrite(TDeviceSession &Session, const TWriteRequest &Request,
                       const std::function<void()> &AfterRead) {
    Session.LoadPatterns();
    // Must come before the file and the sets, because changes are counted against what the device
    // holds; on failure AfterRead is not called.
    const TExchangeOutcome read = RunExchange(Session, TDeviceAction::Read);
    if (!read.Success)
        return {read.ErrorText, {}, {}};
    if (AfterRead)
        AfterRead();
    if (!Request.File.isEmpty()) {
        // The file was checked before the first device; it is read again
        // into these fresh sections and may have changed in between.
        const TSettingsFileOutcome file = Session.ReadFile(Request.File);
        if (!file.Success)
            return {file.Message, {}, {}};
        if (Request.WithModbus)
            Session.TakeFileValues();
        else
            Session.TakeFileValuesExceptModbus();
    }
    try {
        TPrepared prepared;
        prepared.Moved = ApplySets(Session.Config(), Request.Sets);
        // Taken after ApplySets, so the stretches include both the set values and the settings
        // moved by a rule.
        prepared.Stretches = ChangedStretches(Session.Config());
        return prepared;
    } catch (const Exception &e) {
        // An exception from the sets or from ChangedStretches ends up here, and the error is
        // returned without any stretches.
        return {e.describe(), {}, {}};
    }
}

QStringList ChangedStretches(const TDeviceConfig &Config) {
    QStringList stretches;
    for (const auto &block : Config) {
        if (!block->HasChanges())
            continue;
        qint32 address = 0;
        qint32 count = 0;
        block->RegistersToWrite(address, count);
        // The range is inclusive: address 1029 with count 9 gives "1029-1037", while a single
        // register is shown without a dash.
        if (count == 1)
            stretches << QStringLiteral("%1 %2").arg(block->Name).arg(address);
        else if (count > 1)
            stretches << QStringLiteral("%1 %2-%3")
                             .arg(block->Name)
                             .arg(address)
                             .arg(address + count - 1);
    }
    return stretches;
}

QString WriteSummary(const QStringList &Stretches, bool EEProm, bool Done) {
    QString text = Stretches.isEmpty() ? QStringLiteral("изменений нет")
                                       : (Done ? QStringLiteral("записаны регистры: ")
                                               : QStringLiteral("будут записаны регистры: ")) +
                                             Stretches.join(QStringLiteral(", "));
    // Added even when there are no changes, since storing to EEPROM can be asked for on its own.
    if (EEProm)
        text += Done ? QStringLiteral(", настройки записаны в EEPRom")
                     : QStringLiteral(", затем запись в EEPRom");
    return text;
}

QString WriteFailureText(const TExchangeOutcome &Written) {
    // What reached the device before the failure stays there.
    const QString partial = WrittenBeforeFailureText(Written);
    return partial.isEmpty() ? Written.ErrorText
                             : QStringLiteral("%1; %2").arg(Written.ErrorText, partial);
}

QStringList DifferingSettings(const TDeviceConfig &Target, const TDeviceConfig &ReadBack) {
    QStringList differing;
    // Blocks and settings are paired by position, not by name, so both configurations must be
    // built from the same description; the comparison ends with the shorter one.
    for (size_t b = 0; b < Target.size() && b < ReadBack.size(); ++b) {
        const auto &wanted = Target[b]->Settings;
        const auto &held = ReadBack[b]->Settings;
        for (size_t i = 0; i < wanted.size() && i < held.size(); ++i)
            if (!wanted[i]->ReadOnly && SettingRegisters(*wanted[i]) != SettingRegisters(*held[i]))
                differing << wanted[i]->CodeName;
    }
    return differing;
}
