/*
 * Turns the JSON settings description into a register layout and converts values to and from it.
 * buildMap walks the loaded sections, lays their settings out one after another and encodes the
 * defaults; the constructor then folds these places into contiguous ranges. The lookups are linear
 * scans in description order. SimCodec makes a settings-model object from the JSON pattern kept in
 * a place, so simulated registers use the same encoding as the settings model.
 */
#include "SimRegisterMap.h"

#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

SimRegisterMap::SimRegisterMap(const QList<SimSettingPlace> &places)
    : FPlaces(places) {
    // Settings of one section follow each other without gaps, so a section is
    // one range; a new range starts wherever the next register is not adjacent.
    for (const SimSettingPlace &p : FPlaces) {
        // Only the last range is compared, so the places must come in register order: after
        // registers 10 to 11, a place at 12 in the same block extends the range, one at 13 opens a
        // new one.
        if (FRanges.isEmpty() || FRanges.last().end() != p.reg || FRanges.last().block != p.block) {
            SimRegisterRange r;
            r.block = p.block;
            r.first = p.reg;
            FRanges.append(r);
        }
        // Taken after the append above, which may move the elements.
        SimRegisterRange &r = FRanges.last();
        for (int i = 0; i < p.count; ++i) {
            // Padding a short factory value with zeros keeps the range's length, and so end(), in
            // step with the register count.
            r.factory.append(i < p.factory.size() ? p.factory[i] : 0);
            r.readOnly.append(p.readOnly);
        }
    }
}

// The first match wins. The pointer leads into FPlaces, so it must not outlive this map.
const SimSettingPlace *SimRegisterMap::place(const QString &name) const {
    for (const SimSettingPlace &p : FPlaces) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

const SimSettingPlace *SimRegisterMap::placeAt(int reg) const {
    for (const SimSettingPlace &p : FPlaces) {
        if (reg >= p.reg && reg < p.reg + p.count)
            return &p;
    }
    return nullptr;
}

// A span has to fit in one range: with registers 10 to 14, end() is 15, so 13 x2 fits and 13 x3
// gives -1, even if another range starts at 15.
int SimRegisterMap::rangeOf(int reg, int count) const {
    for (int i = 0; i < FRanges.size(); ++i) {
        const SimRegisterRange &r = FRanges[i];
        if (reg >= r.first && reg + count <= r.end())
            return i;
    }
    return -1;
}

namespace {

// Sections and settings are paired with their JSON by index, so both arguments must come from the
// same description.
SimRegisterMap buildMap(const TDeviceConfig &config, const QJsonArray &sections) {
    QList<SimSettingPlace> places;
    for (size_t b = 0; b < config.size(); ++b) {
        const TSettingsBlock &block = *config[b];
        const QJsonArray patterns =
            sections.at(qsizetype(b)).toObject().value(QLatin1String("settings")).toArray();
        qint32 reg = block.Offset;
        for (size_t i = 0; i < block.Settings.size(); ++i) {
            TSetting &setting = *block.Settings[i];
            SimSettingPlace p;
            p.block = block.Name;
            p.name = setting.CodeName;
            p.pattern = patterns.at(qsizetype(i)).toObject();
            p.type = p.pattern.value(QLatin1String("type")).toString();
            p.reg = reg;
            p.count = setting.RegistersCount();
            p.readOnly = setting.ReadOnly;
            p.values = setting.ValuesList.value_or(QStringList());
            // The factory value is the description's default as the setting
            // itself parses it: a value-list index, or "0,15" with its comma.
            setting.ParseValue(setting.DefaultValue);
            TRegisters registers(p.count);
            qint32 offset = 0;
            setting.ToRegisters(registers, offset);
            p.factory = registers;
            places.append(p);
            // From offset 100, a word and then a float take 100 and 101 to 102, and the next
            // setting starts at 103.
            reg += p.count;
        }
    }
    return SimRegisterMap(places);
}

} // namespace

SimRegisterMap SimRegisterMap::fromEmbeddedDescription() {
    QFile resource(QStringLiteral(":/SETTINGSPARAMS"));
    resource.open(QIODevice::ReadOnly);
    return fromDescription(resource.readAll());
}

SimRegisterMap SimRegisterMap::fromDescription(const QByteArray &json) {
    TDeviceConfig config;
    LoadSettingsPatterns(config, json);
    return buildMap(config, QJsonDocument::fromJson(json).array());
}

QVector<quint16> simEncode(const SimSettingPlace &place, double value) {
    return SimCodec(place).encode(value);
}

double simDecode(const SimSettingPlace &place, const QVector<quint16> &registers) {
    return SimCodec(place).decode(registers);
}

SimCodec::SimCodec(const SimSettingPlace &place)
    : FSetting(CreateSetting(place.pattern)) {}

// Defined here because unique_ptr needs the complete TSetting to delete it, and the header only
// declares the class.
SimCodec::~SimCodec() = default;

// The value passes through FSetting, which keeps it between calls. For an integer setting 3.9 is
// stored as 3. Without a setting object the result is empty.
QVector<quint16> SimCodec::encode(double value) {
    if (!FSetting)
        return {};
    if (auto *f = dynamic_cast<TFloatSetting *>(FSetting.get()))
        f->Value = float(value);
    else if (auto *i = dynamic_cast<TIntegerSetting *>(FSetting.get()))
        i->Value = qint32(value);
    else if (auto *w = dynamic_cast<TWordSetting *>(FSetting.get()))
        w->Value = quint16(value);
    TRegisters registers(FSetting->RegistersCount());
    qint32 offset = 0;
    FSetting->ToRegisters(registers, offset);
    return registers;
}

double SimCodec::decode(const QVector<quint16> &registers) {
    // Too few registers give 0 instead of a read past the end; a caller can't tell this from a
    // stored 0.
    if (!FSetting || registers.size() < FSetting->RegistersCount())
        return 0;
    qint32 offset = 0;
    FSetting->FromRegisters(registers, offset);
    if (auto *f = dynamic_cast<TFloatSetting *>(FSetting.get()))
        return f->Value;
    if (auto *i = dynamic_cast<TIntegerSetting *>(FSetting.get()))
        return i->Value;
    if (auto *w = dynamic_cast<TWordSetting *>(FSetting.get()))
        return w->Value;
    return 0;
}
