/*
 * Holds one typed value and converts it between its stored form and numbers, text, raw bytes, the
 * binary record and the text form. The type decides which member counts: a 32-bit datum or a byte
 * block, and HasBlock is the test the block accessors rely on. Getters convert whatever is stored
 * and fall back to 0, false or empty text, whereas setters convert the input to the stored type or
 * refuse it. Text setters all end in StoreStringValue, which can change the type. CreateFromStream
 * mirrors StoreToStream, and LoadFromText goes through SetAsString.
 */
#include "share/ParamValue.h"

#include "share/ParamAssert.h"
#include "share/ParamEscaping.h"
#include "share/ParamNumberText.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Indexed by the TValueType ordinal, so the order must match the enum. No name is the beginning of
// another, which lets LoadFromText take the first one that matches.
const char *const TypeNames[ValueTypeCount] = {"Boolean", "Integer", "Float", "AnsiString",
                                               "Binary",  "Int64",   "String"};

// The block starts uninitialized because qToLittleEndian fills all 8 bytes; the value 1 becomes 01
// followed by seven zero bytes.
QByteArray Int64Block(qint64 Value) {
    QByteArray block(8, Qt::Uninitialized);
    qToLittleEndian(Value, block.data());
    return block;
}

// Stores the bit pattern rather than a converted number, so negative zero and NaN survive a round
// trip.
QByteArray FloatBlock(double Value) {
    return Int64Block(std::bit_cast<qint64>(Value));
}

// The size test keeps the 8-byte read inside the block; a block of another size counts as 0.
qint64 BlockInt64(const QByteArray &Block) {
    return Block.size() == 8 ? qFromLittleEndian<qint64>(Block.constData()) : 0;
}

// A block of the wrong size yields bit pattern 0 and therefore 0.0.
double BlockFloat(const QByteArray &Block) {
    return std::bit_cast<double>(BlockInt64(Block));
}

// The number a text holds; 0 when it holds none, since a getter never raises.
template <typename T> T TextNumber(const QString &Text, bool (*Parse)(const QString &, T &)) {
    T value = 0;
    Parse(Text, value);
    return value;
}

[[noreturn]] void ThrowIntegerError(const QString &Text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
}

// Rounds halves to the even neighbour; NaN, infinities and results outside
// the 64-bit range have no integer and give false.
bool RoundFloat(double Value, qint64 &Result) {
    // Must come before the cast below, which is undefined for NaN and infinities.
    if (!std::isfinite(Value))
        return false;
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(Value);
    // The limits are -2^63 and 2^63, both exact as doubles. The largest qint64, 2^63 - 1, is not,
    // so the upper limit is tested with >=.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        return false;
    Result = static_cast<qint64>(r);
    return true;
}

// Values that do not fit give 0 and are not clamped: 3000000000 gives 0. The range is symmetric,
// so -2147483648 gives 0 as well.
qint32 RangeChecked(qint64 Value) {
    constexpr qint64 Max = std::numeric_limits<qint32>::max();
    return Value > Max || Value < -Max ? 0 : static_cast<qint32>(Value);
}

// Length counts code units, so Data must hold 2 * Length bytes. Surrogates pass through as they
// are.
QString Utf16LeToString(const char *Data, qsizetype Length) {
    QString text(Length, Qt::Uninitialized);
    for (qsizetype i = 0; i < Length; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(Data + 2 * i));
    return text;
}

// Writes no terminator and no byte order mark: "AB" becomes 41 00 42 00.
QByteArray StringToUtf16Le(const QString &Text) {
    QByteArray block(2 * Text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i)
        qToLittleEndian<quint16>(Text.at(i).unicode(), block.data() + 2 * i);
    return block;
}

// Takes ASCII digits only and returns -1 for anything else, which SetBinaryFromString uses to
// detect bad text.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString ValueTypeName(TValueType ValueType) {
    return ValueType < ValueTypeCount ? QString::fromLatin1(TypeNames[ValueType])
                                      : QString::number(ValueType);
}

TParamValue::TParamValue(TValueType ValueType)
    : FValueType(ValueType) {
    PARAM_ASSERT(ValueType < ValueTypeCount, QStringLiteral("Invalid value type"));
    // Eight zero bytes read as 0 in both types. With an empty block StoreToStream would write size
    // 0, which CreateFromStream refuses for these two.
    if (ValueType == vtFloat || ValueType == vtInt64)
        FBlock = QByteArray(8, '\0');
}

