#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

class TSetting;

// Where one setting of the settings description lives in the simulated
// controller's holding registers, with its factory value already encoded.
struct SimSettingPlace {
    QString block; // section code name
    QString name;  // setting code name
    QString type;  // kind as the description names it ("word", "float", ...)
    int reg = 0;   // register number of its first register (counted from 1)
    int count = 1; // 1 for 16-bit kinds, 2 for "int" and "float"
    bool readOnly = false;
    QStringList values;       // value list of the 16-bit kinds; empty when there is none
    QVector<quint16> factory; // `count` registers, low half first
    QJsonObject pattern;      // the setting's object in the description
};

// One contiguous run of registers: a section of the settings description.
struct SimRegisterRange {
    QString block;
    int first = 0; // register number
    QVector<quint16> factory;
    QVector<bool> readOnly;
    int end() const { return first + int(factory.size()); } // one past the last
};

// The register map of one controller model. Built once from the settings
// description and shared by every simulated device.
class SimRegisterMap {
public:
    SimRegisterMap() = default;
    explicit SimRegisterMap(const QList<SimSettingPlace> &places);

    // The map of the description compiled into the program (":/SETTINGSPARAMS")
    // or of the given JSON bytes; raises the settings model's errors.
    static SimRegisterMap fromEmbeddedDescription();
    static SimRegisterMap fromDescription(const QByteArray &json);

    const QVector<SimRegisterRange> &ranges() const { return FRanges; }
    const QList<SimSettingPlace> &places() const { return FPlaces; }
    const SimSettingPlace *place(const QString &name) const;
    // The setting whose registers include register number `reg`, if any.
    const SimSettingPlace *placeAt(int reg) const;
    // Index of the range holding all of [reg, reg + count), or -1.
    int rangeOf(int reg, int count) const;

private:
    QList<SimSettingPlace> FPlaces;
    QVector<SimRegisterRange> FRanges;
};

// A setting's value in and out of its registers, by the setting kinds of the
// settings model (floats as singles, integers truncated, words as they are).
QVector<quint16> simEncode(const SimSettingPlace &place, double value);
double simDecode(const SimSettingPlace &place, const QVector<quint16> &registers);

// The same for one setting again and again: the settings model's object is
// made once. Not thread-safe; one per user.
class SimCodec {
public:
    explicit SimCodec(const SimSettingPlace &place);
    ~SimCodec();
    SimCodec(const SimCodec &) = delete;
    SimCodec &operator=(const SimCodec &) = delete;

    QVector<quint16> encode(double value);
    double decode(const QVector<quint16> &registers);

private:
    std::unique_ptr<TSetting> FSetting;
};
