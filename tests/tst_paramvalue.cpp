/*
 * Checks how a typed parameter value converts, stores and refuses data, along with the number
 * parsers and the text escaping it is used with. Most tests are table-driven: a slot ending in
 * _data fills rows, and QtTest runs the slot of the same name once for each row, fetching the
 * columns by name. Make brings a value into its starting state, through a setter or a hand-built
 * binary record, and VerifyAssertion checks the calls that must be refused. The default locale is
 * state shared by the whole process, so number texts depend on it and cleanup puts it back after
 * each run.
 */
#include "share/ParamEscaping.h"
#include "share/ParamNumberText.h"
#include "share/ParamValue.h"

#include <QBuffer>
#include <QtTest>

#include <cmath>
#include <limits>

// Typed values of the parameter store: the conversion tables, raw access,
// lines, the text escaping and the text record of a value.
class TestParamValue : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after every test function and every data row, also after a failed one. Two
    // float tests switch the default locale to one with a decimal comma; without the reset, later
    // rows that expect "2.5" would see "2,5".
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void getters_data();
    void getters();
    void setters_data();
    void setters();
    void failedSetterKeepsValue_data();
    void failedSetterKeepsValue();
    void integerTexts_data();
    void integerTexts();
    void floatUsesLocaleSeparator();
    void floatTextRoundTrip_data();
    void floatTextRoundTrip();
    void rawAccess();
    void binaryStreamIsReadOnly();
    void readBinaryFromStream();
    void lines();
    void escaping_data();
    void escaping();
    void badEscapes_data();
    void badEscapes();
    void loadFromText_data();
    void loadFromText();
};

namespace {

// A value record of the binary form, for stored types that no setter makes.
std::unique_ptr<TParamValue> FromRecord(const QByteArray &Record) {
    // The record has to be set before the buffer is opened, because QBuffer ignores setData on an
    // open device.
    QBuffer buffer;
    buffer.setData(Record);
    buffer.open(QIODevice::ReadOnly);
    return TParamValue::CreateFromStream(buffer);
}

// Gives the four bytes of the number with the low byte first on any host, so 7 becomes 07 00 00
// 00. The array must be exactly as wide as qint32, since qToLittleEndian writes that many bytes
// without a check.
QByteArray Int32Le(qint32 Value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(Value, bytes.data());
    return bytes;
}

// Builds the record by hand because SetAsString on an AnsiString turns it into a String. The
// layout is a type byte, a 32-bit length and the text, so "hi" gives the type byte, 02 00 00 00
// and 68 69. The length is taken after the conversion to the local charset, as it counts bytes and
// not characters.
std::unique_ptr<TParamValue> AnsiValue(const QString &Text) {
    const QByteArray bytes = Text.toLocal8Bit();
    return FromRecord(char(vtAnsiString) + Int32Le(bytes.size()) + bytes);
}

// Builds a value of Type holding Init (through SetAsString, which every type takes).
// A type this program does not know comes only from a record, with Init as
// its datum.
std::unique_ptr<TParamValue> Make(int Type, const QString &Init) {
    // A null Init arrives here as zero bytes and gives an empty AnsiString, which is what the
    // setter rows start from.
    if (Type == vtAnsiString)
        return AnsiValue(Init);
    // The datum is a plain 32-bit number, and a null Init turns into 0 through toInt. The cast to
    // TValueType further down is reached just by types below ValueTypeCount.
    if (Type >= ValueTypeCount)
        return FromRecord(char(Type) + Int32Le(Init.toInt()));
    // Null and empty differ here: a null Init leaves the value as its constructor made it, while
    // "" still goes through SetAsString. Table rows use QString() for the first case and "" for
    // the second.
    auto value = std::make_unique<TParamValue>(TValueType(Type));
    if (!Init.isNull())
        value->SetAsString(Init);
    return value;
}

// Reads the stored bytes through GetBinary instead of AsString, so the Binary rows check the
// storage itself. The output is upper-case pairs with blanks between them, such as "0A FF".
QString Hex(const TParamValue &Value) {
    QByteArray bytes(Value.ParamValueSize(), '\0');
    Value.GetBinary(bytes.data(), bytes.size());
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The refusals name this source file and the line of the check.
void VerifyAssertion(const std::function<void()> &Call, const QString &Text) {
    // An exception of another class than EAssertionFailed is not caught here and passes on to the
    // caller.
    try {
        Call();
        // QFAIL records the failure and returns from this helper alone, so the calling test runs
        // on after it.
        QFAIL("no assertion failure");
    } catch (const EAssertionFailed &e) {
        // Text is escaped because the messages contain dots, which a pattern would match against
        // any character. The pattern is anchored at the end but not at the start: Text must stand
        // directly before the source name and line number. The number itself is left open, so
        // moving code in the Param sources does not break the tests.
        QVERIFY2(QRegularExpression(QRegularExpression::escape(Text) +
                                    QStringLiteral(" \\(Param\\w+\\.cpp, line \\d+\\)$"))
                     .match(e.message())
                     .hasMatch(),
                 qPrintable(e.message()));
    }
}

} // namespace

// Each row gives one stored value and what all five getters must return for it. The values pushed
// must have exactly the column types in column order, hence the int casts, 0LL and 0.0.
void TestParamValue::getters_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("init");
    QTest::addColumn<bool>("asBoolean");
    QTest::addColumn<qint32>("asInteger");
    QTest::addColumn<qint64>("asInt64");
    QTest::addColumn<double>("asFloat");
    QTest::addColumn<QString>("asString");

