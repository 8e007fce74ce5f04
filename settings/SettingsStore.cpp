/*
 * Builds the sections of the settings description and maps each one onto device registers and file
 * bytes. LoadSettingsPatterns parses the JSON array, and each element becomes a TSettingsBlock
 * whose constructor makes its settings and dependencies through the class registries. From then on
 * the order of Settings decides every position: a register address is the sum of the counts before
 * it, and the file holds the values in the same order. Reading covers the whole section, writing
 * one stretch from the first to the last changed setting. RegistersToWrite sizes that stretch and
 * ToRegisters fills it, so no setting may change between the two calls.
 */
#include "settings/SettingsStore.h"

#include "settings/Dependencies.h"
#include "settings/JsonUtils.h"
#include "settings/SettingKinds.h"
#include "share/Exceptions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

const TClassInfoList &SettingClasses() {
    // The lambda runs once, on the first call; C++ makes this initialisation thread-safe, and
    // later calls return the same list.
    static const TClassInfoList list = [] {
        TClassInfoList l;
        RegisterClass<TSettingClass, TWordSetting>(l, "word");
        RegisterClass<TSettingClass, TWordBoolSetting>(l, "wordBool");
        RegisterClass<TSettingClass, TDeviceVersionSetting>(l, "deviceVersion");
        RegisterClass<TSettingClass, TIntegerSetting>(l, "int");
        RegisterClass<TSettingClass, TFloatSetting>(l, "float");
        return SortedRegistry(std::move(l));
    }();
    return list;
}

std::unique_ptr<TSetting> CreateSetting(const QJsonObject &Data) {
    return CreateRegistered<TSettingClass>(SettingClasses(), Data);
}

TSettingsBlock::TSettingsBlock(const QJsonObject &Pattern)
    : Name(JsonGetString(Pattern, QStringLiteral("name")))
    , Title(JsonGetString(Pattern, QStringLiteral("title")))
    , Offset(qint32(JsonGetInt64(Pattern, QStringLiteral("offset")))) {
    const QJsonArray settings = JsonGetArray(Pattern, QStringLiteral("settings"));
    Settings.reserve(settings.size());
    CodeNameIndex.reserve(settings.size());
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const QJsonObject data = JsonArrayObject(settings, i);
        auto setting = CreateSetting(data);
        if (!setting)
            throw Exception(QStringLiteral("Invalid setting pattern ") + JsonToText(data));
        // The raw pointer is taken before the move below. Moving the unique_ptr leaves the setting
        // itself in place, so the pointer stays good while Settings grows.
        CodeNameIndex.emplace_back(setting->CodeName, setting.get());
        Settings.push_back(std::move(setting));
    }
    // Duplicate code names are kept; a lookup finds one of them.
    std::stable_sort(CodeNameIndex.begin(), CodeNameIndex.end(), [](const auto &a, const auto &b) {
        // SettingByCodeName searches with this same comparison, and its binary search fails if the
        // two ever differ. The sort is stable, so among duplicates the one described first comes
        // first.
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });

    // Despite the member's name these are the cross-setting dependencies.
    if (const auto dependencies = JsonFindArray(Pattern, QStringLiteral("validators"))) {
        for (qsizetype i = 0; i < dependencies->size(); ++i) {
            const QJsonObject data = JsonArrayObject(*dependencies, i);
            // A dependency holds the names of its two settings, not pointers; they are resolved at
            // each check.
            auto dependency = CreateDependency(data);
            if (!dependency)
                throw Exception(QStringLiteral("Invalid validator pattern ") + JsonToText(data));
            Dependencies.push_back(std::move(dependency));
        }
    }
}

// Defined here because the header only declares TSetting and TDependency, and destroying their
// unique_ptrs needs the complete types.
TSettingsBlock::~TSettingsBlock() = default;

// Given the size of Settings as Index, this is the register count of the whole section. With
// counts 1, 2, 1 an Index of 2 gives 3, the position of the third setting.
qint32 TSettingsBlock::RegistersBefore(qsizetype Index) const {
    qint32 count = 0;
    for (qsizetype i = 0; i < Index; ++i)
        count += Settings[i]->RegistersCount();
    return count;
}

