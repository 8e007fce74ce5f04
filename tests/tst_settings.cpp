/*
 * Checks the device settings core from its JSON description through to text, register and file
 * forms. A description is loaded into a config of sections, each holding its settings and the
 * rules between them, and the tests then push text, registers or raw values into a setting and
 * compare what comes out elsewhere. Functions ending in _data fill tables, and the function of the
 * same name without the suffix runs once per row. Tests build their own config, so edits don't
 * carry over. What they do share is the process-wide default locale, which decides the decimal
 * separator and is put back after each run.
 */
#include "settings/CommonData.h"
#include "settings/Dependencies.h"
#include "settings/JsonUtils.h"
#include "settings/NumberText.h"
#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "settings/Validators.h"
#include "share/Exceptions.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

#include <bit>
#include <limits>

namespace {

// A typedText row whose text the setting refuses.
const QString Refused = QStringLiteral("(refused)");

// Without a text argument the loader takes the description built in as a resource. A new config on
// each call lets a test edit values without affecting the next one.
TDeviceConfig LoadEmbedded() {
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    return config;
}

// Turns a missing name into an abort of the whole run, so callers can use the result without a
// null check. The setting stays owned by Config, which has to outlive the pointer. A const config
// still gives a setting that can be changed, and the tests rely on that.
TSetting *Find(const TDeviceConfig &Config, const QString &CodeName) {
    if (TSetting *s = SettingByCodeName(Config, CodeName).Setting)
        return s;
    qFatal("no setting %s", qPrintable(CodeName));
}

// One section with the given settings array (JSON text) and optional extra
// members.
QByteArray Section(const QByteArray &Settings, const QByteArray &Extra = {}) {
    // Extra lands directly after the settings array inside the section object, so it must begin
    // with a comma. The offset of 10 is the start address that the tests on such sections expect.
    return R"([{"name":"s","title":"S","offset":10,"settings":)" + Settings + Extra + "}]";
}

// Registers 0x0100, 0x0101, ... so each register of a section is recognisable.
TRegisters Numbered(qint32 Count) {
    // Register i holds 0x0100 + i, so a misplaced register shows its source: Numbered(4) gives
    // 0x0100 to 0x0103, and the second word reads as 257.
    TRegisters registers;
    for (qint32 i = 0; i < Count; ++i)
        registers.append(quint16(0x0100 + i));
    return registers;
}

// One section at register 10: writable word a, read-only word b, writable int c.
TDeviceConfig ReadOnlyBetween() {
    // With one register per word and two for the int, a sits at 10, b at 11 and c at 12-13, four
    // registers in all. A range reaching from a to c therefore has to cross the read-only b.
    TDeviceConfig config;
    LoadSettingsPatterns(config, Section(R"([{"type":"word","name":"a","title":"A"},
                                     {"type":"word","name":"b","title":"B","readOnly":true},
                                     {"type":"int","name":"c","title":"C"}])"));
    return config;
}

} // namespace

// Qt Test finds the private slots by name, so a table function is tied to its test only by the
// _data suffix. A failed check returns from the current function, which is why a size or null
// check placed first protects the lines after it.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each table row, even when a check has failed
    // and returned early. Without it a row that sets the Russian locale would change the separator
    // that later tests parse and print with.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void embeddedDescription();
    void registerMap_data();
    void registerMap();
    void registryIgnoresCase_data();
    void registryIgnoresCase();
    void optionalMembers();
    void constructionErrors_data();
    void constructionErrors();
    void sectionsBeforeAnErrorStay();
    void lookups();

    void encodings_data();
    void encodings();
    void floatDisplay_data();
    void floatDisplay();
    void wordDisplay();
    void defaultColumnAsTheValues_data();
    void defaultColumnAsTheValues();
    void typedText_data();
    void typedText();
    void floatChangeThreshold_data();
    void floatChangeThreshold();

    void validatorIsValid();
    void reversedRangeTakesItsMaximum();
    void pressureDependency();
    void dependencyBetweenNonFloats();

    void writeRange_data();
    void writeRange();
    void readOnlyInsideWriteRange();
    void fileValuesSkipReadOnly();
};

// The resource must be linked into every executable that uses the static core.
void TestSettings::embeddedDescription() {
    // Checked before loading, so that a resource left out of the link shows up as exactly that and
    // not as a load error.
    QVERIFY(QFile::exists(QStringLiteral(":/SETTINGSPARAMS")));
    const TDeviceConfig config = LoadEmbedded();
    // The loop below indexes the sections by number; a wrong count stops here before it can read
    // past the end.
    QCOMPARE(config.size(), 3u);
    const QStringList names{"main", "currentData", "modbusData"};
    const QStringList titles{"Настройки устройства", "Показания датчиков", "Настройки Modbus RTU"};
    const QList<size_t> counts{29, 8, 4};
    // The middle section holds sensor readings and has no default for any setting, so it reports
    // false.
    const QList<bool> defaults{true, false, true};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(config[i]->Name, names[i]);
        QCOMPARE(config[i]->Title, titles[i]);
        QCOMPARE(config[i]->Settings.size(), counts[i]);
        QCOMPARE(config[i]->HasDefaultValues(), defaults[i]);
    }
    // The single rule ties pressureMin as source to pressureMax as target; pressureDependency
    // depends on it being there.
    QCOMPARE(config[0]->Dependencies.size(), 1u);
    QCOMPARE(config[0]->Dependencies[0]->SourceName, QStringLiteral("pressureMin"));
    QCOMPARE(config[0]->Dependencies[0]->TargetName, QStringLiteral("pressureMax"));
    QVERIFY(config[1]->Dependencies.empty());

    // No-break spaces stand in exactly three titles.
    QStringList withNbsp;
    for (const auto &block : config)
        for (const auto &s : block->Settings)
            if (s->Title.contains(QChar(0x00A0)))
                withNbsp
                    << QStringLiteral("%1:%2").arg(s->CodeName).arg(s->Title.count(QChar(0xA0)));
    // Entries have the form name:count. A no-break space looks like a normal one in an editor, so
    // a title that loses or gains one would otherwise change unnoticed.
    QCOMPARE(withNbsp,
             QStringList({"relay2LowTime:4", "relay2HighTime:4", "relay2SecondPumpDelayTime:3"}));

    // The cast gives null both for a missing validator and for one of another class, and the check
    // after it stops the test before the bounds are read.
    const auto *pidTime =
        dynamic_cast<TFloatRangeValidator *>(Find(config, "pidTime")->Validator.get());
    QVERIFY(pidTime);
    QCOMPARE(pidTime->VMin, 0.01);
    QCOMPARE(pidTime->VMax, 9.99);
    QVERIFY(Find(config, "modbusStopBits")->ReadOnly);
    QVERIFY(!Find(config, "modbusAddress")->ReadOnly);
    // With no validator, typed text for this setting is limited only by what its kind can hold.
    QVERIFY(!Find(config, "userPressureCorrectionCoefficient")->Validator);
}