    QTest::newRow("new Boolean") << int(vtBoolean) << QString() << false << 0 << 0LL << 0.0
                                 << "False";
    // A true Boolean still reads as 0 through the numeric getters; they do not turn it into 1.
    QTest::newRow("true Boolean") << int(vtBoolean) << "true" << true << 0 << 0LL << 0.0 << "True";
    QTest::newRow("Integer") << int(vtInteger) << "-7" << true << -7 << -7LL << -7.0 << "-7";
    // This row and the next need each other: rounding halves away from zero would give 3 for 2.5,
    // and cutting off the fraction would give 3 for 3.5. Half to even gives 2 and 4.
    QTest::newRow("Float half to even down")
        << int(vtFloat) << "2.5" << true << 2 << 2LL << 2.5 << "2.5";
    QTest::newRow("Float half to even up")
        << int(vtFloat) << "3.5" << true << 4 << 4LL << 3.5 << "3.5";
    // 2147483648 is one above the largest qint32, so AsInteger must give 0 and not a wrapped
    // negative number, while AsInt64 still returns it in full.
    QTest::newRow("Float above Integer") << int(vtFloat) << "2147483648" << true << 0
                                         << 2147483648LL << 2147483648.0 << "2147483648";
    // The lowest qint32 also reads as 0 from a Float, although ParseInt32 accepts the same number
    // as text. Changing the range check of AsInteger shows up here.
    QTest::newRow("Float Integer minimum") << int(vtFloat) << "-2147483648" << true << 0
                                           << -2147483648LL << -2147483648.0 << "-2147483648";
    QTest::newRow("Float zero") << int(vtFloat) << QString() << false << 0 << 0LL << 0.0 << "0";
    // 1e19 lies above the Int64 maximum of about 9.22e18, so both integer getters give 0 while the
    // double and its text stay intact.
    QTest::newRow("Float beyond Int64")
        << int(vtFloat) << "1e19" << true << 0 << 0LL << 1e19 << "1e+19";
    // Written with 15 digits the largest double rounds past itself; it must
    // still read back.
    QTest::newRow("Float largest") << int(vtFloat) << "1.79769313486232e+308" << true << 0 << 0LL
                                   << std::numeric_limits<double>::max() << "1.79769313486232e+308";
    QTest::newRow("AnsiString number")
        << int(vtAnsiString) << "12" << true << 12 << 12LL << 12.0 << "12";
    QTest::newRow("AnsiString empty") << int(vtAnsiString) << "" << false << 0 << 0LL << 0.0 << "";
    // Two bytes of data make the value true, but they are not read as a number. The text comes
    // back in upper case whatever case was given.
    QTest::newRow("Binary") << int(vtBinary) << "0aff" << true << 0 << 0LL << 0.0 << "0AFF";
    QTest::newRow("Binary empty") << int(vtBinary) << QString() << false << 0 << 0LL << 0.0 << "";
    QTest::newRow("Int64 large") << int(vtInt64) << "3000000000" << true << 0 << 3000000000LL << 3e9
                                 << "3000000000";
    QTest::newRow("Int64 Integer range") << int(vtInt64) << "-2147483647" << true << -2147483647
                                         << -2147483647LL << -2147483647.0 << "-2147483647";
    QTest::newRow("String number") << int(vtString) << "42" << true << 42 << 42LL << 42.0 << "42";
    // Text that is no number gives 0 from the numeric getters without an error; the setters of the
    // numeric types, in contrast, throw on such text.
    QTest::newRow("String not a number")
        << int(vtString) << "4x2" << true << 0 << 0LL << 0.0 << "4x2";
    // For text, AsBoolean does not look at the word: "False" reads as true and the empty text as
    // false.
    QTest::newRow("String False is not parsed")
        << int(vtString) << "False" << true << 0 << 0LL << 0.0 << "False";
    // The integer getters want the whole text to be an integer, so "1.5" gives 0. It is not parsed
    // as a double and rounded to 2, as a Float value of 1.5 would be.
    QTest::newRow("String fraction") << int(vtString) << "1.5" << true << 0 << 0LL << 1.5 << "1.5";
    QTest::newRow("String empty") << int(vtString) << "" << false << 0 << 0LL << 0.0 << "";
}