void TSettingsBlock::RegistersToRead(qint32 &Address, qint32 &Count) const {
    Address = Offset;
    Count = RegistersBefore(qsizetype(Settings.size()));
}

void TSettingsBlock::FromRegisters(const TRegisters &Registers) {
    // The exchange threads pass exactly the registers read; a shorter array
    // would make the settings read past its end.
    if (Registers.size() < RegistersBefore(qsizetype(Settings.size())))
        throw Exception(QStringLiteral("Internal error, too few registers for settings block ") +
                        Name);
    qint32 offset = 0;
    // The one offset is handed from setting to setting, so the values must be taken in description
    // order, without skipping any.
    for (const auto &setting : Settings)
        setting->FromRegisters(Registers, offset);
}

// Gives the size of Settings, one past the last index, when nothing changed.
qsizetype TSettingsBlock::FirstChangedIndex() const {
    const auto it = std::find_if(Settings.begin(), Settings.end(),
                                 [](const auto &s) { return s->HasChanged(); });
    return qsizetype(it - Settings.begin());
}

qsizetype TSettingsBlock::LastChangedIndex() const {
    // The index must be signed: the loop ends by going below zero, which an unsigned one cannot
    // do.
    for (qsizetype i = qsizetype(Settings.size()) - 1; i >= 0; --i)
        if (Settings[i]->HasChanged())
            return i;
    // Below any first index, so a loop from first to last runs no times when nothing changed.
    return -1;
}

// Unchanged settings between two changed ones are part of the stretch and are written with their
// current values. With Offset 100, counts 1, 2, 1, 2 and the second and fourth setting changed,
// Address is 101 and Count is 2 + 1 + 2 = 5.
void TSettingsBlock::RegistersToWrite(qint32 &Address, qint32 &Count) const {
    Address = Offset;
    Count = 0;
    const qsizetype first = FirstChangedIndex();
    if (first == qsizetype(Settings.size()))
        return;
    // Modular like the register numbers themselves: a description with an
    // offset near the top of the range must not overflow.
    Address = qint32(quint32(Offset) + quint32(RegistersBefore(first)));
    const qsizetype last = LastChangedIndex();
    for (qsizetype i = first; i <= last; ++i) {
        // Writing the range would overwrite a value the device keeps itself.
        if (Settings[i]->ReadOnly)
            throw Exception(QStringLiteral(
                "Internal error, invalid settings block, mix of RO and RW registers"));
        Count += Settings[i]->RegistersCount();
    }
}

void TSettingsBlock::ToRegisters(TRegisters &Registers) const {
    qint32 address = 0;
    qint32 count = 0;
    RegistersToWrite(address, count); // also refuses a read-only setting in the range
    if (Registers.size() < count)
        throw Exception(QStringLiteral("Internal error, too few registers for settings block ") +
                        Name);
    // Index 0 stands for the first changed setting, not for the start of the section, unlike the
    // array given to FromRegisters.
    qint32 offset = 0;
    const qsizetype last = LastChangedIndex();
    for (qsizetype i = FirstChangedIndex(); i <= last; ++i)
        Settings[i]->ToRegisters(Registers, offset);
}

bool TSettingsBlock::HasChanges() const {
    return std::any_of(Settings.begin(), Settings.end(),
                       [](const auto &s) { return s->HasChanged(); });
}

bool TSettingsBlock::HasChangesFile() const {
    return std::any_of(Settings.begin(), Settings.end(),
                       [](const auto &s) { return s->HasChangedFile(); });
}

void TSettingsBlock::ApplyChanges() {
    for (const auto &setting : Settings)
        setting->ApplyChange();
}

// Leaves out the read-only differences that HasChangesFile counts, and so matches what
// ApplyFileValues can take over.
bool TSettingsBlock::HasWritableChangesFile() const {
    return std::any_of(Settings.begin(), Settings.end(),
                       [](const auto &s) { return !s->ReadOnly && s->HasChangedFile(); });
}

void TSettingsBlock::ApplyFileValues() {
    for (const auto &setting : Settings)
        if (!setting->ReadOnly)
            setting->ApplyFileValue();
}