// Over all sections: a setting in the first section, in description order,
// that has its code name (any case), a section by its exact name.
void TestSettings::lookups() {
    // Both sections carry a setting called "shared" apart from its case, and loading accepts that:
    // code names need not be unique across sections.
    TDeviceConfig config;
    LoadSettingsPatterns(config, R"([
        {"name":"first","title":"F","offset":0,"settings":[
            {"type":"word","name":"shared","title":"S"}]},
        {"name":"second","title":"S","offset":10,"settings":[
            {"type":"word","name":"Shared","title":"S"},{"type":"int","name":"own","title":"O"}]}])");
    // "SHARED" matches the names in both sections, so the result shows which one wins. The section
    // comes back together with the setting, since the setting alone doesn't tell where it was
    // found.
    const TNamedSetting shared = SettingByCodeName(config, "SHARED");
    QCOMPARE(shared.Block, config[0].get());
    QCOMPARE(shared.Setting, config[0]->Settings[0].get());
    const TNamedSetting own = SettingByCodeName(config, "own");
    QCOMPARE(own.Block, config[1].get());
    QCOMPARE(own.Setting, config[1]->Settings[1].get());
    // A miss gives two null pointers and no exception; Find relies on this to detect an unknown
    // name.
    const TNamedSetting absent = SettingByCodeName(config, "absent");
    QVERIFY(!absent.Block && !absent.Setting);

    QCOMPARE(SectionByName(config, "second"), config[1].get());
    // Unlike setting names, section names are compared with their case: "Second" does not find
    // "second".
    QVERIFY(!SectionByName(config, "Second"));
    QVERIFY(!SectionByName(config, "absent"));
}

// The maps are written out in full so that a setting moved, inserted or changed in width is caught
// with its address. In "main", 29 settings of which 14 take two registers give 29 + 14 = 43, from
// 1000 to 1042.
void TestSettings::registerMap_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<qint32>("address");
    QTest::addColumn<qint32>("count");
    QTest::addColumn<QString>("map");
    QTest::newRow("main") << 0 << 1000 << 43
                          << "version 1000, pressureUnits 1001, leakSensorExists 1002, "
                             "consumptionSensorType 1003, consumptionClicks 1004-1005, "
                             "controlMode 1006, pressureMin 1007-1008, pressureMax 1009-1010, "
                             "lowPressureResponseTime 1011-1012, pumpMinWorkingTime 1013-1014, "
                             "pumpMaxWorkingTime 1015-1016, userPressureZeroPoint 1017-1018, "
                             "userPressureCorrectionCoefficient 1019-1020, autoErrorResetTime "
                             "1021, waterValuePerSession 1022, pumpRestTime 1023, lightMode 1024, "
                             "pumpPercentMin 1025-1026, pumpPercentMax 1027-1028, pidP 1029-1030, "
                             "pidI 1031-1032, pidD 1033-1034, pidTime 1035-1036, relay2Mode 1037, "
                             "relay2LowTime 1038, relay2HighTime 1039, "
                             "relay2SecondPumpStartPercent 1040, relay2SecondPumpStopPercent "
                             "1041, relay2SecondPumpDelayTime 1042";
    QTest::newRow("currentData") << 1 << 1100 << 14
                                 << "currentPressure 1100-1101, currentPower 1102-1103, "
                                    "waterValue 1104-1105, instantWaterValue 1106-1107, "
                                    "pumpWorkingTime 1108-1109, isLeak 1110, isWorking 1111, "
                                    "errorCode 1112-1113";
    QTest::newRow("modbusData") << 2 << 1500 << 4
                                << "modbusAddress 1500, modbusSpeed 1501, modbusParity 1502, "
                                   "modbusStopBits 1503";
}

// The order of the description is the device's register map.
void TestSettings::registerMap() {
    QFETCH(int, section);
    QFETCH(qint32, address);
    QFETCH(qint32, count);
    QFETCH(QString, map);
    const TDeviceConfig config = LoadEmbedded();
    const TSettingsBlock &block = *config[section];
    // Both results come back through reference arguments.
    qint32 a = 0, c = 0;
    block.RegistersToRead(a, c);
    QCOMPARE(a, address);
    QCOMPARE(c, count);

    QStringList actual;
    // Addresses follow from the section's offset plus the widths of the settings before, so one
    // inserted setting shifts all that come after it in the section. The walk here repeats that
    // sum independently of RegistersToRead.
    qint32 next = block.Offset;
    for (const auto &s : block.Settings) {
        const qint32 n = s->RegistersCount();
        // A width other than 1 is printed as a pair. A setting of three registers would still push
        // the next address one too far, and the comparison would fail there.
        actual << (n == 1 ? QStringLiteral("%1 %2").arg(s->CodeName).arg(next)
                          : QStringLiteral("%1 %2-%3").arg(s->CodeName).arg(next).arg(next + 1));
        next += n;
    }
    QCOMPARE(actual.join(QStringLiteral(", ")), map);
}

// An empty kind means that no setting is created. The rows "flo" and "floats" show that the whole
// type name has to match, not just a beginning, and a type that is absent or not a string counts
// as unknown.
void TestSettings::registryIgnoresCase_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("kind");
    QTest::newRow("Float") << QByteArray(R"({"type":"Float","name":"a","title":"A"})") << "float";
    QTest::newRow("WORDBOOL") << QByteArray(R"({"type":"WORDBOOL","name":"a","title":"A"})")
                              << "wordBool";
    QTest::newRow("deviceversion")
        << QByteArray(R"({"type":"deviceversion","name":"a","title":"A"})") << "deviceVersion";
    QTest::newRow("prefix") << QByteArray(R"({"type":"flo","name":"a","title":"A"})") << "";
    QTest::newRow("longer") << QByteArray(R"({"type":"floats","name":"a","title":"A"})") << "";
    QTest::newRow("absent") << QByteArray(R"({"name":"a","title":"A"})") << "";
    QTest::newRow("number") << QByteArray(R"({"type":5,"name":"a","title":"A"})") << "";
}