void TestParamValue::getters() {
    QFETCH(int, type);
    QFETCH(QString, init);
    QFETCH(bool, asBoolean);
    QFETCH(qint32, asInteger);
    QFETCH(qint64, asInt64);
    QFETCH(double, asFloat);
    QFETCH(QString, asString);
    // All getters run on one and the same value, so a getter that altered the stored type or datum
    // would upset the comparisons after it.
    const auto value = Make(type, init);
    QCOMPARE(value->ParamValueType(), TValueType(type));
    QCOMPARE(value->AsBoolean(), asBoolean);
    QCOMPARE(value->AsInteger(), asInteger);
    QCOMPARE(value->AsInt64(), asInt64);
    // QCOMPARE on doubles allows a relative difference of about 1 in 10^12, so this is not a
    // bit-for-bit check.
    QCOMPARE(value->AsFloat(), asFloat);
    QCOMPARE(value->AsString(), asString);
}

// Lists what each setter does on each stored type: keep the type, change it to String, or refuse.
// The setter is named by the end of its method name, which also completes the expected refusal
// message.
void TestParamValue::setters_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("typeAfter"); // -1: refused
    QTest::addColumn<QString>("text");  // AsString after the call, or the hex bytes of a Binary

    const int refused = -1;
    QTest::newRow("Boolean SetAsBoolean") << int(vtBoolean) << "Boolean"
                                          << "1" << int(vtBoolean) << "True";
    QTest::newRow("Boolean SetAsString TRUE") << int(vtBoolean) << "String"
                                              << "TRUE" << int(vtBoolean) << "True";
    // Letters after the word do not matter: "Trueish" is taken as True, whereas "yes" is an error
    // in the failedSetterKeepsValue rows.
    QTest::newRow("Boolean SetAsString Trueish") << int(vtBoolean) << "String"
                                                 << "Trueish" << int(vtBoolean) << "True";
    QTest::newRow("Boolean SetAsString false") << int(vtBoolean) << "String"
                                               << "false" << int(vtBoolean) << "False";
    for (const char *setter : {"Integer", "Int64", "Float"})
        QTest::addRow("Boolean SetAs%s", setter)
            << int(vtBoolean) << setter << "1" << refused << "";

    QTest::newRow("Integer SetAsInteger") << int(vtInteger) << "Integer"
                                          << "-5" << int(vtInteger) << "-5";
    QTest::newRow("Integer SetAsString") << int(vtInteger) << "String"
                                         << "77" << int(vtInteger) << "77";
    for (const char *setter : {"Boolean", "Int64", "Float"})
        QTest::addRow("Integer SetAs%s", setter)
            << int(vtInteger) << setter << "1" << refused << "";

    QTest::newRow("Float SetAsInteger") << int(vtFloat) << "Integer"
                                        << "7" << int(vtFloat) << "7";
    // 4294967296 is 2^32, too large for 32 bits but exact in a double, so a detour through qint32
    // would be noticed.
    QTest::newRow("Float SetAsInt64") << int(vtFloat) << "Int64"
                                      << "4294967296" << int(vtFloat) << "4294967296";
    QTest::newRow("Float SetAsFloat") << int(vtFloat) << "Float"
                                      << "0.125" << int(vtFloat) << "0.125";
    // The text is parsed and written anew, not kept: "-1.5e-3" comes back as "-0.0015".
    QTest::newRow("Float SetAsString") << int(vtFloat) << "String"
                                       << "-1.5e-3" << int(vtFloat) << "-0.0015";
    QTest::newRow("Float SetAsBoolean") << int(vtFloat) << "Boolean"
                                        << "1" << refused << "";

    // Both text types end up as String after a successful setter, so an AnsiString changes its
    // type on the first write. The Cyrillic letter therefore has to survive even where the local
    // 8-bit charset has no place for it.
    for (int type : {int(vtAnsiString), int(vtString)}) {
        const char *name = type == vtString ? "String" : "AnsiString";
        QTest::addRow("%s SetAsInteger", name) << type << "Integer"
                                               << "7" << int(vtString) << "7";
        QTest::addRow("%s SetAsInt64", name) << type << "Int64"
                                             << "-9000000000" << int(vtString) << "-9000000000";
        QTest::addRow("%s SetAsFloat", name) << type << "Float"
                                             << "0.5" << int(vtString) << "0.5";
        QTest::addRow("%s SetAsString", name) << type << "String"
                                              << "Ж" << int(vtString) << "Ж";
        QTest::addRow("%s SetAsBoolean", name) << type << "Boolean"
                                               << "1" << refused << "";
    }

    // Numeric setters store the raw bytes of their argument, low byte first, and the width follows
    // the setter: four bytes for Integer, eight for Int64 and Float. The double 1.0 is
    // 3FF0000000000000 in IEEE 754, hence F0 3F at the end.
    QTest::newRow("Binary SetAsInteger") << int(vtBinary) << "Integer"
                                         << "7" << int(vtBinary) << "07 00 00 00";
    QTest::newRow("Binary SetAsInt64") << int(vtBinary) << "Int64"
                                       << "-2" << int(vtBinary) << "FE FF FF FF FF FF FF FF";
    QTest::newRow("Binary SetAsFloat") << int(vtBinary) << "Float"
                                       << "1" << int(vtBinary) << "00 00 00 00 00 00 F0 3F";
    QTest::newRow("Binary SetAsString") << int(vtBinary) << "String"
                                        << "0aff" << int(vtBinary) << "0A FF";
    // A single digit left at the end is dropped without an error: "0AF" stores just the byte 0A.
    QTest::newRow("Binary SetAsString odd") << int(vtBinary) << "String"
                                            << "0AF" << int(vtBinary) << "0A";
    QTest::newRow("Binary SetAsBoolean") << int(vtBinary) << "Boolean"
                                         << "1" << refused << "";

    // Filling the upper half with zeros instead of the sign would turn -1 into 4294967295.
    QTest::newRow("Int64 SetAsInteger sign-extends") << int(vtInt64) << "Integer"
                                                     << "-1" << int(vtInt64) << "-1";
    QTest::newRow("Int64 SetAsInt64")
        << int(vtInt64) << "Int64"
        << "-9223372036854775808" << int(vtInt64) << "-9223372036854775808";
    QTest::newRow("Int64 SetAsString") << int(vtInt64) << "String"
                                       << "12345678901" << int(vtInt64) << "12345678901";
    QTest::newRow("Int64 SetAsFloat") << int(vtInt64) << "Float"
                                      << "1" << refused << "";
    QTest::newRow("Int64 SetAsBoolean") << int(vtInt64) << "Boolean"
                                        << "1" << refused << "";

    // A newer program's value is kept as it was read: nothing may change it.
    for (const char *setter : {"Boolean", "Integer", "Int64", "Float", "String"})
        QTest::addRow("type 7 SetAs%s", setter) << 7 << setter << "1" << refused << "";
}

