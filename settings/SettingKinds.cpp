#include "settings/SettingKinds.h"

#include "settings/FileCrc.h"
#include "settings/JsonUtils.h"
#include "settings/NumberText.h"
#include "settings/Validators.h"
#include "share/Exceptions.h"
#include "share/ParamNumberText.h"

#include <QFileDevice>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

TSetting::TSetting(const QJsonObject &Data)
    : CodeName(JsonGetString(Data, QStringLiteral("name")))
    , Title(JsonGetString(Data, QStringLiteral("title")))
    , DefaultValue(JsonFindString(Data, QStringLiteral("default"), QString()))
    , ReadOnly(JsonFindBool(Data, QStringLiteral("readOnly"), false))
    , Validator(CreateValidator(JsonFindObject(Data, QStringLiteral("validator")))) {
    if (const auto values = JsonFindArray(Data, QStringLiteral("values"))) {
        ValuesList.emplace();
        ValuesList->reserve(values->size());
        for (qsizetype i = 0; i < values->size(); ++i)
            ValuesList->append(JsonArrayString(*values, i));
    }
}

TSetting::~TSetting() = default;

void TSetting::ValueFromString(const QString &Value) {
    ParseValue(Validator ? Validator->FixValue(Value) : Value);
}

namespace {

QString StreamName(const QIODevice &S) {
    if (const auto *file = qobject_cast<const QFileDevice *>(&S))
        return file->fileName();
    return QStringLiteral("(stream)");
}

// The unsigned integer with the value's bit pattern.
template <class T> using TBits = std::conditional_t<sizeof(T) == 2, quint16, quint32>;

} // namespace

template <class T> T ValueFromRegisters(const quint16 *Registers) {
    TBits<T> bits = 0;
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
        bits |= TBits<T>(TBits<T>(Registers[i]) << (16 * i));
    return std::bit_cast<T>(bits);
}

template <class T>
void TTypedSetting<T>::FromRegisters(const TRegisters &Registers, qint32 &Offset) {
    Value = ValueFromRegisters<T>(Registers.constData() + Offset);
    OrigValue = Value;
    Offset += RegistersCount();
}

template <class T> void TTypedSetting<T>::ToRegisters(TRegisters &Registers, qint32 &Offset) const {
    const auto bits = std::bit_cast<TBits<T>>(Value);
    for (qint32 i = 0; i < RegistersCount(); ++i)
        Registers[Offset + i] = quint16(bits >> (16 * i));
    Offset += RegistersCount();
}

template <class T> void TTypedSetting<T>::FromFile(QIODevice &S, quint32 &CRC) {
    // A short read leaves the bytes it did not reach as they were, and the
    // checksum runs over FileValue as it then stands; the caller's checksum
    // test rejects such a file.
    char bytes[sizeof(T)];
    qToLittleEndian(std::bit_cast<TBits<T>>(FileValue), bytes);
    ReadFileBytes(S, bytes, sizeof(T));
    FileValue = std::bit_cast<T>(qFromLittleEndian<TBits<T>>(bytes));
    CRC = FileCrcUpdate(CRC, QByteArrayView(bytes, sizeof(T)));
}

template <class T> void TTypedSetting<T>::ToFile(QIODevice &S, quint32 &CRC) {
    char bytes[sizeof(T)];
    qToLittleEndian(std::bit_cast<TBits<T>>(Value), bytes);
    WriteFileBytes(S, QByteArrayView(bytes, sizeof(T)));
    FileValue = Value;
    CRC = FileCrcUpdate(CRC, QByteArrayView(bytes, sizeof(T)));
}

template <class T> bool TTypedSetting<T>::Differs(T A, T B) {
    if constexpr (std::is_floating_point_v<T>) {
        // An erased EEPROM reads as NaN, which the threshold below never
        // counts as different: a NaN differs from every number, so a number
        // typed over it is written, and equals any other NaN.
        if (std::isnan(A) || std::isnan(B))
            return std::isnan(A) != std::isnan(B);
        // Edits that only move a float below the sixth decimal (what the
        // grid shows) do not count; exactly 0.000001 does.
        return std::fabs(double(A) - double(B)) >= 0.000001;
    } else {
        return A != B;
    }
}