void TestSettings::registryIgnoresCase() {
    QFETCH(QByteArray, setting);
    QFETCH(QString, kind);
    // CreateSetting answers an unknown type with null and does not throw; the exception for it
    // appears only when a whole description is loaded, as in constructionErrors.
    const auto setting_ = CreateSetting(QJsonDocument::fromJson(setting).object());
    QString actual;
    if (dynamic_cast<TFloatSetting *>(setting_.get()))
        actual = "float";
    else if (dynamic_cast<TWordBoolSetting *>(setting_.get()))
        actual = "wordBool";
    else if (dynamic_cast<TDeviceVersionSetting *>(setting_.get()))
        actual = "deviceVersion";
    else if (setting_)
        actual = "other";
    // A created setting of some further class gives "other", so a wrong match can't pass for the
    // empty text of a refused type.
    QCOMPARE(actual, kind);
}

// Members that are absent, or present in a form the description does not
// use, fall back to their defaults without an error.
void TestSettings::optionalMembers() {
    TDeviceConfig config;
    // Only a JSON true makes a setting read-only: the text "true" and the number 1 both leave it
    // writable. The first validator type is spelt "intrange" to show that its case is ignored too,
    // while an unknown type, or a validator that is plain text, gives no validator.
    LoadSettingsPatterns(config,
                         Section(R"([{"type":"word","name":"a","title":"A","readOnly":"true",
                     "validator":{"type":"intrange","min":1,"max":5}},
                    {"type":"float","name":"b","title":"B","readOnly":1,
                     "validator":{"type":"noSuchCheck","min":1,"max":5}},
                    {"type":"word","name":"c","title":"C","readOnly":true,"validator":"intRange",
                     "values":"x"},
                    {"type":"wordBool","name":"d","title":"D","values":["a","b","c"]}])"));
    // A second load into the same config appends and does not replace, so this empty section
    // becomes config[1].
    LoadSettingsPatterns(config, Section("[]"));
    const TSettingsBlock &block = *config[0];
    QVERIFY(!block.Settings[0]->ReadOnly);
    QVERIFY(dynamic_cast<TIntRangeValidator *>(block.Settings[0]->Validator.get()));
    QVERIFY(!block.Settings[1]->ReadOnly);
    QVERIFY(!block.Settings[1]->Validator);
    QVERIFY(block.Settings[2]->ReadOnly);
    QVERIFY(!block.Settings[2]->Validator);
    QVERIFY(!block.Settings[2]->ValuesList);
    // A wordBool keeps its own two texts even when the description supplies a list of three.
    QCOMPARE(*block.Settings[3]->ValuesList, QStringList({"Нет", "Да"}));
    QVERIFY(block.Settings[0]->DefaultValue.isEmpty());
    QVERIFY(block.Dependencies.empty());
    // Inside one section the lookup ignores case as well: "B" finds the setting named "b".
    QCOMPARE(block.SettingByCodeName("B"), block.Settings[1].get());
    QVERIFY(!block.SettingByCodeName("e"));

    // The count starts at -1 so that the 0 expected below must really have been written. An empty
    // section still reports its own offset as the address.
    qint32 address = 0, count = -1;
    config[1]->RegistersToRead(address, count);
    QCOMPARE(address, 10);
    QCOMPARE(count, 0);
}

// Two classes of error are told apart. EJsonError covers text that is no valid JSON and members
// that are missing or of the wrong JSON type; a plain Exception covers a setting or rule whose
// type is unknown.
void TestSettings::constructionErrors_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message"); // a regular expression over the whole message

    // A valid settings array for the rows about rules, so the error can only come from the rule
    // itself.
    const QByteArray ok = R"([{"type":"word","name":"a","title":"A"}])";
    QTest::newRow("syntax") << QByteArray("[{") << "EJsonError"
                            << "JSON syntax error.*";
    QTest::newRow("root object") << QByteArray("{}") << "EJsonError"
                                 << ".*not a JSON array";
    QTest::newRow("element not object") << QByteArray("[1]") << "EJsonError"
                                        << ".*element 0 is not an object";
    QTest::newRow("missing offset")
        << QByteArray(R"([{"name":"s","title":"S","settings":[]}])") << "EJsonError"
        << "Required JSON member \"offset\" is missing";
    // Numbers are not converted from text: "10" in quotes is an error even though it would parse.
    QTest::newRow("offset as text")
        << QByteArray(R"([{"name":"s","title":"S","offset":"10","settings":[]}])") << "EJsonError"
        << "JSON member \"offset\" is not an integer number";
    QTest::newRow("settings not array")
        << QByteArray(R"([{"name":"s","title":"S","offset":1,"settings":{}}])") << "EJsonError"
        << "JSON member \"settings\" is not an array";
    QTest::newRow("setting without title")
        << Section(R"([{"type":"word","name":"a"}])") << "EJsonError"
        << "Required JSON member \"title\" is missing";
    // The message quotes the offending object written out again from QJsonObject, which keeps its
    // keys sorted. That is why "type" comes last here though the input has it first. Escaping is
    // needed because braces have a meaning in a regular expression.
    QTest::newRow("unknown setting type")
        << Section(R"([{"type":"double","name":"a","title":"A"}])") << "Exception"
        << QRegularExpression::escape(
               R"(Invalid setting pattern {"name":"a","title":"A","type":"double"})");
    // With no type at all the same message is used, and the "ä" shows that non-ASCII names arrive
    // in it unchanged.
    QTest::newRow("setting without type")
        << Section(R"([{"name":"ä","title":"A"}])") << "Exception"
        << QRegularExpression::escape(R"(Invalid setting pattern {"name":"ä","title":"A"})");
    // A known validator type with a missing bound is an error, while an unknown validator type is
    // merely ignored, as optionalMembers shows.
    QTest::newRow("intRange without max")
        << Section(
               R"([{"type":"int","name":"a","title":"A","validator":{"type":"intRange","min":1}}])")
        << "EJsonError"
        << "Required JSON member \"max\" is missing";
    // The section's "validators" member holds the rules between settings. An unknown type there
    // stops the load, unlike in a setting's own "validator".
    QTest::newRow("unknown dependency type")
        << Section(ok, R"(,"validators":[{"type":"compareInt","source":"a","target":"a"}])")
        << "Exception"
        << QRegularExpression::escape(
               R"(Invalid validator pattern {"source":"a","target":"a","type":"compareInt"})");
    QTest::newRow("dependency without source")
        << Section(ok, R"(,"validators":[{"type":"compareFloat","target":"a"}])") << "EJsonError"
        << "Required JSON member \"source\" is missing";
}