void TestParamValue::setters() {
    QFETCH(int, type);
    QFETCH(QString, setter);
    QFETCH(QString, argument);
    QFETCH(int, typeAfter);
    QFETCH(QString, text);

    // A null Init is passed on purpose, so each row starts from an untouched value of its type.
    const auto value = Make(type, QString());
    // The call is wrapped so that the same code serves both outcomes: run directly when it must
    // succeed, or handed to VerifyAssertion when it must be refused.
    const auto call = [&] {
        if (setter == QLatin1String("Boolean"))
            value->SetAsBoolean(argument == QLatin1String("1"));
        else if (setter == QLatin1String("Integer"))
            value->SetAsInteger(argument.toInt());
        else if (setter == QLatin1String("Int64"))
            value->SetAsInt64(argument.toLongLong());
        else if (setter == QLatin1String("Float"))
            value->SetAsFloat(argument.toDouble());
        else
            value->SetAsString(argument);
    };
    // A refused call must leave the type as it was, also for type 7, which has no name in this
    // program.
    if (typeAfter < 0) {
        VerifyAssertion(call, QStringLiteral("Invalid value type for SetAs") + setter);
        QCOMPARE(value->ParamValueType(), TValueType(type));
        return;
    }
    call();
    QCOMPARE(value->ParamValueType(), TValueType(typeAfter));
    // Binary goes through Hex so that the expected bytes stay readable in pairs; AsString would
    // give them without blanks.
    QCOMPARE(typeAfter == vtBinary ? Hex(*value) : value->AsString(), text);
}