void TSettingsBlock::ApplyAllFileValues() {
    for (const auto &setting : Settings)
        setting->ApplyFileValue();
}

bool TSettingsBlock::HasDefaultValues() const {
    return std::any_of(Settings.begin(), Settings.end(),
                       [](const auto &s) { return !s->DefaultValue.isEmpty(); });
}

// A single pass in description order, in which each dependency sees the values left by those
// before it. The dependencies of a setting that was moved here are not followed further.
bool TSettingsBlock::CheckDependencies(TSetting *Setting) {
    bool result = false;
    for (const auto &d : Dependencies) {
        // The edited setting keeps its value; the other one follows.
        if (Setting->CodeName == d->SourceName) {
            // A dependency whose other setting is not in this section is passed over.
            TSetting *target = SettingByCodeName(d->TargetName);
            if (target && !d->IsValid(Setting, target)) {
                d->FixValue(Setting, target, false);
                result = true;
            }
        } else if (Setting->CodeName == d->TargetName) {
            // The edited setting is the target here, so the source has to give way; the true
            // passed to FixValue tells it so.
            TSetting *source = SettingByCodeName(d->SourceName);
            if (source && !d->IsValid(source, Setting)) {
                d->FixValue(source, Setting, true);
                result = true;
            }
        }
    }
    return result;
}

TSetting *TSettingsBlock::SettingByCodeName(const QString &CodeName) const {
    const auto it =
        std::lower_bound(CodeNameIndex.begin(), CodeNameIndex.end(), CodeName,
                         [](const auto &entry, const QString &name) {
                             return QString::compare(entry.first, name, Qt::CaseInsensitive) < 0;
                         });
    // lower_bound gives the first entry not less than the name, which may be a different name, so
    // equality is tested as well. compare returns 0 for equal names.
    if (it == CodeNameIndex.end() || QString::compare(it->first, CodeName, Qt::CaseInsensitive))
        return nullptr;
    return it->second;
}

// CRC comes in with the value reached so far and is handed on through the settings, so one
// checksum can span several sections. FromFile has to go through the settings in the same order,
// since the file carries no names.
void TSettingsBlock::ToFile(QIODevice &S, quint32 &CRC) {
    for (const auto &setting : Settings)
        setting->ToFile(S, CRC);
}

void TSettingsBlock::FromFile(QIODevice &S, quint32 &CRC) {
    for (const auto &setting : Settings)
        setting->FromFile(S, CRC);
}

TNamedSetting SettingByCodeName(const TDeviceConfig &DeviceConfig, const QString &CodeName) {
    for (const auto &block : DeviceConfig)
        if (TSetting *setting = block->SettingByCodeName(CodeName))
            return {block.get(), setting};
    return {};
}

TSettingsBlock *SectionByName(const TDeviceConfig &DeviceConfig, const QString &Name) {
    for (const auto &block : DeviceConfig)
        if (block->Name == Name)
            return block.get();
    return nullptr;
}

void LoadSettingsPatterns(TDeviceConfig &DeviceConfig) {
    QFile resource(QStringLiteral(":/SETTINGSPARAMS"));
    if (!resource.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Resource SETTINGSPARAMS not found: ") +
                        resource.errorString());
    LoadSettingsPatterns(DeviceConfig, resource.readAll());
}

void LoadSettingsPatterns(TDeviceConfig &DeviceConfig, const QByteArray &Json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Json, &error);
    if (error.error != QJsonParseError::NoError)
        throw EJsonError(QStringLiteral("JSON syntax error at offset %1: %2")
                             .arg(error.offset)
                             .arg(error.errorString()));
    // An object at the top is valid JSON too; array() would then return an empty array and no
    // section would be loaded, without an error.
    if (!document.isArray())
        throw EJsonError(QStringLiteral("The settings description is not a JSON array"));
    const QJsonArray sections = document.array();
    // The section is complete before it is appended, so a constructor that throws adds nothing
    // half-built. Sections already in DeviceConfig are kept, and a second call adds to them.
    for (qsizetype i = 0; i < sections.size(); ++i)
        DeviceConfig.push_back(std::make_unique<TSettingsBlock>(JsonArrayObject(sections, i)));
}