void TestSettings::constructionErrors() {
    QFETCH(QByteArray, json);
    QFETCH(QString, className);
    QFETCH(QString, message);
    TDeviceConfig config;
    // Caught by hand and not with the throw macro, because the class name and the message are both
    // compared.
    try {
        LoadSettingsPatterns(config, json);
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(e.className(), className);
        // Anchoring makes the expression cover the whole message, so extra text before or after it
        // fails the row.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(message))
                     .match(e.message())
                     .hasMatch(),
                 qPrintable(e.message()));
    }
    // The section being built when the error came up must not remain in the config half filled.
    QVERIFY(config.empty());
}

void TestSettings::sectionsBeforeAnErrorStay() {
    TDeviceConfig config;
    // The second section lacks its offset, so the error comes after the first is complete. Loading
    // is not all or nothing: a caller that catches the error still holds the sections read before
    // it.
    QVERIFY_THROWS_EXCEPTION(
        EJsonError,
        LoadSettingsPatterns(config, R"([{"name":"a","title":"A","offset":1,"settings":[]},
                                                     {"name":"b","title":"B","settings":[]}])"));
    QCOMPARE(config.size(), 1u);
    QCOMPARE(config[0]->Name, QStringLiteral("a"));
}

void TestSettings::encodings_data() {
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TRegisters>("registers");
    QTest::addColumn<QByteArray>("file");
    // -2 is 0xFFFFFFFE, so the low half 0xFFFE goes first and 0xFFFF second; in the file the same
    // value is the bytes FE FF FF FF.
    QTest::newRow("int -2") << "pumpWorkingTime"
                            << "-2" << TRegisters{0xFFFE, 0xFFFF}
                            << QByteArray::fromHex("FEFFFFFF");
    // 1.0 is 0x3F800000 as a float: low half 0x0000, high half 0x3F80, and the file bytes 00 00 80
    // 3F.
    QTest::newRow("float 1.0") << "currentPressure"
                               << "1" << TRegisters{0x0000, 0x3F80}
                               << QByteArray::fromHex("0000803F");
    // 4660 is 0x1234. A word takes one register, and its low byte 34 comes first in the file.
    QTest::newRow("word 0x1234") << "modbusStopBits"
                                 << "4660" << TRegisters{0x1234} << QByteArray::fromHex("3412");
}

// Registers and file carry the same bytes: low half first, little-endian.
void TestSettings::encodings() {
    QFETCH(QString, codeName);
    QFETCH(QString, text);
    QFETCH(TRegisters, registers);
    QFETCH(QByteArray, file);
    const TDeviceConfig config = LoadEmbedded();
    TSetting *setting = Find(config, codeName);
    setting->ValueFromString(text);

    // One register more than needed, with writing started at index 1, shows that the setting
    // honours the offset it is given. The offset must then have moved on by the setting's width,
    // from 1 to 3 for an int, because a section's settings are written one after another with it.
    TRegisters actual(registers.size() + 1, 0xAAAA);
    qint32 offset = 1;
    setting->ToRegisters(actual, offset);
    QCOMPARE(offset, 1 + registers.size());
    QCOMPARE(actual.mid(1), registers);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // ToFile needs a running checksum to work on; its value is not compared here.
    quint32 crc = 0;
    setting->ToFile(buffer, crc);
    QCOMPARE(buffer.data(), file);
    // Writing to the file also brings the setting's file copy up to the written value, so no
    // difference from the file is left.
    QVERIFY(!setting->HasChangedFile());

    // Back from registers: the device's copy and the edited copy agree, the
    // file's copy is left alone.
    setting->ValueFromString("0");
    offset = 1;
    setting->FromRegisters(actual, offset);
    // The file copy still holds the value written above, and the edited value has come back from
    // the registers, so both show the same text.
    QCOMPARE(setting->GetDisplayValue(), setting->GetDisplayFile());
    QVERIFY(!setting->HasChanged());
    // Only the edited copy changes here, while the device's copy stays as read, and that gap is
    // what HasChanged reports.
    setting->ValueFromString("0");
    QVERIFY(setting->HasChanged());
}

// Values are shown with at least two and at most six decimals, and zeros beyond the second are
// dropped. The expected texts are written with a point, and the helper swaps in a comma for the
// rows that need it.
void TestSettings::floatDisplay_data() {
    QTest::addColumn<bool>("comma");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    for (const bool comma : {true, false}) {
        const auto row = [comma](const char *name, float value, QString text) {
            if (comma)
                text.replace(u'.', u',');
            QTest::addRow("%s %s", comma ? "comma" : "point", name) << comma << value << text;
        };
        row("0.15", 0.15f, "0.15");
        row("2", 2.0f, "2.00");
        // The seventh decimal rounds up: 0.1234567 becomes 0.123457.
        row("0.1234567", 0.1234567f, "0.123457");
        // The float nearest to 100.1 is about 100.0999985, and six decimals are enough to show it.
        row("100.1", 100.1f, "100.099998");
        // Stored as about 9.9899998, this rounds to 9.990000 at six decimals, and dropping the
        // zeros gives 9.99.
        row("9.99", 9.99f, "9.99");
        row("0.01", 0.01f, "0.01");
        row("-1.5", -1.5f, "-1.50");
        // 1/128 is exactly 0.0078125, a true tie at the sixth decimal. It goes up to 0.007813,
        // where rounding to even would give 0.007812.
        row("1/128 tie", 1.0f / 128, "0.007813");
        // A negative value that rounds to zero loses its sign, so "-0.00" never appears.
        row("-1e-7", -1e-7f, "0.00");
        row("123456", 123456.0f, "123456.00");
    }
}

void TestSettings::floatDisplay() {
    QFETCH(bool, comma);
    QFETCH(float, value);
    QFETCH(QString, text);
    QLocale::setDefault(comma ? QLocale(QLocale::Russian) : QLocale(QLocale::English));
    const TDeviceConfig config = LoadEmbedded();
    auto *setting = dynamic_cast<TFloatSetting *>(Find(config, "pidP"));
    // Set directly and not through text, so the formatter gets exactly this float and neither
    // parsing nor a validator can alter it.
    setting->Value = value;
    setting->FileValue = value;
    QCOMPARE(setting->GetDisplayValue(), text);
    QCOMPARE(setting->GetDisplayFile(), text);
    // The default ("0,1" in the description) in the same pattern.
    QCOMPARE(setting->GetDisplayDefault(), comma ? QStringLiteral("0,10") : QStringLiteral("0.10"));
}

