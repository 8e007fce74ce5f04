/*
 * Takes settings given as text into a configuration in two passes. CheckSets tries them on scratch
 * sections and raises on the first bad one; ApplySets then repeats the same edits on a device's
 * sections and reports which neighbours moved. Both edit through ApplySet, so a value is treated
 * alike in the trial and in earnest. CheckSets has to come first, since ApplySets uses the setting
 * it looks up without testing that it was found.
 */
#include "app/session/SettingSets.h"

#include "app/common/CommandLine.h"
#include "app/connection/ModbusSection.h"
#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"
#include "share/Exceptions.h"

#include <vector>

namespace {

// Changes the setting in place. A list value is turned into its index first; any other goes in as
// typed text.
TSettingEdit ApplySet(const TNamedSetting &Named, const QString &Value) {
    if (IsListSetting(*Named.Setting))
        return EditSettingIndex(*Named.Block, *Named.Setting, ListIndexOf(*Named.Setting, Value));
    return EditSettingText(*Named.Block, *Named.Setting, Value);
}

// The sections the checks take values into, loaded once per thread: a
// manifest checks a set column per row, and loading the settings
// description is most of a check's time. Reset gives every setting back the
// registers it had as loaded, so each check starts from the same sections.
class TScratch {
public:
    // Saves one register image per block, sized by the sum of its settings' counts. The loop never
    // changes offset itself: it counts on ToRegisters to move it past what was written.
    TScratch() {
        LoadSettingsPatterns(FConfig);
        for (const auto &block : FConfig) {
            qint32 count = 0;
            for (const auto &setting : block->Settings)
                count += setting->RegistersCount();
            TRegisters registers(count);
            qint32 offset = 0;
            for (const auto &setting : block->Settings)
                setting->ToRegisters(registers, offset);
            FLoaded.push_back(registers);
        }
    }

    // FLoaded[i] belongs to FConfig[i], as both were filled in the same order. The reference
    // returned is to the scratch itself, so edits made through it last until the next Reset.
    const TDeviceConfig &Reset() {
        for (size_t i = 0; i < FConfig.size(); ++i)
            FConfig[i]->FromRegisters(FLoaded[i]);
        return FConfig;
    }

private:
    TDeviceConfig FConfig;
    std::vector<TRegisters> FLoaded;
};

} // namespace

QStringList CheckSets(const TSettingSets &Sets, qsizetype Devices, const QString &Origin) {
    // The values go into sections of their own, so that what a setting
    // refuses or corrects shows before any device.
    thread_local TScratch sections;
    // Reset once per call, not per value: later values are tried on top of earlier ones, as
    // ApplySets will take them.
    const TDeviceConfig &scratch = sections.Reset();
    QStringList corrections;
    for (const auto &[code, value] : Sets) {
        const TNamedSetting named = SettingByCodeName(scratch, code);
        if (!named.Setting)
            throw EUsageError(QStringLiteral("%1: нет настройки %2").arg(Origin, code));
        if (named.Setting->ReadOnly)
            throw EUsageError(
                QStringLiteral("%1: настройка %2 только для чтения").arg(Origin, code));
        if (!TextAdmitted(*named.Setting, value))
            throw EUsageError(QStringLiteral("%1: неверное значение %2 для настройки %3")
                                  .arg(Origin, value, code));
        // Judges the text as typed, before ApplySet could correct it: 300 is reported as an error,
        // not quietly adjusted. A good address still fails when Devices is 2 or more.
        if (IsModbusAddress(*named.Block, *named.Setting)) {
            if (const auto problem = ModbusAddressProblem(value))
                throw EUsageError(QStringLiteral("%1 %2: %3").arg(Origin, code, *problem));
            if (Devices > 1)
                throw EUsageError(QStringLiteral("%1 %2: один адрес Modbus нельзя задать "
                                                 "нескольким устройствам")
                                      .arg(Origin, code));
        }
        const TSettingEdit edit = ApplySet(named, value);
        if (edit.Status == TEditStatus::Refused)
            throw EUsageError(QStringLiteral("%1 %2: %3").arg(Origin, code, edit.Problem));
        // A corrected value is no error; it is only reported, with what the setting holds
        // afterwards.
        if (edit.Corrected)
            corrections
                << QStringLiteral("%1: %2 → %3").arg(named.Setting->CodeName, value, edit.After);
    }
    return corrections;
}

// The const covers the list of blocks, not the settings they point to, which are changed here.
QStringList ApplySets(const TDeviceConfig &DeviceConfig, const TSettingSets &Sets) {
    QStringList moved;
    for (const auto &[code, value] : Sets) {
        const TNamedSetting named = SettingByCodeName(DeviceConfig, code);
        // Taken before the edit, because the edit may move other settings of the block and their
        // old texts would be gone.
        QStringList before;
        for (const auto &setting : named.Block->Settings)
            before << setting->GetDisplayValue();
        const TSettingEdit edit = ApplySet(named, value);
        // Pairs taken before the refused one stay in the sections; nothing is rolled back.
        if (edit.Status == TEditStatus::Refused)
            throw EConvertError(edit.Problem);
        // Compares by position, so before must follow the block's order. Only display texts of the
        // same block are compared. A setting given earlier is listed too if a later pair moves it.
        for (size_t i = 0; i < named.Block->Settings.size(); ++i) {
            const TSetting &other = *named.Block->Settings[i];
            if (&other != named.Setting && other.GetDisplayValue() != before.at(qsizetype(i)))
                moved << QStringLiteral("%1: %2 → %3 (вслед за %4)")
                             .arg(other.CodeName, before.at(qsizetype(i)), other.GetDisplayValue(),
                                  named.Setting->CodeName);
        }
    }
    return moved;
}