void TestParamValue::failedSetterKeepsValue_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("errorClass");
    QTest::addColumn<QString>("message");

    // A bad boolean raises the base class Exception, while bad numbers raise EConvertError, so the
    // class column is not the same for all rows.
    QTest::newRow("Boolean yes") << int(vtBoolean) << "True"
                                 << "yes"
                                 << "Exception"
                                 << "Invalid boolean value yes";
    QTest::newRow("Integer x") << int(vtInteger) << "3"
                               << "x"
                               << "EConvertError"
                               << "'x' is not a valid integer value";
    // One above the qint32 maximum is reported with the same message as text that is no number at
    // all.
    QTest::newRow("Integer too large") << int(vtInteger) << "3"
                                       << "2147483648"
                                       << "EConvertError"
                                       << "'2147483648' is not a valid integer value";
    QTest::newRow("Int64 text") << int(vtInt64) << "3"
                                << "1.5"
                                << "EConvertError"
                                << "'1.5' is not a valid integer value";
    QTest::newRow("Float text") << int(vtFloat) << "3"
                                << "abc"
                                << "EConvertError"
                                << "'abc' is not a valid floating point value";
    // 1.8e308 is above the largest double, about 1.797e308, and is refused. The getters table
    // holds the other side of this limit, 1.79769313486232e+308, which must be accepted.
    QTest::newRow("Float beyond the largest") << int(vtFloat) << "3"
                                              << "1.8e308"
                                              << "EConvertError"
                                              << "'1.8e308' is not a valid floating point value";
    // The old bytes stay: the whole text is parsed before anything is replaced.
    QTest::newRow("Binary bad pair") << int(vtBinary) << "01"
                                     << "0AzZ"
                                     << "EConvertError"
                                     << "'$zZ' is not a valid integer value";
}

void TestParamValue::failedSetterKeepsValue() {
    QFETCH(int, type);
    QFETCH(QString, init);
    QFETCH(QString, text);
    QFETCH(QString, errorClass);
    QFETCH(QString, message);
    const auto value = Make(type, init);
    // The text form is taken before the call, since the setter works on the same object. The
    // comparison at the end shows that parsing failed before anything was stored.
    const QString before = value->AsString();
    try {
        value->SetAsString(text);
        QFAIL("no error");
    } catch (const Exception &e) {
        // The handler catches the base class, so the name is compared to tell EConvertError from a
        // plain Exception.
        QCOMPARE(e.className(), errorClass);
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(value->AsString(), before);
}

// The integer parsers of the store and of the settings model: decimal only,
// each within its width, and the output untouched when the text is refused.
void TestParamValue::integerTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("is32");
    QTest::addColumn<bool>("is64");
    // The number counts just where one of the flags is true; rows refused by both parsers carry 0
    // as a filler.
    QTest::addColumn<qint64>("number");

    QTest::newRow("Integer maximum") << "2147483647" << true << true << 2147483647LL;
    QTest::newRow("Integer minimum") << "-2147483648" << true << true << -2147483648LL;
    QTest::newRow("above Integer") << "2147483648" << false << true << 2147483648LL;
    // The limit comes from numeric_limits because C++ reads the minus sign as an operator on
    // 9223372036854775808, which does not fit a 64-bit signed literal.
    QTest::newRow("Int64 minimum")
        << "-9223372036854775808" << false << true << std::numeric_limits<qint64>::min();
    QTest::newRow("above Int64") << "9223372036854775808" << false << false << 0LL;
    QTest::newRow("blanks around, plus sign") << " +12 " << true << true << 12LL;
    QTest::newRow("blank inside") << "1 2" << false << false << 0LL;
    QTest::newRow("empty") << "" << false << false << 0LL;
    QTest::newRow("hexadecimal") << "0x10" << false << false << 0LL;
    QTest::newRow("fraction") << "1.0" << false << false << 0LL;
}

void TestParamValue::integerTexts() {
    QFETCH(QString, text);
    QFETCH(bool, is32);
    QFETCH(bool, is64);
    QFETCH(qint64, number);
    // 77 occurs in no row, so finding it afterwards proves that a refused text left the output
    // alone.
    qint32 value32 = 77;
    qint64 value64 = 77;
    QCOMPARE(ParseInt32(text, value32), is32);
    QCOMPARE(ParseInt64(text, value64), is64);
    // The narrowing cast is applied just where is32 holds. For "2147483648" value32 must still be
    // 77 while value64 gets the number.
    QCOMPARE(value32, is32 ? qint32(number) : 77);
    QCOMPARE(value64, is64 ? number : 77);
}

void TestParamValue::floatUsesLocaleSeparator() {
    // German has a comma as decimal separator and a dot for groups, so 1234567.5 would appear as
    // "1.234.567,5" if grouping were left on.
    QLocale::setDefault(QLocale(QLocale::German));
    TParamValue value(vtFloat);
    value.SetAsFloat(1234567.5);
    QCOMPARE(value.AsString(), QStringLiteral("1234567,5")); // no group separators
    value.SetAsString(QStringLiteral("2,25"));
    QCOMPARE(value.AsFloat(), 2.25);
    // The dot is refused under this locale, neither taken as a decimal separator nor skipped as a
    // group separator, which would yield 225.
    QVERIFY_THROWS_EXCEPTION(EConvertError, value.SetAsString(QStringLiteral("2.25")));

    // A String stores the number as text in the current locale, and AsFloat has to parse it by the
    // same locale to get -0.5 back.
    TParamValue text(vtString);
    text.SetAsFloat(-0.5);
    QCOMPARE(text.AsString(), QStringLiteral("-0,5"));
    QCOMPARE(text.AsFloat(), -0.5);
}