void TestSettings::wordDisplay() {
    const TDeviceConfig config = LoadEmbedded();
    auto *units = dynamic_cast<TWordSetting *>(Find(config, "pressureUnits"));
    // A value that has an entry in the setting's list is shown as that text. 3 has none and falls
    // back to its digits, so an unexpected value from a device stays visible.
    units->Value = 1;
    QCOMPARE(units->GetDisplayValue(), QStringLiteral("МПа"));
    units->Value = 3;
    QCOMPARE(units->GetDisplayValue(), QStringLiteral("3"));

    auto *version = dynamic_cast<TWordSetting *>(Find(config, "version"));
    // The high byte is the major number and the low byte the minor: 0x0203 shows as 2.3. Both are
    // printed in decimal without padding, hence 0x0A00 gives 10.0.
    version->Value = 0x0203;
    QCOMPARE(version->GetDisplayValue(), QStringLiteral("2.3"));
    QCOMPARE(VersionToStr(0x0A00), QStringLiteral("10.0"));
    QCOMPARE(VersionToStr(0xFFFF), QStringLiteral("255.255"));

    // Defaults go through the same translation as values: a list setting shows its text, while the
    // address shows a plain number.
    QCOMPARE(Find(config, "consumptionSensorType")->GetDisplayDefault(), QStringLiteral("Нет"));
    QCOMPARE(Find(config, "leakSensorExists")->GetDisplayDefault(), QStringLiteral("Нет"));
    QCOMPARE(Find(config, "modbusSpeed")->GetDisplayDefault(), QStringLiteral("9600"));
    QCOMPARE(Find(config, "modbusAddress")->GetDisplayDefault(), QStringLiteral("10"));
}

void TestSettings::defaultColumnAsTheValues_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<QString>("text");
    // The description writes its float defaults with a comma, or as whole
    // numbers; the default column follows the locale like the value columns.
    const struct {
        const char *Name;
        QLocale Locale;
    } locales[] = {{"C", QLocale::c()}, {"ru_RU", QLocale(QLocale::Russian, QLocale::Russia)}};
    for (const auto &[name, locale] : locales) {
        const auto row = [&](const char *codeName, QString text) {
            // Affects only the rows containing a point; the whole number and the list text pass
            // through unchanged in both locales.
            text.replace(u'.', locale.decimalPoint());
            QTest::addRow("%s %s", name, codeName) << locale << codeName << text;
        };
        row("pressureMin", "0.15");
        row("pidP", "0.10");
        // The default is a whole number, yet the column shows two decimals, because the text
        // follows the setting's kind and not the way the description spells it.
        row("pumpPercentMin", "15.00");
        row("userPressureZeroPoint", "0.00");
        row("consumptionClicks", "100");
        row("controlMode", "Линейный");
    }
}

void TestSettings::defaultColumnAsTheValues() {
    QFETCH(QLocale, locale);
    QFETCH(QString, codeName);
    QFETCH(QString, text);
    QLocale::setDefault(locale);
    const TDeviceConfig config = LoadEmbedded();
    TSetting *setting = Find(config, codeName);
    QCOMPARE(setting->GetDisplayDefault(), text);
    // Every setting with a default, reset to it, shows the default column's
    // text in each value column: one pattern and one separator per setting.
    for (const auto &block : config)
        for (const auto &s : block->Settings) {
            // An empty text marks a setting without a default, and there is nothing to reset it
            // to.
            if (s->DefaultValue.isEmpty())
                continue;
            // ParseValue is used here because ValueFromString would run the validator first, and
            // that takes only the locale's separator: a default of "0,15" on the C locale would be
            // corrected away before it was parsed.
            s->ParseValue(s->DefaultValue);
            // Makes the parsed value the device's copy too, which is what GetDisplayOrig shows.
            s->ApplyChange();
            const QString shown = s->GetDisplayDefault();
            QVERIFY2(s->GetDisplayValue() == shown && s->GetDisplayOrig() == shown,
                     qPrintable(s->CodeName + ": " + s->GetDisplayValue() + " / " + shown));
        }
}

