#pragma once

#include "settings/CommonData.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QIODevice;
class TValueValidator;

// One named, typed value of the controller. Every kind keeps three copies of
// its value: Value (as edited), OrigValue (last exchanged with the device)
// and FileValue (last exchanged with a settings file).
class TSetting {
public:
    // Reads name, title, default, readOnly, validator and values from the
    // setting's object of the settings description; EJsonError when a
    // required member is missing or of the wrong kind.
    explicit TSetting(const QJsonObject &Data);
    virtual ~TSetting();
    TSetting(const TSetting &) = delete;
    TSetting &operator=(const TSetting &) = delete;

    // Register transfer: Offset is the index into Registers, advanced past
    // the registers used. The caller sizes the array.
    virtual void FromRegisters(const TRegisters &Registers, qint32 &Offset) = 0;
    virtual void ToRegisters(TRegisters &Registers, qint32 &Offset) const = 0;
    // File transfer; CRC is the running settings-file checksum. FromFile
    // reads into FileValue, ToFile writes Value and makes it the FileValue.
    virtual void FromFile(QIODevice &S, quint32 &CRC) = 0;
    virtual void ToFile(QIODevice &S, quint32 &CRC) = 0;

    virtual QString GetDisplayValue() const = 0;
    virtual QString GetDisplayFile() const = 0;
    // The device's value (OrigValue), whatever has been edited since.
    virtual QString GetDisplayOrig() const = 0;
    virtual QString GetDisplayDefault() const { return DefaultValue; }
    virtual bool HasChanged() const = 0;
    virtual bool HasChangedFile() const = 0;
    virtual void ParseValue(const QString &Text) = 0;
    virtual qint32 RegistersCount() const = 0;
    virtual void ApplyChange() = 0;
    // Value := FileValue whatever ReadOnly says; the section decides which
    // settings take their file values (TSettingsBlock::ApplyFileValues).
    virtual void ApplyFileValue() = 0;

    // Typed text from the grid: the validator corrects it (clamps it into
    // range, a number of any size included) before it is parsed. Without a
    // validator, a number the kind cannot hold raises EConvertError.
    void ValueFromString(const QString &Value);

    QString CodeName;
    QString Title;
    QString DefaultValue;
    bool ReadOnly = false;
    std::unique_ptr<TValueValidator> Validator;
    std::optional<QStringList> ValuesList;
};

// A value of type T (16-bit unsigned, 32-bit signed, single) from the
// registers that hold it on the device, its low half first. The kinds below
// take their values this way; the live readings' history decodes its stored
// registers with it too.
template <class T> T ValueFromRegisters(const quint16 *Registers);

// The value copies, register and file transfer and change tracking shared by
// the kinds; T is the value type (16-bit unsigned, 32-bit signed, single).
// Registers and file hold the same bytes: the value's 16-bit halves, low half
// first, each little-endian in the file.
template <class T> class TTypedSetting : public TSetting {
public:
    using TSetting::TSetting;

    void FromRegisters(const TRegisters &Registers, qint32 &Offset) override;
    void ToRegisters(TRegisters &Registers, qint32 &Offset) const override;
    void FromFile(QIODevice &S, quint32 &CRC) override;
    void ToFile(QIODevice &S, quint32 &CRC) override;
    bool HasChanged() const override { return Differs(Value, OrigValue); }
    bool HasChangedFile() const override { return Differs(Value, FileValue); }
    qint32 RegistersCount() const override { return qint32(sizeof(T) / 2); }
    void ApplyChange() override { OrigValue = Value; }
    void ApplyFileValue() override { Value = FileValue; }

    T Value{};
    T OrigValue{};
    T FileValue{};

private:
    static bool Differs(T A, T B);
};

class TWordSetting : public TTypedSetting<quint16> {
public:
    using TTypedSetting::TTypedSetting;

    QString GetDisplayValue() const override { return FormatWord(Value); }
    QString GetDisplayFile() const override { return FormatWord(FileValue); }
    QString GetDisplayOrig() const override { return FormatWord(OrigValue); }
    QString GetDisplayDefault() const override;
    // A decimal integer 0 to 65535; any other number (70000, -1) raises
    // EConvertError, a text that is no number gives 0.
    void ParseValue(const QString &Text) override;
    // The value-list text for W when there is one, else W in decimal.
    virtual QString FormatWord(quint16 W) const;
};

// A yes/no value: the list is always "Нет", "Да".
class TWordBoolSetting : public TWordSetting {
public:
    explicit TWordBoolSetting(const QJsonObject &Data);
};

class TDeviceVersionSetting : public TWordSetting {
public:
    using TWordSetting::TWordSetting;
    QString FormatWord(quint16 W) const override { return VersionToStr(W); }
};

class TIntegerSetting : public TTypedSetting<qint32> {
public:
    using TTypedSetting::TTypedSetting;

    QString GetDisplayValue() const override { return QString::number(Value); }
    QString GetDisplayFile() const override { return QString::number(FileValue); }
    QString GetDisplayOrig() const override { return QString::number(OrigValue); }
    // A 32-bit decimal integer; a larger number raises EConvertError, a text
    // that is no number gives 0.
    void ParseValue(const QString &Text) override;
};

class TFloatSetting : public TTypedSetting<float> {
public:
    using TTypedSetting::TTypedSetting;

    QString GetDisplayValue() const override;
    QString GetDisplayFile() const override;
    QString GetDisplayOrig() const override;
    // The default in the pattern of the value columns (FormatFloatValue), so
    // both columns of a setting read alike; a default that is no number is
    // shown as written.
    QString GetDisplayDefault() const override;
    // Point or comma (StrToSingleDef); a number too large for a single raises
    // EConvertError, a text that is no number gives 0.
    void ParseValue(const QString &Text) override;
};

extern template class TTypedSetting<quint16>;
extern template class TTypedSetting<qint32>;
extern template class TTypedSetting<float>;
extern template quint16 ValueFromRegisters<quint16>(const quint16 *);
extern template qint32 ValueFromRegisters<qint32>(const quint16 *);
extern template float ValueFromRegisters<float>(const quint16 *);

// Stream helpers of the per-setting file transfer: a write that does not
// complete raises EWriteError, a read error EReadError, both naming the file
// and the system's reason. ReadFileBytes returns the count read (short at the
// end of the file).
void WriteFileBytes(QIODevice &S, QByteArrayView Bytes);
qsizetype ReadFileBytes(QIODevice &S, char *Data, qsizetype Size);