TParamValue::~TParamValue() = default;

// Leaves out the range check of the public constructor, so it can hold any type code.
TParamValue::TParamValue(quint8 UnknownType, qint32 Datum)
    : FValueType(static_cast<TValueType>(UnknownType))
    , FDatum(Datum) {}

// Uses the private constructor because the source may have an unknown type. QByteArray shares its
// data until one side changes, so the copy is cheap yet independent.
std::unique_ptr<TParamValue> TParamValue::CreateCopy(const TParamValue &Source) {
    std::unique_ptr<TParamValue> value(new TParamValue(Source.FValueType, Source.FDatum));
    value->FBlock = Source.FBlock;
    return value;
}

bool TParamValue::IsKnownType() const {
    return FValueType < ValueTypeCount;
}

// False for unknown types too, so they are stored and sized by their datum alone.
bool TParamValue::HasBlock() const {
    return IsKnownType() && FValueType != vtBoolean && FValueType != vtInteger;
}

// Counts bytes, not characters: a String holding "AB" has size 4.
qint32 TParamValue::ParamValueSize() const {
    return HasBlock() ? static_cast<qint32>(FBlock.size()) : 0;
}

// For text and Binary only emptiness counts, so the texts "0" and "False" both read as true.
// Unknown types read as false.
bool TParamValue::AsBoolean() const {
    switch (FValueType) {
    case vtBoolean:
    case vtInteger:
        return FDatum != 0;
    case vtFloat:
        return AsFloat() != 0.0; // NaN compares unequal, so it reads as true
    case vtInt64:
        return AsInt64() != 0;
    case vtAnsiString:
    case vtBinary:
    case vtString:
        return !FBlock.isEmpty();
    }
    return false;
}

// A Boolean gives 0 even when it is true. Text is parsed afresh on each call.
qint32 TParamValue::AsInteger() const {
    switch (FValueType) {
    case vtBoolean:
        return 0;
    case vtInteger:
        return FDatum;
    case vtFloat: {
        qint64 rounded = 0;
        // Two separate range checks apply: 3e9 passes RoundFloat but fails RangeChecked and gives
        // 0, while AsInt64 returns 3000000000 for the same value.
        return RoundFloat(BlockFloat(FBlock), rounded) ? RangeChecked(rounded) : 0;
    }
    case vtInt64:
        return RangeChecked(BlockInt64(FBlock));
    case vtAnsiString:
    case vtString:
        return TextNumber(AsString(), ParseInt32);
    case vtBinary:
        return 0;
    }
    return 0;
}

qint64 TParamValue::AsInt64() const {
    switch (FValueType) {
    case vtBoolean:
    case vtBinary:
        return 0;
    case vtInteger:
        return FDatum;
    case vtFloat: {
        qint64 rounded = 0;
        return RoundFloat(BlockFloat(FBlock), rounded) ? rounded : 0;
    }
    case vtInt64:
        return BlockInt64(FBlock);
    case vtAnsiString:
    case vtString:
        return TextNumber(AsString(), ParseInt64);
    }
    return 0;
}

double TParamValue::AsFloat() const {
    switch (FValueType) {
    case vtBoolean:
    case vtBinary:
        return 0;
    case vtInteger:
        return FDatum;
    case vtFloat:
        return BlockFloat(FBlock);
    case vtInt64:
        // Above 2^53 not every integer has a double, so 9007199254740993 comes out as
        // 9007199254740992.
        return static_cast<double>(BlockInt64(FBlock));
    case vtAnsiString:
    case vtString:
        return TextNumber(AsString(), ParseFloat);
    }
    return 0;
}

QString TParamValue::AsString() const {
    switch (FValueType) {
    case vtBoolean:
        // Tests for non-zero instead of -1, because a datum read from a stream can be any number.
        return FDatum != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case vtInteger:
        return QString::number(FDatum);
    case vtFloat:
        return FormatFloat(BlockFloat(FBlock));
    case vtAnsiString:
        return QString::fromLocal8Bit(FBlock);
    case vtBinary:
        // Two digits per byte, the form SetBinaryFromString reads back: bytes 0A FF give "0AFF".
        return QString::fromLatin1(FBlock.toHex().toUpper());
    case vtInt64:
        return QString::number(BlockInt64(FBlock));
    case vtString:
        // An odd last byte (only a damaged file makes one) is not a code unit.
        return Utf16LeToString(FBlock.constData(), FBlock.size() / 2);
    }
    // A type we do not know: its datum, all we have of it.
    return QString::number(FDatum);
}