void WriteFileBytes(QIODevice &S, QByteArrayView Bytes) {
    // A short write is retried so that the failing call reports the system's
    // reason (a full disk, the file size limit).
    qsizetype done = 0;
    while (done < Bytes.size()) {
        const qint64 n = S.write(Bytes.data() + done, Bytes.size() - done);
        if (n <= 0)
            throw EWriteError(QStringLiteral("Ошибка записи в файл \"%1\". %2")
                                  .arg(StreamName(S), S.errorString()));
        done += qsizetype(n);
    }
}

qsizetype ReadFileBytes(QIODevice &S, char *Data, qsizetype Size) {
    qsizetype done = 0;
    while (done < Size) {
        const qint64 n = S.read(Data + done, Size - done);
        if (n < 0)
            throw EReadError(QStringLiteral("Ошибка чтения файла \"%1\". %2")
                                 .arg(StreamName(S), S.errorString()));
        if (n == 0)
            break;
        done += qsizetype(n);
    }
    return done;
}

template class TTypedSetting<quint16>;
template class TTypedSetting<qint32>;
template class TTypedSetting<float>;
template quint16 ValueFromRegisters<quint16>(const quint16 *);
template qint32 ValueFromRegisters<qint32>(const quint16 *);
template float ValueFromRegisters<float>(const quint16 *);

QString TWordSetting::GetDisplayDefault() const {
    if (DefaultValue.isEmpty() || !ValuesList)
        return DefaultValue;
    qint32 index = 0;
    if (!ParseInt32(DefaultValue, index))
        index = 0;
    if (index >= 0 && index < ValuesList->size())
        return ValuesList->at(index);
    return DefaultValue;
}

namespace {

// A number the kind cannot hold, where no validator has corrected it first,
// is refused rather than wrapped or zeroed.
[[noreturn]] void RefuseOutOfRange(const QString &Text, const QString &Range) {
    throw EConvertError(
        QStringLiteral("Значение %1 вне допустимого диапазона %2").arg(Text, Range));
}

} // namespace

void TWordSetting::ParseValue(const QString &Text) {
    qint64 parsed = 0;
    if (!ParseIntegerSaturated(Text, parsed))
        parsed = 0;
    if (parsed < 0 || parsed > 0xFFFF)
        RefuseOutOfRange(Text, QStringLiteral("0..65535"));
    Value = quint16(parsed);
}

QString TWordSetting::FormatWord(quint16 W) const {
    if (ValuesList && W < ValuesList->size())
        return ValuesList->at(W);
    return QString::number(W);
}

TWordBoolSetting::TWordBoolSetting(const QJsonObject &Data)
    : TWordSetting(Data) {
    ValuesList = QStringList{QStringLiteral("Нет"), QStringLiteral("Да")};
}

void TIntegerSetting::ParseValue(const QString &Text) {
    qint64 parsed = 0;
    if (!ParseIntegerSaturated(Text, parsed))
        parsed = 0;
    if (parsed < std::numeric_limits<qint32>::min() || parsed > std::numeric_limits<qint32>::max())
        RefuseOutOfRange(Text, QStringLiteral("-2147483648..2147483647"));
    Value = qint32(parsed);
}

QString TFloatSetting::GetDisplayValue() const {
    return FormatFloatValue(double(Value));
}

QString TFloatSetting::GetDisplayFile() const {
    return FormatFloatValue(double(FileValue));
}

QString TFloatSetting::GetDisplayOrig() const {
    return FormatFloatValue(double(OrigValue));
}

QString TFloatSetting::GetDisplayDefault() const {
    // Taken as the single the setting would hold, as a reset to it would.
    const float value = StrToSingleDef(DefaultValue, std::numeric_limits<float>::quiet_NaN());
    return std::isnan(value) ? DefaultValue : FormatFloatValue(double(value));
}

void TFloatSetting::ParseValue(const QString &Text) {
    if (SingleOverflows(Text))
        RefuseOutOfRange(Text, QStringLiteral("±3.4e38"));
    Value = StrToSingleDef(Text, 0);
}