void TestParamValue::floatTextRoundTrip_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("number");
    // One locale has a decimal dot and the other a decimal comma. The locale is part of the row
    // name to keep the names distinct.
    for (const char *locale : {"C", "ru_RU"}) {
        QTest::addRow("%s third", locale) << locale << 1.0 / 3;
        QTest::addRow("%s sum", locale) << locale << 0.1 + 0.2;
        QTest::addRow("%s large", locale) << locale << -1.2345678901234567e300;
        QTest::addRow("%s tiny", locale) << locale << 9.87654321098765e-300;
        QTest::addRow("%s infinity", locale) << locale << -qInf();
        QTest::addRow("%s largest", locale) << locale << std::numeric_limits<double>::max();
        QTest::addRow("%s lowest", locale) << locale << std::numeric_limits<double>::lowest();
    }
}

// What SetAsFloat writes into text, AsFloat must read back to 15 significant digits.
void TestParamValue::floatTextRoundTrip() {
    QFETCH(QString, locale);
    QFETCH(double, number);
    // The locale must be in place before SetAsFloat, because writing and both ways of reading back
    // depend on it.
    QLocale::setDefault(QLocale(locale));
    TParamValue value(vtString);
    value.SetAsFloat(number);
    const double back = value.AsFloat();
    // The text form reads a Float value back through its setter.
    TParamValue fromText(vtFloat);
    // The same text goes through the Float setter as a second path; it must yield the same number
    // as AsFloat on the String.
    fromText.SetAsString(value.AsString());
    QCOMPARE(fromText.AsFloat(), back);
    // Infinity is compared directly because infinity minus infinity is NaN, and a comparison with
    // NaN is false. For finite numbers, rounding to 15 significant digits is off by at most 5
    // parts in 10^15, which the limit of 1e-14 covers.
    if (std::isinf(number))
        QCOMPARE(back, number);
    else
        QVERIFY2(std::abs(back - number) <= std::abs(number) * 1e-14, qPrintable(value.AsString()));
}