// Turns an AnsiString value into a String value, since the new block is UTF-16LE. After any text
// setter GetAsAnsiString therefore refuses such a value. The length limit keeps the size in bytes,
// twice the text length, within the qint32 size field; it is tested first so a refusal changes
// nothing.
void TParamValue::StoreStringValue(const QString &Text) {
    PARAM_ASSERT(Text.size() <= std::numeric_limits<qint32>::max() / 2,
                 QStringLiteral("Text too long for a parameter value"));
    FBlock = StringToUtf16Le(Text);
    FValueType = vtString;
}

void TParamValue::SetAsBoolean(bool Value) {
    PARAM_ASSERT(FValueType == vtBoolean, QStringLiteral("Invalid value type for SetAsBoolean"));
    // True is kept as -1, and this is also the number StoreToStream writes.
    FDatum = Value ? -1 : 0;
}

// The number is converted to the type already stored; an Integer is not turned into something
// else, and Boolean is refused.
void TParamValue::SetAsInteger(qint32 Value) {
    switch (FValueType) {
    case vtInteger:
        FDatum = Value;
        break;
    case vtFloat:
        FBlock = FloatBlock(Value);
        break;
    case vtAnsiString:
    case vtString:
        StoreStringValue(QString::number(Value));
        break;
    // Four bytes here but eight in SetAsInt64, so the size of a Binary value depends on the setter
    // used.
    case vtBinary: {
        QByteArray block(4, Qt::Uninitialized);
        qToLittleEndian(Value, block.data());
        FBlock = block;
        break;
    }
    case vtInt64:
        FBlock = Int64Block(Value);
        break;
    default:
        PARAM_ASSERT(false, QStringLiteral("Invalid value type for SetAsInteger"));
    }
}

// Integer values are refused even when the number would fit in 32 bits.
void TParamValue::SetAsInt64(qint64 Value) {
    switch (FValueType) {
    case vtFloat:
        // Numbers beyond 2^53 may lose their lowest digits here.
        FBlock = FloatBlock(static_cast<double>(Value));
        break;
    case vtAnsiString:
    case vtString:
        StoreStringValue(QString::number(Value));
        break;
    case vtBinary:
    case vtInt64:
        FBlock = Int64Block(Value);
        break;
    default:
        PARAM_ASSERT(false, QStringLiteral("Invalid value type for SetAsInt64"));
    }
}

// Integer and Int64 values are refused, not rounded. Binary gets the same 8 bytes a Float would
// hold.
void TParamValue::SetAsFloat(double Value) {
    switch (FValueType) {
    case vtFloat:
    case vtBinary:
        FBlock = FloatBlock(Value);
        break;
    case vtAnsiString:
    case vtString:
        StoreStringValue(FormatFloat(Value));
        break;
    default:
        PARAM_ASSERT(false, QStringLiteral("Invalid value type for SetAsFloat"));
    }
}

// Each numeric case parses into a local first, so text that is refused leaves the old value in
// place.
void TParamValue::SetAsString(const QString &Value) {
    switch (FValueType) {
    case vtBoolean:
        // Only the start is compared, so "TRUE" and "true x" both give true, while "1" is refused.
        if (Value.startsWith(QLatin1String("True"), Qt::CaseInsensitive))
            FDatum = -1;
        else if (Value.startsWith(QLatin1String("False"), Qt::CaseInsensitive))
            FDatum = 0;
        else
            throw Exception(QStringLiteral("Invalid boolean value ") + Value);
        break;
    case vtInteger: {
        qint32 number = 0;
        if (!ParseInt32(Value, number))
            ThrowIntegerError(Value);
        FDatum = number;
        break;
    }
    case vtFloat: {
        double number = 0;
        if (!ParseFloat(Value, number))
            throw EConvertError(
                QStringLiteral("'%1' is not a valid floating point value").arg(Value));
        FBlock = FloatBlock(number);
        break;
    }
    case vtInt64: {
        qint64 number = 0;
        if (!ParseInt64(Value, number))
            ThrowIntegerError(Value);
        FBlock = Int64Block(number);
        break;
    }
    case vtBinary:
        SetBinaryFromString(Value);
        break;
    case vtAnsiString:
    case vtString:
        StoreStringValue(Value);
        break;
    default:
        PARAM_ASSERT(false, QStringLiteral("Invalid value type for SetAsString"));
    }
}