// Text that is no number and a number that doesn't fit are handled differently. Without a
// validator the first gives 0 and the second throws; with one, both end at a bound, so nothing is
// left to refuse.
void TestSettings::typedText_data() {
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("display");
    // Without a validator, a number the kind cannot hold is refused: the
    // value stays (Refused), never wrapped or zeroed.
    QTest::newRow("word 70000") << false << "modbusStopBits"
                                << "70000" << Refused;
    // Cut to 16 bits, -1 would turn into 65535, which is a legal value and would go unnoticed.
    QTest::newRow("word -1") << false << "modbusStopBits"
                             << "-1" << Refused;
    QTest::newRow("word 65535") << false << "modbusStopBits"
                                << "65535"
                                << "65535";
    // A number followed by other characters is not read up to the first bad one: the result is 0
    // and not 12.
    QTest::newRow("word junk") << false << "modbusStopBits"
                               << "12a"
                               << "0";
    QTest::newRow("int -7") << false << "pumpWorkingTime"
                            << "-7"
                            << "-7";
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
    QTest::newRow("int overflow") << false << "pumpWorkingTime"
                                  << "2147483648" << Refused;
    for (const bool comma : {false, true}) {
        const char *locale = comma ? "comma" : "point";
        const QString half = comma ? "0,50" : "0.50";
        // Without a validator a float accepts a point or a comma whatever the locale; only the
        // display follows the locale.
        QTest::addRow("%s: 0.5", locale) << comma << "currentPower"
                                         << "0.5" << half;
        QTest::addRow("%s: 0,5", locale) << comma << "currentPower"
                                         << "0,5" << half;
        QTest::addRow("%s: junk", locale) << comma << "currentPower"
                                          << "x1" << (comma ? "0,00" : "0.00");
    }
    // Thousands separators are not understood. With two different separators the text is no number
    // at all, so it gives 0 and not 1000.5.
    QTest::newRow("point: grouping") << false << "currentPower"
                                     << "1,000.5"
                                     << "0.00";
    QTest::newRow("comma: two separators") << true << "currentPower"
                                           << "1.000,5"
                                           << "0,00";
    // 1e39 fits a double but lies above the float limit of about 3.4e38, so the check has to be
    // made against the narrower type.
    QTest::newRow("float overflow") << false << "currentPower"
                                    << "1e39" << Refused;
    // 400 nines are too large even for a double, whose limit is about 1.8e308. This must be
    // refused as too large and not taken for junk, which would give 0.
    QTest::newRow("float overflow of a double") << true << "currentPower"
                                                << "-" + QString(400, '9') << Refused;
    // With a validator, the text is clamped into range before it is parsed.
    QTest::newRow("1..999: 0") << false << "consumptionClicks"
                               << "0"
                               << "1";
    QTest::newRow("1..999: 1000") << false << "consumptionClicks"
                                  << "1000"
                                  << "999";
    // For a validator, text that is no number counts as below the range and becomes the minimum.
    QTest::newRow("1..999: abc") << false << "consumptionClicks"
                                 << "abc"
                                 << "1";
    QTest::newRow("1..999: -5") << false << "consumptionClicks"
                                << "-5"
                                << "1";
    QTest::newRow("1..999: 500") << false << "consumptionClicks"
                                 << "500"
                                 << "500";
    QTest::newRow("word 0..999: 5") << false << "relay2LowTime"
                                    << "5"
                                    << "5";
    QTest::newRow("word 0..999: 1500") << false << "relay2LowTime"
                                       << "1500"
                                       << "999";
    QTest::newRow("word 0..10800: 20000") << false << "pumpRestTime"
                                          << "20000"
                                          << "10800";
    // A number too large for any integer takes the bound on its side too.
    QTest::newRow("word 0..10800: 99999999999") << false << "pumpRestTime"
                                                << "99999999999"
                                                << "10800";
    // Twenty nines exceed 64 bits as well. The sign still decides the bound, so this goes to 1 and
    // the positive row after it to 999.
    QTest::newRow("1..999: -99999999999999999999") << false << "consumptionClicks"
                                                   << "-99999999999999999999"
                                                   << "1";
    QTest::newRow("1..999: 99999999999999999999") << false << "consumptionClicks"
                                                  << "99999999999999999999"
                                                  << "999";
    QTest::newRow("0.01..9.99: beyond a double") << true << "pidTime"
                                                 << "1" + QString(400, '0') + ",5"
                                                 << "9,99";
    QTest::newRow("0.01..9.99: below a double") << true << "pidTime"
                                                << "-1" + QString(400, '0') << "0,01";
    // Too small for a double, so it is at most zero in effect; that is below 0.01, and the minimum
    // is taken.
    QTest::newRow("0.01..9.99: 1e-400") << false << "pidTime"
                                        << "1e-400"
                                        << "0.01";
    QTest::newRow("0.01..9.99: 0") << true << "pidTime"
                                   << "0"
                                   << "0,01";
    QTest::newRow("0.01..9.99: 12") << true << "pidTime"
                                    << "12"
                                    << "9,99";
    QTest::newRow("0.01..9.99: 1,5") << true << "pidTime"
                                     << "1,5"
                                     << "1,50";
    // The validator takes only the locale's separator, unlike StrToSingleDef.
    QTest::newRow("0.01..9.99: 0.5 on comma") << true << "pidTime"
                                              << "0.5"
                                              << "0,01";
    // The same text as in the row before is a valid number here, because the locale now uses a
    // point.
    QTest::newRow("0.01..9.99: 0.5 on point") << false << "pidTime"
                                              << "0.5"
                                              << "0.50";
    // The value lies inside the range and is kept; the shorter text comes from the display's six
    // decimals.
    QTest::newRow("0..100: 0,1234567") << true << "pumpPercentMax"
                                       << "0,1234567"
                                       << "0,123457";
    // The lower bound is inclusive at zero as far as the display can show, so a negative entry
    // becomes 0,00.
    QTest::newRow("positive: -1") << true << "pressureMin"
                                  << "-1"
                                  << "0,00";
    // The upper bound still fits a float, so the corrected text is parsed and not refused, unlike
    // 1e39 without a validator. The long number is the exact decimal value of the float nearest to
    // 3.4e38.
    QTest::newRow("positive: 1e39") << false << "pressureMin"
                                    << "1e39"
                                    << "339999995214436424907732413799364296704.00";
}

// Typed text: parsed by the setting's kind, corrected first by its validator.
void TestSettings::typedText() {
    QFETCH(bool, comma);
    QFETCH(QString, codeName);
    QFETCH(QString, text);
    QFETCH(QString, display);
    QLocale::setDefault(comma ? QLocale(QLocale::Russian) : QLocale(QLocale::English));
    const TDeviceConfig config = LoadEmbedded();
    TSetting *setting = Find(config, codeName);
    // Starting from 1 makes a value wrongly reset to zero visible when the text is refused.
    setting->ValueFromString("1");
    // Here the column is a marker and not a text to compare: the call must throw and the display
    // must be as it was before.
    if (display == Refused) {
        const QString before = setting->GetDisplayValue();
        QVERIFY_THROWS_EXCEPTION(EConvertError, setting->ValueFromString(text));
        QCOMPARE(setting->GetDisplayValue(), before);
        return;
    }
    setting->ValueFromString(text);
    QCOMPARE(setting->GetDisplayValue(), display);
}

void TestSettings::floatChangeThreshold_data() {
    QTest::addColumn<float>("from");
    QTest::addColumn<float>("to");
    QTest::addColumn<bool>("changed");
    QTest::newRow("0.1 to 0.1000001") << 0.1f << 0.1000001f << false;
    QTest::newRow("0.1 to 0.100002") << 0.1f << 0.100002f << true;
    QTest::newRow("equal") << 5.0f << 5.0f << false;
    // 2^-20 is about 0.00000095 and does not count as a change, while 2^-19 in the next row, about
    // 0.0000019, does. The threshold therefore lies between the two, and a value that merely went
    // through text and back isn't reported as edited.
    QTest::newRow("1 to 1 + 2^-20") << 1.0f << 1.0f + 1.0f / (1 << 20) << false;
    QTest::newRow("1 to 1 + 2^-19") << 1.0f << 1.0f + 1.0f / (1 << 19) << true;
    // An erased EEPROM reads as all ones, a NaN.
    const float erased = std::bit_cast<float>(0xFFFFFFFFu);
    // Its bit pattern differs from that of all ones, so the last row shows that two NaNs count as
    // equal whatever their bits.
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    // A difference with NaN is NaN, and comparing that with a threshold is false, so a plain
    // distance test would report no change. A setting read as NaN could then never be seen as
    // edited.
    QTest::newRow("NaN to 0.5") << erased << 0.5f << true;
    QTest::newRow("0.5 to NaN") << 0.5f << quiet << true;
    QTest::newRow("NaN to 0") << erased << 0.0f << true;
    QTest::newRow("NaN to another NaN") << erased << quiet << false;
}