void TestParamValue::rawAccess() {
    TParamValue text(vtString);
    text.SetAsString(QStringLiteral("abc"));
    // The buffer is smaller than the data on purpose, to separate the number of bytes copied from
    // the number returned.
    char buffer[2] = {};
    // The result is the full size and not the copied part: three UTF-16 characters make 6 bytes,
    // of which two are written. A caller can compare it with its buffer size to notice a cut.
    QCOMPARE(text.GetBinary(buffer, sizeof buffer), 6);
    QCOMPARE(QByteArray(buffer, 2), QByteArray("a\0", 2));
    VerifyAssertion([&] { text.GetBinary(nullptr, 4); },
                    QStringLiteral("TParamValue.GetBinary: buffer not assigned"));
    QCOMPARE(text.GetBinary(nullptr, 0), 6); // nothing to copy, nothing to check
    QCOMPARE(text.GetBinaryAsString(), QStringLiteral("abc"));
    // This returns the stored UTF-16 bytes as they are, with a zero after each letter, and not the
    // text converted to an 8-bit charset. The explicit length is needed because the literal
    // contains zeros.
    QCOMPARE(text.GetBinaryAsAnsiString(), QByteArray("a\0b\0c\0", 6));

    TParamValue binary(vtBinary);
    binary.SetBinary("xyz", 3);
    QCOMPARE(binary.AsString(), QStringLiteral("78797A"));
    try {
        // Three bytes cannot be split into 2-byte UTF-16 characters, so the conversion must throw
        // and not drop the last byte.
        binary.GetBinaryAsString();
        QFAIL("odd length converted");
    } catch (const Exception &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Cannot convert binary value to string it has invalid length"));
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    binary.PutBinaryToStream(&out);
    QCOMPARE(out.data(), QByteArray("xyz"));
    VerifyAssertion([&] { binary.PutBinaryToStream(nullptr); },
                    QStringLiteral("TParamValue.PutBinaryToStream: stream not assigned"));
    VerifyAssertion([&] { binary.SetBinary(nullptr, 1); },
                    QStringLiteral("TParamValue.SetBinary: buffer not assigned"));
    // A null buffer is accepted when the size is 0 and empties the value; with size 1, as just
    // above, it is refused.
    binary.SetBinary(nullptr, 0);
    QCOMPARE(binary.ParamValueSize(), 0);
    VerifyAssertion([&] { text.SetBinary("x", 1); },
                    QStringLiteral("Invalid value type for SetBinary"));
    VerifyAssertion([&] { text.SetBinaryFromString(QStringLiteral("00")); },
                    QStringLiteral("Invalid value type for SetBinaryFromString"));
    // The value holds a String here, and GetAsAnsiString does not convert it. It hands out bytes
    // for a stored AnsiString alone, as the next check shows.
    VerifyAssertion([&] { text.GetAsAnsiString(); },
                    QStringLiteral("GetAsAnsiString can be used only for vtAnsiString value type"));
    QCOMPARE(AnsiValue(QStringLiteral("hi"))->GetAsAnsiString(), QByteArray("hi"));

    TParamValue integer(vtInteger);
    integer.SetAsInteger(5);
    QCOMPARE(integer.GetBinary(buffer, sizeof buffer), 0); // the datum is no block
    QCOMPARE(integer.GetBinaryAsAnsiString(), QByteArray());
}

void TestParamValue::binaryStreamIsReadOnly() {
    TParamValue binary(vtBinary);
    binary.SetAsString(QStringLiteral("00112233"));
    // The stream must start at position 0 and give its size, so that a reader can use it without a
    // seek.
    const auto stream = binary.GetBinaryStream();
    QCOMPARE(stream->pos(), 0);
    QCOMPARE(stream->size(), 4);
    QVERIFY(stream->seek(2));
    QCOMPARE(stream->readAll(), QByteArray::fromHex("2233"));
    QVERIFY(stream->seek(0));
    // The write has to fail with -1 and an error text. The readAll after it expects all four
    // bytes, which shows that the attempt neither moved the position nor changed the data.
    QCOMPARE(stream->write("zz", 2), -1);
    QCOMPARE(stream->errorString(),
             QStringLiteral("cannot write to TParamValueBinaryStream. It is read-only stream."));
    QCOMPARE(stream->readAll(), QByteArray::fromHex("00112233"));

    TParamValue empty(vtBinary);
    QCOMPARE(empty.GetBinaryStream()->readAll(), QByteArray());
}

void TestParamValue::readBinaryFromStream() {
    TParamValue binary(vtBinary);
    QBuffer source;
    source.setData(QByteArray::fromHex("DEADBEEF"));
    source.open(QIODevice::ReadOnly);
    // The position is set to the last byte, so reading on from there would give "EF" alone.
    source.seek(3); // read from the start whatever the position
    binary.ReadBinaryFromStream(&source);
    QCOMPARE(binary.AsString(), QStringLiteral("DEADBEEF"));

    // The owning form frees the stream also when the value refuses it.
    QPointer<QBuffer> owned = new QBuffer;
    owned->open(QIODevice::ReadOnly);
    TParamValue text(vtString);
    // The unique_ptr takes over the buffer, and the QPointer merely watches it: it turns null once
    // the QObject is destroyed. The buffer must not be deleted by hand after this call.
    VerifyAssertion([&] { text.ReadBinaryFromStream(std::unique_ptr<QIODevice>(owned.data())); },
                    QStringLiteral("Invalid value type for ReadBinaryFromStream"));
    QVERIFY(owned.isNull());
    VerifyAssertion([&] { binary.ReadBinaryFromStream(std::unique_ptr<QIODevice>()); },
                    QStringLiteral("TParamValue.ReadBinaryFromStream: stream not assigned"));
    auto empty = std::make_unique<QBuffer>();
    empty->open(QIODevice::ReadOnly);
    // An open stream without data is valid input and replaces the four bytes from before with an
    // empty value.
    binary.ReadBinaryFromStream(std::move(empty));
    QCOMPARE(binary.ParamValueSize(), 0);
}

void TestParamValue::lines() {
    TParamValue text(vtString);
    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    // CR LF is put between the lines but not after the last one.
    text.SetStrings(&ab);
    QCOMPARE(text.AsString(), QStringLiteral("A\r\nB"));

    // CR LF, a lone CR and a lone LF each end a line. The two LF after 3 therefore give an empty
    // line, and the CR LF at the very end does not start a sixth one.
    text.SetAsString(QStringLiteral("1\r\n2\r3\n\n4\r\n"));
    QStringList lines{QStringLiteral("old")};
    // The list already holds "old", which must be gone afterwards: GetStrings replaces the content
    // and does not append.
    text.GetStrings(&lines);
    QCOMPARE(lines, QStringList({"1", "2", "3", "", "4"}));

    TParamValue binary(vtBinary);
    const QStringList hex{QStringLiteral("0A"), QStringLiteral("ff")};
    // For Binary the lines are parsed as one run of hex digits, so "0A" and "ff" give the two
    // bytes 0A FF with no line break stored between them.
    binary.SetStrings(&hex);
    QCOMPARE(binary.AsString(), QStringLiteral("0AFF"));

    TParamValue integer(vtInteger);
    VerifyAssertion([&] { integer.SetStrings(&ab); },
                    QStringLiteral("Invalid value type for SetStrings"));
    VerifyAssertion([&] { text.SetStrings(nullptr); },
                    QStringLiteral("TParamValue.SetStrings: Strings not assigned"));
    VerifyAssertion([&] { text.GetStrings(nullptr); },
                    QStringLiteral("TParamValue.GetStrings: Strings not assigned"));
}

// A hash is doubled, the pair CR LF becomes #n, a lone CR #r and a lone LF #l. Each row is checked
// in both directions, so the mapping has to be reversible.
void TestParamValue::escaping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "abc"
                           << "abc";
    QTest::newRow("hash and CR LF") << "a#b\r\n"
                                    << "a##b#n";
    QTest::newRow("lone CR last") << "line\r"
                                  << "line#r";
    QTest::newRow("lone CR inside") << "a\rb"
                                    << "a#rb";
    QTest::newRow("lone LF") << "a\nb"
                             << "a#lb";
    // The pair counts in the order CR LF alone; reversed, the two characters are escaped one by
    // one.
    QTest::newRow("LF CR") << "\n\r"
                           << "#l#r";
    // The first CR is followed by another CR and stands alone as #r; the second one joins the LF
    // as #n.
    QTest::newRow("CR CR LF") << "\r\r\n"
                              << "#r#n";
    // Unescaping has to consume the text from left to right: "####n" is two hashes and a plain n.
    // Replacing every #n in a separate pass would wrongly find a line break in it.
    QTest::newRow("hashes and letters") << "##n#r"
                                        << "####n##r";
}