// Returns the full size, not the number of bytes copied: with a 10-byte block and BufSize 4 it
// copies 4 and returns 10. A caller can pass BufSize 0 with a null Buffer to learn the size first.
int TParamValue::GetBinary(void *Buffer, int BufSize) const {
    const qint32 size = ParamValueSize();
    const int count = std::min(size, BufSize);
    if (count > 0) {
        PARAM_ASSERT(Buffer, QStringLiteral("TParamValue.GetBinary: buffer not assigned"));
        std::memcpy(Buffer, FBlock.constData(), count);
    }
    return size;
}

// Values without a block give a stream of size 0. The stream reads straight from FBlock, so any
// setter called meanwhile can leave it pointing at freed memory.
std::unique_ptr<TParamValueBinaryStream> TParamValue::GetBinaryStream() const {
    return std::make_unique<TParamValueBinaryStream>(FBlock.constData(), ParamValueSize());
}

// Hands out the bytes unconverted for every block type; a String gives its UTF-16LE bytes.
QByteArray TParamValue::GetBinaryAsAnsiString() const {
    return HasBlock() ? FBlock : QByteArray();
}

QString TParamValue::GetBinaryAsString() const {
    if (!HasBlock())
        return QString();
    // Stricter than AsString, which drops an odd last byte.
    if (FBlock.size() % 2 != 0)
        throw Exception(
            QStringLiteral("Cannot convert binary value to string it has invalid length"));
    return Utf16LeToString(FBlock.constData(), FBlock.size() / 2);
}

// Writes the bare contents without type or size; StoreToStream is the one that writes a readable
// record.
void TParamValue::PutBinaryToStream(QIODevice *S) const {
    PARAM_ASSERT(S, QStringLiteral("TParamValue.PutBinaryToStream: stream not assigned"));
    if (HasBlock())
        WriteBuffer(*S, FBlock.constData(), FBlock.size());
}

QByteArray TParamValue::GetAsAnsiString() const {
    PARAM_ASSERT(FValueType == vtAnsiString,
                 QStringLiteral("GetAsAnsiString can be used only for vtAnsiString value type"));
    return FBlock;
}

// The bytes are copied, so the caller may free Buffer afterwards. A BufSize of 0 or less empties
// the value, and only then may Buffer be null.
void TParamValue::SetBinary(const void *Buffer, int BufSize) {
    PARAM_ASSERT(FValueType == vtBinary, QStringLiteral("Invalid value type for SetBinary"));
    PARAM_ASSERT(BufSize <= 0 || Buffer,
                 QStringLiteral("TParamValue.SetBinary: buffer not assigned"));
    FBlock = BufSize > 0 ? QByteArray(static_cast<const char *>(Buffer), BufSize) : QByteArray();
}

void TParamValue::ReadBinaryFromStream(QIODevice *S) {
    PARAM_ASSERT(S, QStringLiteral("TParamValue.ReadBinaryFromStream: stream not assigned"));
    PARAM_ASSERT(FValueType == vtBinary,
                 QStringLiteral("Invalid value type for ReadBinaryFromStream"));
    // The size is later written as a qint32, so anything larger is refused before reading.
    const qint64 size = S->size();
    if (size > std::numeric_limits<qint32>::max())
        throw EReadError(QStringLiteral("Stream too large for a binary value"));
    QByteArray block;
    // An empty stream is not an error; it leaves the value with an empty block.
    if (size > 0) {
        if (!S->seek(0))
            throw EReadError(QStringLiteral("Stream read error"));
        block = ReadBlock(*S, size);
    }
    // Replaced only once the whole stream is in, so a short read changes nothing.
    FBlock = block;
}

void TParamValue::ReadBinaryFromStream(std::unique_ptr<QIODevice> S) {
    ReadBinaryFromStream(S.get());
}

void TParamValue::SetBinaryFromString(const QString &Hex) {
    PARAM_ASSERT(FValueType == vtBinary,
                 QStringLiteral("Invalid value type for SetBinaryFromString"));
    // The length is halved, so a last unpaired digit is not read: "0AF" gives the single byte 0A.
    QByteArray block(Hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) {
        const int high = HexDigit(Hex.at(2 * i));
        const int low = HexDigit(Hex.at(2 * i + 1));
        // The message names the faulty pair, so "0AG1" reports '$G1'. Spaces and line breaks are
        // not skipped and end here too.
        if (high < 0 || low < 0)
            ThrowIntegerError(QLatin1Char('$') + Hex.mid(2 * i, 2));
        block[i] = static_cast<char>(high * 16 + low);
    }
    // Parsed in full before the old contents go, so bad text changes nothing.
    FBlock = block;
}