void TestSettings::floatChangeThreshold() {
    QFETCH(float, from);
    QFETCH(float, to);
    QFETCH(bool, changed);
    const TDeviceConfig config = LoadEmbedded();
    auto *setting = dynamic_cast<TFloatSetting *>(Find(config, "pidD"));
    setting->Value = from;
    // Records the starting value as the device's copy. The file copy is set separately on the next
    // line, so both comparisons below start from the same number.
    setting->ApplyChange();
    setting->FileValue = from;
    setting->Value = to;
    QCOMPARE(setting->HasChanged(), changed);
    QCOMPARE(setting->HasChangedFile(), changed);
}

void TestSettings::validatorIsValid() {
    // Makes the comma the separator, so that "0,01" is a number to the validator and "5.5" is not.
    QLocale::setDefault(QLocale(QLocale::Russian));
    const TDeviceConfig config = LoadEmbedded();
    // The reference points into the config, which therefore has to stay in scope. The bounds
    // themselves are valid: 1 and 999 pass, 0 and 1000 do not.
    const TValueValidator &clicks = *Find(config, "consumptionClicks")->Validator;
    QVERIFY(!clicks.IsValid("abc"));
    QVERIFY(!clicks.IsValid("0"));
    QVERIFY(clicks.IsValid("1"));
    QVERIFY(clicks.IsValid("999"));
    QVERIFY(!clicks.IsValid("1000"));
    const TValueValidator &pidTime = *Find(config, "pidTime")->Validator;
    QVERIFY(pidTime.IsValid("0,01"));
    QVERIFY(pidTime.IsValid("9,99"));
    QVERIFY(!pidTime.IsValid("0,009"));
    QVERIFY(!pidTime.IsValid("10"));
    QVERIFY(!pidTime.IsValid("5.5"));
}

// A pattern whose maximum lies below its minimum is a slip in the file, not a
// reason to stop: every value is refused and corrected to the maximum.
void TestSettings::reversedRangeTakesItsMaximum() {
    // One object with whole-number bounds serves both validators, so the float one has to accept
    // integers from JSON.
    const QJsonObject range{{"min", 10}, {"max", 3}};
    const TIntRangeValidator whole(range);
    const TFloatRangeValidator real(range);
    // The texts cover a number between the bounds, one below both, one above both, and no number.
    // Raising to the minimum first and lowering to the maximum last gives the expected result: -1
    // goes to 10 and then to 3. std::clamp can't stand in for this, as its behaviour is undefined
    // with reversed bounds.
    for (const QString value : {"5", "-1", "99", "x"}) {
        QVERIFY(!whole.IsValid(value));
        QCOMPARE(whole.FixValue(value), QStringLiteral("3"));
        QVERIFY(!real.IsValid(value));
        QCOMPARE(real.FixValue(value), FormatFloatValue(3));
    }
}

void TestSettings::pressureDependency() {
    QLocale::setDefault(QLocale(QLocale::Russian));
    const TDeviceConfig config = LoadEmbedded();
    TSettingsBlock &main = *config[0];
    TSetting *min = main.SettingByCodeName("pressureMin");
    TSetting *max = main.SettingByCodeName("pressureMax");
    min->ValueFromString("0,15");
    max->ValueFromString("0,25");
    // Fixes 0.15 and 0.25 as the device's copies, against which the changes are judged further
    // down.
    main.ApplyChanges();

    min->ValueFromString("0,3");
    // Entering text does not enforce the rule; the caller runs this check afterwards with the
    // setting just edited. That one keeps its value and the other is moved to match, so raising
    // the minimum to 0.30 pulls the maximum up from 0.25.
    QVERIFY(main.CheckDependencies(min));
    QCOMPARE(min->GetDisplayValue(), QStringLiteral("0,30"));
    QCOMPARE(max->GetDisplayValue(), QStringLiteral("0,30"));

    max->ValueFromString("0,1");
    // The same rule from the other side: the argument decides which value survives, so the minimum
    // now drops from 0.30 to 0.10.
    QVERIFY(main.CheckDependencies(max));
    QCOMPARE(min->GetDisplayValue(), QStringLiteral("0,10"));
    QCOMPARE(max->GetDisplayValue(), QStringLiteral("0,10"));
    // Both differ from the applied 0.15 and 0.25, including the one moved by the rule, so both are
    // due to be written.
    QVERIFY(min->HasChanged());
    QVERIFY(max->HasChanged());

    // Equal values are valid; a setting no rule names is left alone.
    QVERIFY(!main.CheckDependencies(min));
    QVERIFY(!main.CheckDependencies(main.SettingByCodeName("pidP")));
    QCOMPARE(min->GetDisplayValue(), QStringLiteral("0,10"));
}

// A rule between settings that are not both floats is never satisfied but
// changes nothing; a rule naming an absent setting is skipped.
void TestSettings::dependencyBetweenNonFloats() {
    TDeviceConfig config;
    // The rule naming "gone" loads without an error, since the names are looked up only when the
    // check runs.
    LoadSettingsPatterns(
        config, Section(R"([{"type":"float","name":"f","title":"F"},
                            {"type":"int","name":"i","title":"I"}])",
                        R"(,"validators":[{"type":"compareFloat","source":"f","target":"i"},
                                          {"type":"compareFloat","source":"f","target":"gone"}])"));
    TSettingsBlock &block = *config[0];
    block.Settings[0]->ValueFromString("5");
    block.Settings[1]->ValueFromString("1");
    // True means that a rule was not satisfied, not that a value was changed: 5 and 1 both stay as
    // entered.
    QVERIFY(block.CheckDependencies(block.Settings[0].get()));
    QCOMPARE(block.Settings[0]->GetDisplayValue(), QStringLiteral("5.00"));
    QCOMPARE(block.Settings[1]->GetDisplayValue(), QStringLiteral("1"));
}

