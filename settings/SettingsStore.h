#pragma once

#include "settings/ClassRegistry.h"
#include "settings/CommonData.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QIODevice;
class TSetting;
class TDependency;

// The registry of setting kinds, built and sorted on first use; the value
// validators and the dependencies keep theirs beside their classes.
using TSettingClass = std::unique_ptr<TSetting> (*)(const QJsonObject &Data);
using TSettingClassInfo = TClassInfoOf<TSettingClass>;
const TClassInfoList &SettingClasses();

// Null when the type is not registered.
std::unique_ptr<TSetting> CreateSetting(const QJsonObject &Data);

// One section of the settings description: settings mapped onto one
// contiguous run of holding registers starting at register number Offset.
class TSettingsBlock {
public:
    // Builds the section from its JSON object. Raises EJsonError for a
    // missing or mistyped member, and Exception "Invalid setting pattern ..."
    // or "Invalid validator pattern ..." for an element of unknown type.
    explicit TSettingsBlock(const QJsonObject &Pattern);
    ~TSettingsBlock();
    TSettingsBlock(const TSettingsBlock &) = delete;
    TSettingsBlock &operator=(const TSettingsBlock &) = delete;

    // The whole section: register number of its first register and count.
    void RegistersToRead(qint32 &Address, qint32 &Count) const;
    // Takes every setting's Value and OrigValue from Registers, index 0 being
    // register Address of RegistersToRead.
    void FromRegisters(const TRegisters &Registers);
    // The range from the first to the last changed setting; Count 0 when
    // nothing changed. Raises when a read-only setting lies inside it.
    void RegistersToWrite(qint32 &Address, qint32 &Count) const;
    // Stores the values of that range from index 0; Registers holds Count.
    void ToRegisters(TRegisters &Registers) const;

    bool HasChanges() const;
    // Some setting, read-only ones included, differs from its file value:
    // what the comparison with a file shows.
    bool HasChangesFile() const;
    // Some writable setting differs from its file value.
    bool HasWritableChangesFile() const;
    void ApplyChanges();
    // Takes the file's values over for the writable settings only. The
    // read-only ones (version, units, live readings) keep the device's values:
    // they cannot be written, and a changed one inside the stretch to write
    // would make the section refuse the write. Their file values stay for the
    // comparison column.
    void ApplyFileValues();
    // Every setting, read-only ones included, takes its file value: for
    // showing a file on its own, with no device behind the section. A
    // section treated so is not for writing.
    void ApplyAllFileValues();
    bool HasDefaultValues() const;
    // Applies every dependency naming Setting; true when one had to act.
    bool CheckDependencies(TSetting *Setting);
    // Case-insensitive; null when absent.
    TSetting *SettingByCodeName(const QString &CodeName) const;

    void ToFile(QIODevice &S, quint32 &CRC);
    void FromFile(QIODevice &S, quint32 &CRC);

    QString Name;
    QString Title;
    qint32 Offset = 0;
    std::vector<std::unique_ptr<TSetting>> Settings;
    std::vector<std::unique_ptr<TDependency>> Dependencies;
    // Sorted case-insensitively by code name; does not own the settings.
    std::vector<std::pair<QString, TSetting *>> CodeNameIndex;

private:
    qsizetype FirstChangedIndex() const;
    qsizetype LastChangedIndex() const;
    qint32 RegistersBefore(qsizetype Index) const;
};

// The main window's sections, in description order.
using TDeviceConfig = std::vector<std::unique_ptr<TSettingsBlock>>;

// A setting found by its code name, with the section that holds it.
struct TNamedSetting {
    TSettingsBlock *Block = nullptr;
    TSetting *Setting = nullptr;
};

// The setting of that code name in the first section, in description order,
// that has one (case-insensitive, as a section looks names up); nulls when
// none has.
TNamedSetting SettingByCodeName(const TDeviceConfig &DeviceConfig, const QString &CodeName);
// The section of that name, spelled exactly as the description has it; null
// when there is none.
TSettingsBlock *SectionByName(const TDeviceConfig &DeviceConfig, const QString &Name);

// Appends one section per element of the settings description (the resource
// ":/SETTINGSPARAMS", or the given bytes). On a failure the error propagates
// and the sections built before it stay in DeviceConfig.
void LoadSettingsPatterns(TDeviceConfig &DeviceConfig);
void LoadSettingsPatterns(TDeviceConfig &DeviceConfig, const QByteArray &Json);