void TestParamValue::escaping() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(EscapeParamText(text), escaped);
    QCOMPARE(UnescapeParamText(escaped), text);
}

void TestParamValue::badEscapes_data() {
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("message");
    // The position counts from 1 and points at the character after the hash, so the x in "a#x" is
    // at 3.
    QTest::newRow("unknown letter") << "a#x"
                                    << "Invalid unescape sequence 'x' at pos 3 in line a#x";
    // With nothing after the hash the quoted character is empty, and position 4 lies one past the
    // end of the three-character text.
    QTest::newRow("hash last") << "ab#"
                               << "Invalid unescape sequence '' at pos 4 in line ab#";
    // The escape letters are case-sensitive, unlike the type names that LoadFromText accepts.
    QTest::newRow("upper case N") << "#N"
                                  << "Invalid unescape sequence 'N' at pos 2 in line #N";
}

void TestParamValue::badEscapes() {
    QFETCH(QString, escaped);
    QFETCH(QString, message);
    try {
        UnescapeParamText(escaped);
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestParamValue::loadFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");       // -1: an error is expected
    QTest::addColumn<QString>("result"); // AsString, or the error message

    QTest::newRow("lower-case type name") << "integer:7" << int(vtInteger) << "7";
    // One character after the type name is skipped whatever it is, so a semicolon works like the
    // colon.
    QTest::newRow("separator not checked") << "Integer;7" << int(vtInteger) << "7";
    QTest::newRow("Int64 after Integer") << "Int64:-8" << int(vtInt64) << "-8";
    // An AnsiString record loads as a String, because its text goes through the same route as any
    // text set later. The #l is unescaped to LF on the way.
    QTest::newRow("AnsiString becomes String") << "AnsiString:a#lb" << int(vtString) << "a\nb";
    QTest::newRow("Binary") << "Binary:00ff" << int(vtBinary) << "00FF";
    QTest::newRow("Boolean") << "boolean:TRUE" << int(vtBoolean) << "True";
    QTest::newRow("empty String") << "String:" << int(vtString) << "";
    // A type name with nothing after it is accepted and gives an empty value.
    QTest::newRow("no separator") << "String" << int(vtString) << "";
    QTest::newRow("bad integer") << "Integer:x" << -1 << "'x' is not a valid integer value";
    QTest::newRow("bad boolean") << "Boolean:yes" << -1 << "Invalid boolean value yes";
    // The message repeats the whole input and not just the type name.
    QTest::newRow("unknown type") << "Word:1" << -1
                                  << "TParamValue.LoadFromText: Неверный тип значения Word:1";
    // The position refers to the text after the separator: x is third in "a#x", though it is the
    // tenth character of the input.
    QTest::newRow("bad escape") << "String:a#x" << -1
                                << "Invalid unescape sequence 'x' at pos 3 in line a#x";
}

void TestParamValue::loadFromText() {
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, result);
    // A negative type marks the rows that must throw, and result then holds the message instead of
    // the value's text.
    if (type < 0) {
        try {
            TParamValue::LoadFromText(text);
            QFAIL("no error");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), result);
        }
        return;
    }
    const auto value = TParamValue::LoadFromText(text);
    QCOMPARE(value->ParamValueType(), TValueType(type));
    QCOMPARE(value->AsString(), result);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included below it because a class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestParamValue)
#include "tst_paramvalue.moc"