void TestSettings::writeRange_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<QStringList>("edits"); // name=text
    QTest::addColumn<qint32>("address");
    QTest::addColumn<TRegisters>("registers");

    // With no edits the address is the section's offset and the count 0, so the count is what
    // tells whether there is something to write.
    QTest::newRow("nothing") << 0 << QStringList() << 1000 << TRegisters();
    // A float edit sends both of its registers, low half first, and nothing around them.
    QTest::newRow("pumpPercentMin")
        << 0 << QStringList{"pumpPercentMin=1"} << 1025 << TRegisters{0x0000, 0x3F80};
    // Everything in between goes out with the values read from the device.
    TRegisters between = Numbered(43).mid(2, 41);
    // The slice starts at index 2, so its first register is 1002, the leak sensor, and its last is
    // 1042, the delay. These two take the edited values, and the 39 between keep what was read.
    // The row makes its edits in reverse order, which has no effect on the range.
    between.first() = 1;
    between.last() = 7;
    QTest::newRow("leak and delay")
        << 0 << QStringList{"relay2SecondPumpDelayTime=7", "leakSensorExists=1"} << 1002 << between;
    QTest::newRow("modbusAddress")
        << 2 << QStringList{"modbusAddress=17"} << 1500 << TRegisters{17};
    // Register 1501 is read as 0x0101, which is 257. Entering 1 and then 257 again leaves nothing
    // to write, because the value is compared with the device's copy and no flag remembers the
    // edit.
    QTest::newRow("edited back") << 2 << QStringList{"modbusSpeed=1", "modbusSpeed=257"} << 1500
                                 << TRegisters();
}

void TestSettings::writeRange() {
    QFETCH(int, section);
    QFETCH(QStringList, edits);
    QFETCH(qint32, address);
    QFETCH(TRegisters, registers);
    const TDeviceConfig config = LoadEmbedded();
    TSettingsBlock &block = *config[section];
    qint32 a = 0, c = 0;
    block.RegistersToRead(a, c);
    // Too few registers are refused rather than read past the array's end.
    if (c > 0)
        QVERIFY_THROWS_EXCEPTION(Exception, block.FromRegisters(Numbered(c - 1)));
    // A read sets the edited values along with the device's copies, so a section has no changes
    // right after it.
    block.FromRegisters(Numbered(c));
    QVERIFY(!block.HasChanges());

    for (const QString &edit : edits) {
        const QStringList parts = edit.split(u'=');
        block.SettingByCodeName(parts[0])->ValueFromString(parts[1]);
    }
    QCOMPARE(block.HasChanges(), !registers.isEmpty());
    // The range runs from the first changed setting to the last. It replaces the read range in a
    // and c, so the checks below use the size of the write.
    block.RegistersToWrite(a, c);
    QCOMPARE(a, address);
    QCOMPARE(c, registers.size());
    // Also keeps the size from going to -1 when there is nothing to write.
    if (c > 0) {
        TRegisters tooShort(c - 1);
        QVERIFY_THROWS_EXCEPTION(Exception, block.ToRegisters(tooShort));
    }
    TRegisters actual(c);
    // The array holds just the write range: its first element belongs to address a and not to the
    // section's offset.
    block.ToRegisters(actual);
    QCOMPARE(actual, registers);

    // Stands for a completed write: the edited values become the device's copies, and the range is
    // empty again.
    block.ApplyChanges();
    QVERIFY(!block.HasChanges());
    block.RegistersToWrite(a, c);
    QCOMPARE(c, 0);
}

void TestSettings::readOnlyInsideWriteRange() {
    const TDeviceConfig config = ReadOnlyBetween();
    TSettingsBlock &block = *config[0];
    block.SettingByCodeName("a")->ValueFromString("1");
    qint32 a = 0, c = 0;
    block.RegistersToWrite(a, c);
    // The range ends at a, so the read-only register right after it does no harm.
    QCOMPARE(c, 1);

    // This edit stretches the range to 10-13, across b at 11. Registers are written as one run, so
    // b would have to be sent as well.
    block.SettingByCodeName("c")->ValueFromString("2");
    const QString message("Internal error, invalid settings block, mix of RO and RW registers");
    try {
        block.RegistersToWrite(a, c);
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(e.className(), QStringLiteral("Exception"));
        QCOMPARE(e.message(), message);
    }
    // Four registers are exactly the size of the range, so the exception comes from the mix and
    // not from a short array. The fill value shows that nothing was stored before the throw.
    TRegisters registers(4, 0xAAAA);
    QVERIFY_THROWS_EXCEPTION(Exception, block.ToRegisters(registers));
    QCOMPARE(registers, TRegisters(4, 0xAAAA));
    // The failed attempt must not mark the edits as written; they are still pending.
    QVERIFY(block.HasChanges());
}

// A file's read-only values (version, units, live readings) are never taken
// over: the device keeps its own, so the section stays writable after a file
// differing in them is applied. The comparison still sees those differences.
void TestSettings::fileValuesSkipReadOnly() {
    const TDeviceConfig config = ReadOnlyBetween();
    TSettingsBlock &block = *config[0];
    auto *a = dynamic_cast<TWordSetting *>(block.SettingByCodeName("a"));
    auto *b = dynamic_cast<TWordSetting *>(block.SettingByCodeName("b"));
    // Sets the file copies directly, as if a file had been read, while the device's values are
    // still 0.
    a->FileValue = 1;
    b->FileValue = 5;
    QVERIFY(block.HasWritableChangesFile());

    // Only a takes over its file value. b keeps 0 and goes on differing from the file, and the two
    // file comparisons are there to tell these cases apart.
    block.ApplyFileValues();
    QCOMPARE(a->Value, quint16(1));
    QCOMPARE(b->Value, quint16(0));
    QVERIFY(b->HasChangedFile());
    QVERIFY(block.HasChangesFile());
    QVERIFY(!block.HasWritableChangesFile());
    QVERIFY(!b->HasChanged());
    qint32 address = 0, count = 0;
    // Had b been taken over as well, the range would cover 10-11 with a read-only register in it,
    // and this call would throw.
    block.RegistersToWrite(address, count);
    QCOMPARE(address, 10); // a alone
    QCOMPARE(count, 1);

    // Shown on its own, a file gives every value, read-only ones included.
    block.ApplyAllFileValues();
    // This call makes no exception for read-only settings, so the difference from the file is gone
    // as well.
    QCOMPARE(b->Value, quint16(5));
    QVERIFY(!block.HasChangesFile());

    // A section of live readings only: nothing to take, nothing to write.
    const TDeviceConfig embedded = LoadEmbedded();
    TSettingsBlock &current = *embedded[1];
    // Fourteen registers are the full width of this section. The values read differ from the file
    // copies, which were never loaded.
    current.FromRegisters(Numbered(14));
    current.ApplyFileValues();
    QVERIFY(current.HasChangesFile());
    QVERIFY(!current.HasChanges());
    // Differences from the file remain, but since no value was taken over there is no change
    // against the device.
    current.RegistersToWrite(address, count);
    QCOMPARE(count, 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header, and the
// generated code has to see that definition.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