// An empty line between two breaks is kept: "a\r\nb\n\nc" gives "a", "b", "" and "c". Empty text
// gives an empty list.
void TParamValue::GetStrings(QStringList *Strings) const {
    PARAM_ASSERT(Strings, QStringLiteral("TParamValue.GetStrings: Strings not assigned"));
    const QString text = AsString();
    Strings->clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        Strings->append(text.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A line break at the very end does not open another line.
    if (start < text.size())
        Strings->append(text.mid(start));
}

// No break follows the last line, so a list ending in an empty line does not come back whole: "a"
// and "" are stored as "a\r\n", which GetStrings reads as one line.
void TParamValue::SetStrings(const QStringList *Strings, const QString &LineBreak) {
    PARAM_ASSERT(Strings, QStringLiteral("TParamValue.SetStrings: Strings not assigned"));
    PARAM_ASSERT(FValueType == vtBinary || FValueType == vtString,
                 QStringLiteral("Invalid value type for SetStrings"));
    if (FValueType == vtString)
        StoreStringValue(Strings->join(LineBreak));
    else
        SetBinaryFromString(Strings->join(QString()));
}

// A record is the type byte, then four bytes that are either the datum or the block size, then the
// block. An Integer takes 5 bytes and an Int64 1 + 4 + 8 = 13.
std::unique_ptr<TParamValue> TParamValue::CreateFromStream(QIODevice &S) {
    const quint8 type = ReadByte(S);
    // A type code we do not know (a newer program's) comes with a 4-byte
    // datum: kept as it is, so that the value is written back unchanged.
    if (type >= ValueTypeCount) {
        const qint32 datum = ReadInt32(S);
        return std::unique_ptr<TParamValue>(new TParamValue(type, datum));
    }
    auto value = std::make_unique<TParamValue>(static_cast<TValueType>(type));
    if (!value->HasBlock()) {
        value->FDatum = ReadInt32(S);
        return value;
    }
    const qint32 size = ReadInt32(S);
    // Float and Int64 values are always 8 bytes; any other size is damage,
    // refused before a byte of the block is read.
    if ((type == vtFloat || type == vtInt64) && size != 8)
        throw EReadError(QStringLiteral("Stream read error: %1 value of %2 bytes, 8 expected")
                             .arg(ValueTypeName(value->FValueType))
                             .arg(size));
    // A size of 0 or less gives an empty block, as ReadBlock reads nothing then.
    value->FBlock = ReadBlock(S, size);
    return value;
}

// The type byte goes first because the reader needs it to know whether the next four bytes are a
// datum or a size.
void TParamValue::StoreToStream(QIODevice &S) const {
    WriteByte(S, FValueType);
    if (!HasBlock()) {
        WriteInt32(S, FDatum);
        return;
    }
    WriteInt32(S, ParamValueSize());
    WriteBuffer(S, FBlock.constData(), FBlock.size());
}

std::unique_ptr<TParamValue> TParamValue::LoadFromText(const QString &Text) {
    for (int type = 0; type < ValueTypeCount; ++type) {
        const QLatin1String name(TypeNames[type]);
        if (!Text.startsWith(name, Qt::CaseInsensitive))
            continue;
        // For "Integer:42" the name has 7 characters, so the text from index 8, "42", goes to
        // SetAsString. An AnsiString line therefore yields a String value.
        auto value = std::make_unique<TParamValue>(static_cast<TValueType>(type));
        // The character after the type name (":" in what we write) is skipped unseen.
        value->SetAsString(UnescapeParamText(Text.mid(name.size() + 1)));
        return value;
    }
    // A type we do not know is written as its code and its datum ("7:-1").
    const qsizetype colon = Text.indexOf(u':');
    bool isCode = false;
    const uint code = Text.left(colon).toUInt(&isCode);
    qint32 datum = 0;
    // Codes 0 to 6 are refused as numbers because those types are written by name; above 255 a
    // code does not fit the type byte.
    if (colon > 0 && isCode && code >= ValueTypeCount && code <= 255 &&
        ParseInt32(UnescapeParamText(Text.mid(colon + 1)), datum))
        return std::unique_ptr<TParamValue>(new TParamValue(quint8(code), datum));
    throw Exception(QStringLiteral("TParamValue.LoadFromText: Неверный тип значения ") + Text);
}
