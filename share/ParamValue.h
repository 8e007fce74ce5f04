#pragma once

#include "share/Exceptions.h"
#include "share/ParamStream.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

// The type of a stored value; the ordinal is the type byte of the binary form.
enum TValueType : quint8 {
    vtBoolean,
    vtInteger,
    vtFloat,
    vtAnsiString,
    vtBinary,
    vtInt64,
    vtString,
};
constexpr int ValueTypeCount = vtString + 1;

// "Boolean", "Integer", ... as the text form and the display listing write them;
// a type this program does not know by its code ("7").
QString ValueTypeName(TValueType ValueType);

// One typed value of the parameter store. Every getter accepts every stored
// type; each setter accepts only some stored types and refuses the others
// with EAssertionFailed "Invalid value type for <setter>".
//
// Boolean and Integer values keep a 32-bit datum; the other types own a data
// block: Float and Int64 8 bytes little-endian, AnsiString bytes in the local
// 8-bit code page, Binary raw bytes, String UTF-16LE code units.
//
// A value record of a type code above vtString (a newer program's) is kept as
// it was read, its code and 4-byte datum, and written back unchanged. Such a
// value reads as its datum in text (AsString), as nothing otherwise, and
// every setter refuses it.
class TParamValue {
public:
    explicit TParamValue(TValueType ValueType);
    virtual ~TParamValue();
    TParamValue(const TParamValue &) = delete;
    TParamValue &operator=(const TParamValue &) = delete;

    static std::unique_ptr<TParamValue> CreateCopy(const TParamValue &Source);
    // Reads one value record of the binary form.
    static std::unique_ptr<TParamValue> CreateFromStream(QIODevice &S);
    // Builds a value from the part of a text-form line after the name's ":",
    // that is "<type name><any one character><escaped text>", or
    // "<type code>:<datum>" for a type this program does not know.
    static std::unique_ptr<TParamValue> LoadFromText(const QString &Text);
    // Writes the value record of the binary form.
    void StoreToStream(QIODevice &S) const;

    TValueType ParamValueType() const { return FValueType; }
    qint32 ParamValueSize() const;

    bool AsBoolean() const;
    qint32 AsInteger() const;
    qint64 AsInt64() const;
    double AsFloat() const;
    QString AsString() const;

    void SetAsBoolean(bool Value);
    void SetAsInteger(qint32 Value);
    void SetAsInt64(qint64 Value);
    void SetAsFloat(double Value);
    void SetAsString(const QString &Value);

    // Raw access to the block (Boolean and Integer values have none).
    int GetBinary(void *Buffer, int BufSize) const;
    std::unique_ptr<TParamValueBinaryStream> GetBinaryStream() const;
    QByteArray GetBinaryAsAnsiString() const;
    QString GetBinaryAsString() const;
    void PutBinaryToStream(QIODevice *S) const;
    QByteArray GetAsAnsiString() const;

    // Binary values only.
    void SetBinary(const void *Buffer, int BufSize);
    // Replaces the block with the whole contents of S, read from position 0.
    void ReadBinaryFromStream(QIODevice *S);
    // The same, and S is freed afterwards whatever happens.
    void ReadBinaryFromStream(std::unique_ptr<QIODevice> S);
    void SetBinaryFromString(const QString &Hex);

    // The text split into lines at CR LF, CR or LF.
    void GetStrings(QStringList *Strings) const;
    // String values get the lines joined by LineBreak, Binary values the
    // lines joined with nothing, read as hexadecimal.
    void SetStrings(const QStringList *Strings, const QString &LineBreak = QStringLiteral("\r\n"));

private:
    // A value of a type this program does not know, as it was read.
    TParamValue(quint8 UnknownType, qint32 Datum);
    bool IsKnownType() const;
    bool HasBlock() const;
    void StoreStringValue(const QString &Text);

    TValueType FValueType;
    qint32 FDatum = 0;
    QByteArray FBlock;
};
