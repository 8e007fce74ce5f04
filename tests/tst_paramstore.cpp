/*
 * Tests a tree of sections and typed values, addressed by backslash paths, through its binary
 * image, its text lines and its lookup and editing calls. Small fixtures build a tree, helpers
 * turn it into bytes or lines and back, and the tests compare these whole forms, so a stray change
 * anywhere in the tree shows up. Slots ending in _data fill a table of rows, and the slot of the
 * same name runs once per row. Expected images are written by hand or built by a separate byte
 * builder, so a mistake in the store cannot hide in both sides of a comparison. Failures are
 * checked by exact class name and message, often along with what the tree still holds afterwards.
 */
#include "share/ParamStore.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using TSectionOp = std::function<void(TParamSection &)>;
// Lets QVariant hold the function type, which Qt Test needs to store operations as a column and to
// fetch them again with QFETCH.
Q_DECLARE_METATYPE(TSectionOp)

// Sections, paths and the stored forms of the parameter store, on the
// byte images and lines that other programs' files depend on.
class TestParamStore : public QObject {
    Q_OBJECT
private slots:
    // Two tests switch the default locale to Russian, which changes sorting and the decimal sign.
    // Qt Test calls this after each test function and row, also after a failed one, so the change
    // cannot leak into the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void byteImages_data();
    void byteImages();
    void autoSaveImage();
    void namesSortedAndUnique();
    void pathLookup_data();
    void pathLookup();
    void creationAndSelfPaths();
    void tryGetters();
    void refusedOperationsChangeNothing_data();
    void refusedOperationsChangeNothing();
    void renameAndMoveRewritePaths();
    void moveWhenCreatedTargetShiftsSource();
    void eraseAndClear();
    void copyValuesFrom();
    void textFormExample();
    void textRoundTrip();
    void textFileRoundTrip();
    void textReading();
    void textErrors_data();
    void textErrors();
    void showValues();
    void unknownValueTypeKept();
    void truncatedBinaryForm();
    void damagedBinaryForm_data();
    void damagedBinaryForm();
    void nestingLimit();
};

namespace {

// Little-endian byte images written out independently of the store.
struct TBytes {
    // The bytes so far. Each method appends and returns the object, so an image reads as one chain
    // in file order.
    QByteArray Data;
    TBytes &I32(qint32 Value) {
        char b[4];
        qToLittleEndian(Value, b);
        Data.append(b, 4);
        return *this;
    }
    TBytes &U8(int Value) {
        // Only the low eight bits are kept, so 255 becomes the single byte FF.
        Data.append(char(Value));
        return *this;
    }
    TBytes &Name(const QString &Text) {
        const QByteArray utf8 = Text.toUtf8();
        // The length counts UTF-8 bytes and not characters: a two-byte letter such as Ä is written
        // with length 2.
        I32(utf8.size());
        Data += utf8;
        return *this;
    }
    TBytes &Utf16(const QString &Text) {
        // The length is in bytes, twice the number of UTF-16 units: COM3 gives 8, then 43 00 4F 00
        // 4D 00 33 00 with the low byte first.
        I32(2 * Text.size());
        for (QChar c : Text)
            U8(c.unicode() & 0xFF).U8(c.unicode() >> 8);
        return *this;
    }
};

// Gives the binary image as an array, so that two trees can be compared by comparing bytes.
QByteArray Store(const TParamSection &Section) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Section.StoreValues(buffer);
    return buffer.data();
}

void Load(TParamSection &Section, const QByteArray &Bytes) {
    QBuffer buffer;
    // The data is set before the buffer is opened, because QBuffer ignores setData while it is
    // open. An exception from the load passes through to the caller.
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    Section.LoadValues(buffer);
}

QStringList Lines(const TParamSection &Section) {
    // Starts from an empty list, so the result holds this section's lines and nothing else.
    QStringList lines;
    Section.StoreValuesToStrings(lines);
    return lines;
}

// root: x = 2; A (x = 1; B (y = "3")); C
void Fixture(TParamSection &Root) {
    // Missing sections on the path are made along the way, so A and B need no call of their own.
    // The values differ, 2 in the root and 1 in A, so a lookup that lands in the wrong section
    // shows in the result.
    Root.GetValue(QStringLiteral("x"), true, vtInteger)->SetAsInteger(2);
    Root.GetValue(QStringLiteral("A\\x"), true, vtInteger)->SetAsInteger(1);
    Root.GetValue(QStringLiteral("A\\B\\y"), true, vtString)->SetAsString(QStringLiteral("3"));
    Root.GetSection(QStringLiteral("C"), true);
}

// Runs Call and checks the class and the message; an assertion's message
// must be the text followed by the source file and line.
void VerifyError(const std::function<void()> &Call, const QString &ClassName, const QString &Text) {
    // A failed check here returns from this helper and not from the test that called it. An
    // exception of a type outside the Exception family is not caught and goes on to the caller.
    try {
        Call();
        QFAIL("no error");
    } catch (const Exception &e) {
        // The name must be equal, so an error of a derived class does not pass for its base class.
        QCOMPARE(e.className(), ClassName);
        // The line number in an assertion's message changes when the store's source is edited, so
        // it is matched by a pattern. The text is escaped since it can contain backslashes and
        // dots.
        if (ClassName == QLatin1String("EAssertionFailed"))
            QVERIFY2(QRegularExpression(QStringLiteral("^%1 \\(Param\\w+\\.cpp, line \\d+\\)$")
                                            .arg(QRegularExpression::escape(Text)))
                         .match(e.message())
                         .hasMatch(),
                     qPrintable(e.message()));
        else
            QCOMPARE(e.message(), Text);
    }
}

} // namespace

void TestParamStore::byteImages_data() {
    // Each row pairs a function that builds the tree with the image it must give. A section is
    // written as its value count, its values, its section count and then its sections, with all
    // counts as four little-endian bytes.
    QTest::addColumn<TSectionOp>("build");
    QTest::addColumn<QByteArray>("image");

    QTest::newRow("empty root") << TSectionOp([](TParamSection &) {})
                                << QByteArray::fromHex("0000000000000000");
    // Read from the left: one value, a name of one byte, 78 for x, type byte 01, the number 5 in
    // four bytes with no size before it, and zero sections.
    QTest::newRow("Integer x = 5")
        << TSectionOp([](TParamSection &r) { r.GetValue("x", true, vtInteger)->SetAsInteger(5); })
        << QByteArray::fromHex("01000000 01000000 78 01 05000000 00000000");
    // A String has a size in front of its data: 02000000 for the two bytes 61 00 of one UTF-16
    // letter.
    QTest::newRow("String a") << TSectionOp([](TParamSection &r) {
        r.GetValue("s", true, vtString)->SetAsString("a");
    }) << QByteArray::fromHex("01000000 01000000 73 06 02000000 6100 00000000");
    // A new String value is empty without being set, and its size field is still written as zero.
    QTest::newRow("empty String") << TSectionOp([](TParamSection &r) {
        r.GetValue("s", true, vtString);
    }) << QByteArray::fromHex("01000000 01000000 73 06 00000000 00000000");
    // The name length is 2 for one letter, since it counts the UTF-8 bytes C3 84. The value is
    // never set, so its four bytes are zero.
    QTest::newRow("name Ä") << TSectionOp([](TParamSection &r) {
        r.GetValue("Ä", true, vtInteger);
    }) << QByteArray::fromHex("01000000 02000000 C384 01 00000000 00000000");
    // True is stored as four bytes of FF, not as 1, and like an Integer it has no size field.
    QTest::newRow("Boolean true") << TSectionOp([](TParamSection &r) {
        r.GetValue("b", true, vtBoolean)->SetAsBoolean(true);
    }) << QByteArray::fromHex("01000000 01000000 62 00 FFFFFFFF 00000000");
    // Both types put the size 8 before their data, unlike Integer and Boolean. The section count
    // comes once, after the last value, and -2 appears as FE followed by seven FF bytes.
    QTest::newRow("Float and Int64")
        << TSectionOp([](TParamSection &r) {
               r.GetValue("f", true, vtFloat)->SetAsFloat(1.0);
               r.GetValue("i", true, vtInt64)->SetAsInt64(-2);
           })
        << QByteArray::fromHex("02000000 01000000 66 02 08000000 000000000000F03F"
                               "01000000 69 05 08000000 FEFFFFFFFFFFFFFF 00000000");
    // The root has no values and one section. The name 53 and the contents of S follow, and the
    // closing zero is the section count of S. Setting a Binary value from text reads pairs of hex
    // digits, so 0AFF becomes two bytes.
    QTest::newRow("Binary in a section")
        << TSectionOp(
               [](TParamSection &r) { r.GetValue("S\\bin", true, vtBinary)->SetAsString("0AFF"); })
        << QByteArray::fromHex("00000000 01000000 01000000 53"
                               "01000000 03000000 62696E 04 02000000 0AFF 00000000");
}

// The image is what the store writes, and reading it back gives it again.
void TestParamStore::byteImages() {
    QFETCH(TSectionOp, build);
    QFETCH(QByteArray, image);
    TParamSection root(QStringLiteral("\\"));
    build(root);
    // Hex text with spaces makes a failure readable in the test output, and it is equal exactly
    // when the bytes are.
    QCOMPARE(Store(root).toHex(' '), image.toHex(' '));
    // A new tree is needed because loading is refused when the target already holds something.
    TParamSection back(QStringLiteral("\\"));
    Load(back, image);
    QCOMPARE(Store(back).toHex(' '), image.toHex(' '));
}

void TestParamStore::autoSaveImage() {
    // Made the way the main window collects its settings at exit.
    TParamSection root(QStringLiteral("\\"));
    TParamSection *autoSave = root.GetSection(QStringLiteral("AutoSave"), true);
    // The values are created in an order that is not alphabetical, so the image also proves that
    // the order of creation leaves no trace in the file.
    autoSave->GetValue("ComPort", true, vtString)->SetAsString("COM3");
    autoSave->GetValue("Timeout", true, vtInteger)->SetAsInteger(200);
    autoSave->GetValue("TCPAddress", true, vtString)->SetAsString("");
    autoSave->GetValue("TCPPort", true, vtInteger)->SetAsInteger(502);
    autoSave->GetValue("TCPTimeout", true, vtInteger)->SetAsInteger(5);
    autoSave->GetValue("SelectTCP", true, vtBoolean)->SetAsBoolean(false);
    autoSave->GetValue("VerboseLog", true, vtBoolean)->SetAsBoolean(false);

    TBytes expected;
    // The root has no values and one section, AutoSave, which starts with its count of seven
    // values.
    expected.I32(0).I32(1).Name("AutoSave").I32(7);
    expected.Name("ComPort").U8(6).Utf16("COM3");
    // SelectTCP was created sixth but is written second, in sorted order. False is four zero
    // bytes.
    expected.Name("SelectTCP").U8(0).I32(0);
    expected.Name("TCPAddress").U8(6).I32(0);
    expected.Name("TCPPort").U8(1).I32(502);
    expected.Name("TCPTimeout").U8(1).I32(5);
    expected.Name("Timeout").U8(1).I32(200);
    expected.Name("VerboseLog").U8(0).I32(0);
    // The section count of AutoSave, which ends the image.
    expected.I32(0);
    const QByteArray image = Store(root);
    QCOMPARE(image.toHex(' '), expected.Data.toHex(' '));
    // The fragments as the file format describes them.
    QVERIFY(image.startsWith(QByteArray::fromHex("00000000 01000000 08000000") + "AutoSave" +
                             QByteArray::fromHex("07000000")));
    QVERIFY(image.contains(QByteArray::fromHex("07000000") + "ComPort" +
                           QByteArray::fromHex("06 08000000 43004F004D003300")));
    QVERIFY(image.contains(QByteArray::fromHex("0A000000") + "TCPAddress" +
                           QByteArray::fromHex("06 00000000")));
    QVERIFY(image.contains(QByteArray::fromHex("07000000") + "Timeout" +
                           QByteArray::fromHex("01 C8000000")));

    TParamSection back(QStringLiteral("\\"));
    Load(back, image);
    QCOMPARE(back.TryString(QStringLiteral("AutoSave\\ComPort"), QString()),
             QStringLiteral("COM3"));
    // The path may begin with a backslash when it starts at the section it is called on, here the
    // root.
    QCOMPARE(back.TryInteger(QStringLiteral("\\AutoSave\\TCPPort"), 0), 502);
}

void TestParamStore::namesSortedAndUnique() {
    TParamSection root(QStringLiteral("\\"));
    // The names go in out of order and in mixed case. Joined by index they must read a, b, B2, C:
    // a sort by code point would put B2 and C in front of a.
    for (const char *name : {"b", "C", "a", "B2"})
        root.GetValue(QString::fromUtf8(name), true, vtInteger);
    QCOMPARE(root.ValueNames(0) + root.ValueNames(1) + root.ValueNames(2) + root.ValueNames(3),
             QStringLiteral("abB2C"));
    // Lookup ignores case and the first spelling stays.
    QCOMPARE(root.GetValue(QStringLiteral("A"), true, vtString)->ParamValueType(), vtInteger);
    QCOMPARE(root.ValueCount(), 4);
    QCOMPARE(root.ValueNames(0), QStringLiteral("a"));

    // Sorted by the locale's collation, not by code points.
    QLocale::setDefault(QLocale(QLocale::Russian));
    TParamSection ru(QStringLiteral("\\"));
    // In code point order ё would come after every other letter here and the capitals would come
    // first. Collation puts ё right after е and lets Б and Ж stand among the small letters.
    for (const char *name : {"ё", "Б", "е", "а", "Ж"})
        ru.GetSection(QString::fromUtf8(name), true);
    QStringList names;
    for (int i = 0; i < ru.SectionCount(); ++i)
        names << ru.SectionNames(i);
    QCOMPARE(names.join(QString()), QStringLiteral("аБеёЖ"));

    // A section and a value may share a name.
    ru.GetValue(QStringLiteral("а"), true, vtInteger);
    // The section and the value were both made with a small letter and are found with the capital
    // one, so each of the two lookups ignores case by itself.
    QVERIFY(ru.HaveSection(QStringLiteral("А")) && ru.HaveValue(QStringLiteral("А")));

    TBytes duplicates;
    // Two values whose names differ only in case, which the store itself would not create. The
    // second one must stop the load.
    duplicates.I32(2).Name("Key").U8(1).I32(1).Name("KEY").U8(1).I32(2).I32(0);
    TParamSection loaded(QStringLiteral("\\"));
    VerifyError([&] { Load(loaded, duplicates.Data); }, "EStringListError",
                "Duplicates not allowed");
    // A failed load is not rolled back: the first value is kept with its number 1.
    QCOMPARE(loaded.TryInteger(QStringLiteral("key"), 0), 1); // read before the failure
}

void TestParamStore::pathLookup_data() {
    // The column on holds the path of the section that the lookup is called on, and isValue
    // chooses between the value and the section calls.
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isValue");
    // A section's SelfPath, a value's text, or "Class: message" for an error.
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative") << "\\"
                              << "A" << false << "\\A\\";
    QTest::newRow("trailing backslash") << "\\"
                                        << "A\\" << false << "\\A\\";
    QTest::newRow("any letter case") << "\\"
                                     << "a\\b" << false << "\\A\\B\\";
    QTest::newRow("absolute on root") << "\\"
                                      << "\\A\\B" << false << "\\A\\B\\";
    QTest::newRow("value relative") << "\\"
                                    << "A\\x" << true << "1";
    QTest::newRow("value absolute") << "\\"
                                    << "\\A\\x" << true << "1";
    QTest::newRow("root value") << "\\"
                                << "x" << true << "2";
    QTest::newRow("absolute on subsection") << "\\A\\"
                                            << "\\A\\B\\y" << true << "3";
    QTest::newRow("relative on subsection") << "\\A\\"
                                            << "B\\y" << true << "3";
    QTest::newRow("absolute outside subsection")
        << "\\A\\"
        << "\\B\\x" << true << "EAssertionFailed: Invalid absolute path for subsection";
    QTest::newRow("absolute prefix case differs")
        << "\\A\\"
        << "\\a\\B" << false << "EAssertionFailed: Invalid absolute path for subsection";
    QTest::newRow("empty path") << "\\"
                                << "" << false << "EAssertionFailed: Empty section or value path";
    // Nothing is left once the root's own path is taken off, so the complaint is about an empty
    // name and not about an empty path.
    QTest::newRow("only the own path")
        << "\\"
        << "\\" << false << "EAssertionFailed: Empty section or value name";
    // In the source the backslashes are doubled: the path is two backslashes and A. Taking off the
    // root's own path leaves one in front, which makes the first name empty.
    QTest::newRow("empty first name")
        << "\\"
        << "\\\\A" << true << "EAssertionFailed: Empty section or value name";
    // The message shows the path from the first name that was not found: A exists, so what remains
    // is Z\C.
    QTest::newRow("missing deeper section")
        << "\\"
        << "A\\Z\\C" << false << "Exception: TParamSection: Cannot get section Z\\C";
    QTest::newRow("missing first section")
        << "\\"
        << "Z\\x" << true << "Exception: TParamSection: Cannot get value Z\\x";
    // The sections were found, so only the value's own name is left in the message.
    QTest::newRow("missing value")
        << "\\"
        << "A\\zz" << true << "Exception: TParamSection: Cannot get value zz";
}

// GetSection and GetValue without creation, and HaveSection and HaveValue
// agreeing with them.
void TestParamStore::pathLookup() {
    QFETCH(QString, on);
    QFETCH(QString, path);
    QFETCH(bool, isValue);
    QFETCH(QString, expected);
    TParamSection root(QStringLiteral("\\"));
    Fixture(root);
    root.GetValue(QStringLiteral("A\\B\\y"), false)->SetAsString(QStringLiteral("3"));
    // The fixture's root is used directly, because asking it for a section by its own path alone
    // is an error, as one of the rows shows.
    TParamSection *section = on == QLatin1String("\\") ? &root : root.GetSection(on, false);
    const QString before = Lines(root).join(u'\n');

    // A colon with a space marks an expected error. Text before it is the class and text after it,
    // two characters on, is the message. Paths and value texts in the table do not contain this
    // pair.
    const qsizetype colon = expected.indexOf(QLatin1String(": "));
    if (colon > 0) {
        const QString className = expected.left(colon);
        VerifyError(
            [&] {
                // The two calls return pointers to different types, which the conditional operator
                // cannot join, so both sides are cast to void.
                isValue ? (void)section->GetValue(path, false)
                        : (void)section->GetSection(path, false);
            },
            className, expected.mid(colon + 2));
        // An absent item makes the Have calls return false, while a malformed path raises the same
        // assertion from them as from the Get calls. Callers must therefore not use them to test
        // whether a path is well formed.
        if (className == QLatin1String("Exception"))
            QVERIFY(!(isValue ? section->HaveValue(path) : section->HaveSection(path)));
        else
            VerifyError([&] { isValue ? section->HaveValue(path) : section->HaveSection(path); },
                        className, expected.mid(colon + 2));
    } else if (isValue) {
        QCOMPARE(section->GetValue(path, false)->AsString(), expected);
        QVERIFY(section->HaveValue(path));
    } else {
        QCOMPARE(section->GetSection(path, false)->SelfPath(), expected);
        QVERIFY(section->HaveSection(path));
    }
    QCOMPARE(Lines(root).join(u'\n'), before); // lookups never create
}

void TestParamStore::creationAndSelfPaths() {
    TParamSection root(QStringLiteral("\\"));
    // The root's path is a single backslash, which leaves nothing for a name.
    QCOMPARE(root.SelfName(), QString());
    QCOMPARE(root.SelfFullName(), QString());
    TParamSection *b = root.GetSection(QStringLiteral("A\\B"), true);
    QCOMPARE(root.GetSection(QStringLiteral("A"), false)->SelfPath(), QStringLiteral("\\A\\"));
    // SelfPath ends with a backslash and SelfFullName does not, so a child's name can be added to
    // the former directly.
    QCOMPARE(b->SelfPath(), QStringLiteral("\\A\\B\\"));
    QCOMPARE(b->SelfName(), QStringLiteral("B"));
    QCOMPARE(b->SelfFullName(), QStringLiteral("\\A\\B"));
    // Compares pointers: asking with creation for a section that exists returns the same object,
    // whatever the letter case or the closing backslash.
    QCOMPARE(root.GetSection(QStringLiteral("a\\b\\"), true), b);

    // An existing value comes back as it is, whatever type is asked for.
    TParamValue *integer = root.GetValue(QStringLiteral("A\\n"), true, vtInteger);
    QCOMPARE(root.GetValue(QStringLiteral("a\\N"), true, vtString), integer);
    QCOMPARE(integer->ParamValueType(), vtInteger);
    // Creating a value by a deep path makes P and Q on the way and gives the value the requested
    // type.
    TParamValue *created = root.GetValue(QStringLiteral("P\\Q\\f"), true, vtFloat);
    QCOMPARE(created->ParamValueType(), vtFloat);
    QCOMPARE(created->ParamValueSize(), 8);
    QCOMPARE(root.Sections(QStringLiteral("p"))->SectionsByIdx(0)->SelfPath(),
             QStringLiteral("\\P\\Q\\"));
    // Names given to the indexed properties are not paths.
    VerifyError([&] { root.Values(QStringLiteral("A\\n")); }, "Exception",
                "TParamSection: Cannot get value by name A\\n");
    // An index outside the range gives an empty string here, below zero as well as past the end.
    // This differs from SectionsByIdx and ValuesByIdx, which raise.
    QCOMPARE(root.SectionNames(5), QString());
    QCOMPARE(root.ValueNames(-1), QString());
    VerifyError([] { TParamSection bad(QStringLiteral("\\A")); }, "EAssertionFailed",
                "Invalid SelfPath");
    VerifyError([] { TParamSection bad{QString()}; }, "EAssertionFailed", "Invalid SelfPath");
}

void TestParamStore::tryGetters() {
    TParamSection root(QStringLiteral("\\"));
    root.GetValue(QStringLiteral("S\\text"), true, vtString)->SetAsString(QStringLiteral("abc"));
    root.GetValue(QStringLiteral("S\\big"), true, vtInt64)->SetAsInt64(5000000000);
    root.GetValue(QStringLiteral("S\\on"), true, vtBoolean)->SetAsBoolean(true);
    // A value that does not convert gives the conversion's result, not the default.
    QCOMPARE(root.TryInteger(QStringLiteral("S\\text"), 200), 0);
    // The default is returned when the value is missing and, as the next line shows, when a
    // section on the path is missing.
    QCOMPARE(root.TryInteger(QStringLiteral("S\\missing"), 200), 200);
    QCOMPARE(root.TryInteger(QStringLiteral("Nope\\x"), 200), 200);
    // 5000000000 does not fit into 32 bits, and the conversion's answer is then 0. The default 7
    // is not used, because the value exists.
    QCOMPARE(root.TryInteger(QStringLiteral("S\\big"), 7), 0);
    QCOMPARE(root.TryInt64(QStringLiteral("S\\big"), 7), 5000000000);
    QCOMPARE(root.TryInt64(QStringLiteral("S\\missing"), -1), -1);
    QCOMPARE(root.TryFloat(QStringLiteral("S\\big"), 0), 5e9);
    QCOMPARE(root.TryFloat(QStringLiteral("S\\missing"), 1.5), 1.5);
    QCOMPARE(root.TryBoolean(QStringLiteral("S\\on"), false), true);
    // The text abc counts as true when read as a Boolean, though the default passed here is false.
    QCOMPARE(root.TryBoolean(QStringLiteral("S\\text"), false), true);
    QCOMPARE(root.TryBoolean(QStringLiteral("S\\missing"), true), true);
    QCOMPARE(root.TryString(QStringLiteral("S\\on"), QString()), QStringLiteral("True"));
    QCOMPARE(root.TryString(QStringLiteral("S\\missing"), QStringLiteral("d")),
             QStringLiteral("d"));
    // Even the getters with a default raise on an empty path: the default covers a missing value
    // and not a malformed request.
    VerifyError([&] { root.TryString(QString(), QString()); }, "EAssertionFailed",
                "Empty section or value path");
}

void TestParamStore::refusedOperationsChangeNothing_data() {
    QTest::addColumn<TSectionOp>("operation");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    // Short names for the two error classes keep the rows readable. The first stands for
    // operations refused by the state of the tree, the second for arguments or calls that break a
    // precondition.
    const QString E = QStringLiteral("Exception");
    const QString A = QStringLiteral("EAssertionFailed");
    // Each row is an operation that must fail on the fixture tree, with the exact class and
    // message. The function is taken by value because the table keeps its own copy until the test
    // runs.
    auto row = [](const char *name, TSectionOp op, const QString &cls, const char *message) {
        QTest::newRow(name) << op << cls << QString::fromUtf8(message);
    };

    // A is found first, so the message names only Z, the part that is missing.
    row(
        "erase missing section", [](TParamSection &r) { r.EraseSection("A\\Z"); }, E,
        "TParamSection: Cannot destroy section Z");
    row(
        "erase value in missing section", [](TParamSection &r) { r.EraseValue("Q\\x"); }, E,
        "TParamSection: Cannot destroy value Q\\x");
    row(
        "erase missing value", [](TParamSection &r) { r.EraseValue("A\\nope"); }, E,
        "TParamSection: Cannot destroy value nope");
    // The root holds the two sections A and C, so 2 is the first index past the end.
    row(
        "erase section index", [](TParamSection &r) { r.EraseSectionByIdx(2); }, E,
        "TParamSection: Cannot erase section by index 2");
    row(
        "erase value index", [](TParamSection &r) { r.EraseValueByIdx(-1); }, E,
        "TParamSection: Cannot erase value by index -1");
    row(
        "rename missing section", [](TParamSection &r) { r.RenameSection("A\\Z", "N"); }, E,
        "TParamSection: Cannot rename section Z");
    // Lookup ignores case, so the new name a finds the section A itself and counts as taken. A
    // rename that only changes case is therefore refused.
    row(
        "rename section to other case", [](TParamSection &r) { r.RenameSection("A", "a"); }, E,
        "TParamSection: Cannot rename subsection, already have a");
    row(
        "rename section to a path", [](TParamSection &r) { r.RenameSection("A", "x\\y"); }, A,
        "TParamSection: Invalid section name x\\y");
    row(
        "rename missing value", [](TParamSection &r) { r.RenameValue("A\\q", "r"); }, E,
        "TParamSection: Cannot rename value q");
    row(
        "rename value to a path", [](TParamSection &r) { r.RenameValue("A\\x", "y\\z"); }, A,
        "TParamSection: Invalid section name y\\z");
    row(
        "rename value to existing", [](TParamSection &r) { r.RenameValue("x", "X"); }, E,
        "TParamSection: Cannot rename value, already have X");
    row(
        "section by name", [](TParamSection &r) { r.Sections("A\\B"); }, E,
        "TParamSection: Cannot get section by name A\\B");
    row(
        "section by index", [](TParamSection &r) { r.SectionsByIdx(2); }, E,
        "TParamSection: Cannot get section by index 2");
    // The root holds the single value x, so index 1 is already outside.
    row(
        "value by index", [](TParamSection &r) { r.ValuesByIdx(1); }, E,
        "TParamSection: Cannot get value by index 1");
    row(
        "set name index", [](TParamSection &r) { r.SetSectionNames(9, "Q"); }, E,
        "TParamSection: Cannot get section by index 9");
    row(
        "set name existing", [](TParamSection &r) { r.SetSectionNames(0, "c"); }, E,
        "TParamSection: Cannot change section 0 name to c, section already exists");
    // The name contains text that looks like a place marker of QString::arg. It must come out
    // unchanged in the message, which fails if the message is built by filling in the name and
    // then substituting again.
    row(
        "rename to a name with a place marker",
        [](TParamSection &r) { r.RenameSection("A", "%1\\%2"); }, A,
        "TParamSection: Invalid section name %1\\%2");
    row(
        "set name to a path", [](TParamSection &r) { r.SetSectionNames(0, "P\\Q"); }, A,
        "TParamSection: Invalid section name P\\Q");
    // A section moved below itself would lose its link to the root. The check must come before the
    // target's missing sections are made, or A\New would be left behind.
    row(
        "move into itself", [](TParamSection &r) { r.MoveSection("A", "A\\New"); }, E,
        "TParamSection: Cannot move section \\A\\ into itself (A\\New)");
    row(
        "move into own subsection", [](TParamSection &r) { r.MoveSection("A", "\\A\\B\\N\\M"); }, E,
        "TParamSection: Cannot move section \\A\\ into itself (\\A\\B\\N\\M)");
    // The message shows the target as it stands after its first name was followed: a has been
    // resolved, so b\C remains, in the spelling of the caller.
    row(
        "move deeper into itself", [](TParamSection &r) { r.MoveSection("A\\B", "a\\b\\C"); }, E,
        "TParamSection: Cannot move section \\A\\B\\ into itself (b\\C)");
    row(
        "move onto existing", [](TParamSection &r) { r.MoveSection("A", "C"); }, E,
        "TParamSection: Cannot create section C, it already exists");
    // A section that is moved to its own place meets itself as an existing target and gets that
    // error, not the one about moving into itself.
    row(
        "move onto itself", [](TParamSection &r) { r.MoveSection("A\\B", "A\\B"); }, E,
        "TParamSection: Cannot create section B, it already exists");
    // The target's sections N1 and N2 do not exist. They must not be there after the failure
    // either, so the source has to be looked up before anything is created.
    row(
        "move missing source", [](TParamSection &r) { r.MoveSection("A\\Nope", "N1\\N2"); }, E,
        "TParamSection: Cannot get section Nope");
    row(
        "move from missing section", [](TParamSection &r) { r.MoveSection("Z\\B", "N"); }, E,
        "TParamSection: Cannot get section Z\\B");
    // The path is N, two backslashes and M. After N the rest begins with a backslash and is taken
    // for an absolute path, hence this message. N must not stay behind as a half-made target.
    row(
        "move to an empty name", [](TParamSection &r) { r.MoveSection("A", "N\\\\M"); }, A,
        "Invalid absolute path for subsection");
    row(
        "copy into a filled section", [](TParamSection &r) { r.CopyValuesFrom(r); }, A,
        "Cannot load values, some value or section exist!");
    // Eight zero bytes are the valid image of an empty root, so the refusal comes from the filled
    // target and not from the data.
    row(
        "load binary into a filled section", [](TParamSection &r) { Load(r, QByteArray(8, 0)); }, A,
        "Cannot load values, value or section already exist!");
    // Even an empty list is refused, so the check looks at the target and does not depend on there
    // being anything to load.
    row(
        "load lines into a filled section",
        [](TParamSection &r) {
            const QStringList lines;
            r.LoadValuesFromStrings(&lines);
        },
        A, "Cannot load values, some value or section exist!");
    // The target is filled as well, yet the message is about the list: the null check comes first.
    row(
        "load missing lines", [](TParamSection &r) { r.LoadValuesFromStrings(nullptr); }, A,
        "TParamSection.LoadValuesFromStrings: Strings not assigned");
}

void TestParamStore::refusedOperationsChangeNothing() {
    QFETCH(TSectionOp, operation);
    QFETCH(QString, className);
    QFETCH(QString, message);
    TParamSection root(QStringLiteral("\\"));
    Fixture(root);
    // The image covers names, types, values and nesting, so comparing it before and after finds
    // any part of an operation that was carried out before the error.
    const QByteArray before = Store(root);
    VerifyError([&] { operation(root); }, className, message);
    QCOMPARE(Store(root).toHex(' '), before.toHex(' '));
}

void TestParamStore::renameAndMoveRewritePaths() {
    TParamSection root(QStringLiteral("\\"));
    Fixture(root);
    // The pointers are kept through all the renames and moves below, to show that the same objects
    // are carried along and not replaced by copies.
    TParamSection *a = root.GetSection(QStringLiteral("A"), false);
    TParamSection *b = root.GetSection(QStringLiteral("A\\B"), false);
    root.RenameSection(QStringLiteral("\\A\\"), QStringLiteral("Renamed"));
    QCOMPARE(root.GetSection(QStringLiteral("Renamed"), false), a);
    // B was not named in the call, but its path contains the name of its parent, so renaming A has
    // to rewrite the paths of everything below it.
    QCOMPARE(b->SelfPath(), QStringLiteral("\\Renamed\\B\\"));
    QVERIFY(!root.HaveSection(QStringLiteral("A")));

    root.SetSectionNames(1, QStringLiteral("Again")); // "C" < "Renamed", then "Again" < "C"
    // The section at index 1 is at index 0 after the call, because a new name puts it in a new
    // place in the sorted list. An index obtained before a rename cannot be used after it.
    QCOMPARE(root.SectionNames(0), QStringLiteral("Again"));
    QCOMPARE(b->SelfPath(), QStringLiteral("\\Again\\B\\"));

    TParamValue *x = root.GetValue(QStringLiteral("Again\\x"), false);
    root.RenameValue(QStringLiteral("Again\\x"), QStringLiteral("x2"));
    // The value is found under its new name in another letter case, and it is still the same
    // object.
    QCOMPARE(root.GetValue(QStringLiteral("Again\\X2"), false), x);

    // Moving creates the missing sections on the way to the target.
    root.MoveSection(QStringLiteral("Again\\B"), QStringLiteral("\\C\\D\\E"));
    QCOMPARE(root.GetSection(QStringLiteral("C\\D\\E"), false), b);
    QCOMPARE(b->SelfPath(), QStringLiteral("\\C\\D\\E\\"));
    QCOMPARE(root.TryString(QStringLiteral("C\\D\\E\\y"), QString()), QStringLiteral("3"));
    // The section is gone from its old parent, so the move did not leave a second entry for the
    // same object.
    QCOMPARE(root.GetSection(QStringLiteral("Again"), false)->SectionCount(), 0);

    // A move with paths relative to a subsection.
    TParamSection *c = root.GetSection(QStringLiteral("C"), false);
    // Both paths are resolved from C: the source is absolute and begins with C's own path, the
    // target is relative and ends up directly in C.
    c->MoveSection(QStringLiteral("\\C\\D\\E"), QStringLiteral("F"));
    QCOMPARE(b->SelfPath(), QStringLiteral("\\C\\F\\"));
}

// Creating the target's parent beside the source moves the source in the
// sorted list; the section taken out must still be the source.
void TestParamStore::moveWhenCreatedTargetShiftsSource() {
    TParamSection root(QStringLiteral("\\"));
    root.GetValue(QStringLiteral("S\\X\\v"), true, vtInteger)->SetAsInteger(9);
    // X is at index 0 in S until B is created in front of it and pushes it to 1. An index
    // remembered from before would then take out B, the new parent, in place of X.
    root.MoveSection(QStringLiteral("S\\X"), QStringLiteral("S\\B\\Y"));
    const TParamSection *s = root.GetSection(QStringLiteral("S"), false);
    QCOMPARE(s->SectionCount(), 1);
    QCOMPARE(s->SectionNames(0), QStringLiteral("B"));
    // The value moved along with its section, which shows that X and not an empty section arrived
    // at the target.
    QCOMPARE(root.TryInteger(QStringLiteral("S\\B\\Y\\v"), 0), 9);
}

void TestParamStore::eraseAndClear() {
    TParamSection root(QStringLiteral("\\"));
    Fixture(root);
    root.EraseValue(QStringLiteral("\\A\\x"));
    QVERIFY(!root.HaveValue(QStringLiteral("A\\x")));
    root.EraseSection(QStringLiteral("a\\b"));
    QVERIFY(!root.HaveSection(QStringLiteral("A\\B")));
    // Index 0 is A, and once it is gone C moves up to that index.
    root.EraseSectionByIdx(0);
    QCOMPARE(root.SectionNames(0), QStringLiteral("C"));
    root.EraseValueByIdx(0);
    QCOMPARE(root.ValueCount(), 0);

    TParamSection *c = root.GetSection(QStringLiteral("C"), false);
    // The fixture works on any section because its paths are relative. Clearing then removes
    // values and sections at both levels, while the section keeps its own path and its place in
    // the tree.
    Fixture(*c);
    c->ClearContents();
    QCOMPARE(c->SectionCount() + c->ValueCount(), 0);
    QCOMPARE(c->SelfPath(), QStringLiteral("\\C\\"));
}

void TestParamStore::copyValuesFrom() {
    TParamSection source(QStringLiteral("\\"));
    Fixture(source);
    // The copy stands on a path of its own, so the test can tell whether the copied sections are
    // given paths under the new owner or keep the old ones.
    TParamSection copy(QStringLiteral("\\Copy\\"));
    copy.CopyValuesFrom(source);
    // The images are equal although the paths differ, because the binary form holds names and not
    // the path of the section being stored.
    QCOMPARE(Store(copy).toHex(' '), Store(source).toHex(' '));
    QCOMPARE(copy.GetSection(QStringLiteral("A\\B"), false)->SelfPath(),
             QStringLiteral("\\Copy\\A\\B\\"));
    // Copies, not shared objects.
    source.GetValue(QStringLiteral("A\\x"), false)->SetAsInteger(100);
    QCOMPARE(copy.TryInteger(QStringLiteral("A\\x"), 0), 1);

    // Copying a tree into one of its own empty sections copies what was
    // there before the copy began, once.
    TParamSection *c = source.GetSection(QStringLiteral("C"), false);
    c->CopyValuesFrom(source);
    QCOMPARE(c->TryInteger(QStringLiteral("A\\x"), 0), 100);
    QVERIFY(c->HaveSection(QStringLiteral("C")));
    // C was empty when the copy began, so the C inside it is empty too. Copying from the live tree
    // would instead find the sections just added and put them in again.
    QCOMPARE(c->GetSection(QStringLiteral("C"), false)->SectionCount(), 0);
    QCOMPARE(c->GetSection(QStringLiteral("A\\B"), false)->SelfPath(),
             QStringLiteral("\\C\\A\\B\\"));
}

void TestParamStore::textFormExample() {
    TParamSection root(QStringLiteral("\\"));
    root.GetValue(QStringLiteral("x"), true, vtInteger)->SetAsInteger(5);
    root.GetValue(QStringLiteral("A\\s"), true, vtString)->SetAsString(QStringLiteral("a#b\r\n"));
    // Values come before sections, and each level is indented by two spaces. In a String the hash
    // sign is doubled and a carriage return with line feed becomes #n, so a#b and a line end give
    // a##b#n on one line.
    QCOMPARE(Lines(root),
             QStringList({"x:Integer:5", "Section A", "  s:String:a##b#n", "End Section"}));
    // A new Boolean value is false until it is set.
    root.GetValue(QStringLiteral("A\\B\\t"), true, vtBoolean);
    // Stored from A itself, the lines have no heading for A but keep the indent they would have in
    // the full tree, two spaces for its values and four for those of B.
    QCOMPARE(
        Lines(*root.GetSection(QStringLiteral("A"), false)),
        QStringList({"  s:String:a##b#n", "  Section B", "    t:Boolean:False", "  End Section"}));
}

namespace {

// One value of every type, nested, with the characters the escaping is for.
void RichFixture(TParamSection &Root) {
    Root.GetValue("b", true, vtBoolean)->SetAsBoolean(true);
    Root.GetValue("i", true, vtInteger)->SetAsInteger(-12);
    // A third has no finite decimal form, so the text form has to round it.
    Root.GetValue("f", true, vtFloat)->SetAsFloat(1.0 / 3);
    // The digits hold a zero byte in front, which would cut the data short if it were treated as a
    // C string.
    Root.GetValue("bin", true, vtBinary)->SetAsString("00FF10");
    Root.GetValue("i64", true, vtInt64)->SetAsInt64(-5000000000);
    // Has a hash sign, two line ends in a row and a lone carriage return at the end, which are
    // three different cases of the escaping.
    Root.GetValue("S\\s", true, vtString)->SetAsString("# \r\n\r\nend\r");
    // The spaces at both ends are part of the value, so a reader must not trim it.
    Root.GetValue("S\\Ж", true, vtString)->SetAsString(" lead and trail ");
    Root.GetValue("S\\T\\empty", true, vtString);
    Root.GetSection("Empty", true);
}

} // namespace

void TestParamStore::textRoundTrip() {
    QLocale::setDefault(QLocale(QLocale::Russian)); // a comma for the decimal point
    TParamSection root(QStringLiteral("\\"));
    RichFixture(root);
    const QStringList lines = Lines(root);
    // Fifteen digits follow the comma, which is the locale's decimal sign. A text written under
    // one locale thus depends on the locale when it is read.
    QVERIFY(lines.contains(QStringLiteral("f:Float:0,333333333333333")));
    // The hash sign becomes ##, each line end becomes #n and the lone carriage return becomes #r,
    // so reading can tell it from a full line end.
    QVERIFY(lines.contains(QStringLiteral("  s:String:## #n#nend#r")));
    TParamSection back(QStringLiteral("\\"));
    back.LoadValuesFromStrings(&lines);
    QCOMPARE(Lines(back), lines);
    QCOMPARE(back.TryString(QStringLiteral("S\\s"), QString()), QStringLiteral("# \r\n\r\nend\r"));
    // The text keeps 0.333333333333333, about 3.3e-16 away from a third, so the test allows a
    // difference and does not ask for equality.
    QCOMPARE(qAbs(back.TryFloat(QStringLiteral("f"), 0) - 1.0 / 3) < 1e-15, true);

    // AnsiString values come back as String values.
    TBytes ansi;
    // The size 2 counts single bytes here, one for each letter, while a String would need 4 for
    // the same text.
    ansi.I32(1).Name("a").U8(vtAnsiString).I32(2).U8('h').U8('i').I32(0);
    TParamSection fromFile(QStringLiteral("\\"));
    Load(fromFile, ansi.Data);
    const QStringList ansiLines = Lines(fromFile);
    QCOMPARE(ansiLines, QStringList{QStringLiteral("a:AnsiString:hi")});
    TParamSection ansiBack(QStringLiteral("\\"));
    ansiBack.LoadValuesFromStrings(&ansiLines);
    // The type changes in this direction only: the value is loaded from bytes as AnsiString and
    // written with that type name, and the text reader makes a String of it with the same text.
    QCOMPARE(ansiBack.GetValue(QStringLiteral("a"), false)->ParamValueType(), vtString);
    QCOMPARE(ansiBack.TryString(QStringLiteral("a"), QString()), QStringLiteral("hi"));
}

void TestParamStore::textFileRoundTrip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("store.txt")));
    TParamSection root(QStringLiteral("\\"));
    RichFixture(root);
    // Text mode may change line ends between the platform's form and a plain line feed. The breaks
    // inside values survive this because they are escaped and are not real line ends in the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    {
        // The inner scope ends the text stream while the file is still open, and its destructor
        // writes out what it has buffered.
        QTextStream out(&file);
        root.StoreValuesToText(out);
    }
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    TParamSection back(QStringLiteral("\\"));
    back.LoadValuesFromText(in);
    QCOMPARE(Lines(back), Lines(root));
    QCOMPARE(back.TryString(QStringLiteral("S\\s"), QString()), QStringLiteral("# \r\n\r\nend\r"));
}

void TestParamStore::textReading() {
    // Leading tabs, spaces and control characters are skipped, keywords and type names are read in
    // any letter case, and a semicolon after the type does the job of a colon. Trailing spaces
    // belong to the value, so trail keeps both of its own.
    const QStringList lines{"\t  n:integer;7", " \x01Section Sub",  "trail:String:a  ",
                            "end section",     "  SECTION  spaced", "End Section",
                            "END SECTION",     "after:Integer:1"};
    TParamSection root(QStringLiteral("\\"));
    root.LoadValuesFromStrings(&lines);
    QCOMPARE(root.TryInteger(QStringLiteral("n"), 0), 7);
    QCOMPARE(root.TryString(QStringLiteral("Sub\\trail"), QString()), QStringLiteral("a  "));
    QVERIFY(root.HaveSection(QStringLiteral(" spaced"))); // the name starts after "Section "
    QVERIFY(!root.HaveValue(QStringLiteral("after")));    // the top-level End Section ends it

    // A section line names a path and may open several levels.
    const QStringList nested{"Section P\\Q", "v:Integer:3", "End Section"};
    TParamSection second(QStringLiteral("\\"));
    second.LoadValuesFromStrings(&nested);
    QCOMPARE(second.TryInteger(QStringLiteral("P\\Q\\v"), 0), 3);
}

void TestParamStore::textErrors_data() {
    // Each row lists lines that must stop the load, with the error and the number of values that
    // the root still has afterwards.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message"); // %P stands for the loader's prefix
    QTest::addColumn<int>("valuesKept");

    // The first line was already stored when the second one failed, so one value is kept.
    QTest::newRow("no colon") << QStringList{"a:Integer:1", "novalue"} << "Exception"
                              << "%Pinvalid value string novalue" << 1;
    // A line of blanks is not skipped. It is trimmed to nothing and then fails as a value line, so
    // the message ends with a space and no text.
    QTest::newRow("empty line") << QStringList{"  "} << "Exception"
                                << "%Pinvalid value string " << 0;
    // The path in the message is that of the section being filled, here the root. Names that
    // differ only in case count as the same name.
    QTest::newRow("duplicate value") << QStringList{"x:Integer:1", "X:String:2"} << "Exception"
                                     << "%P\\ already have value X" << 1;
    QTest::newRow("duplicate section")
        << QStringList{"Section A", "v:Integer:1", "End Section", "section a"} << "Exception"
        << "%P\\ already have subsection a" << 0;
    // The error arises one level down, so the path is that of A. The column is 0 because it counts
    // values of the root only, not the one kept in A.
    QTest::newRow("duplicate in subsection")
        << QStringList{"Section A", "v:Integer:1", "V:Integer:1"} << "Exception"
        << "%P\\A\\ already have value V" << 0;
    QTest::newRow("empty name") << QStringList{"  :Integer:1"} << "EAssertionFailed"
                                << "Empty section or value path" << 0;
    // The position counts from one: in a#x the letter x is the third character. No value is left
    // behind, although the name was already read.
    QTest::newRow("bad escape") << QStringList{"s:String:a#x"} << "Exception"
                                << "Invalid unescape sequence 'x' at pos 3 in line a#x" << 0;
    QTest::newRow("bad integer") << QStringList{"n:Integer:x"} << "EConvertError"
                                 << "'x' is not a valid integer value" << 0;
    QTest::newRow("bad boolean") << QStringList{"b:Boolean:yes"} << "Exception"
                                 << "Invalid boolean value yes" << 0;
    // The message shows the type and the text without the name, and it has no loader prefix
    // because it comes from the value's own reader.
    QTest::newRow("unknown type") << QStringList{"t:Word:1"} << "Exception"
                                  << "TParamValue.LoadFromText: Неверный тип значения Word:1" << 0;
}

// The same lines through the string-list loader and through a text stream.
void TestParamStore::textErrors() {
    QFETCH(QStringList, lines);
    QFETCH(QString, className);
    QFETCH(QString, message);
    QFETCH(int, valuesKept);

    TParamSection fromStrings(QStringLiteral("\\"));
    // The replacement works on a copy, because replace changes the string in place and the marker
    // is needed again for the second loader.
    VerifyError([&] { fromStrings.LoadValuesFromStrings(&lines); }, className,
                QString(message).replace("%P", "TParamSection.LoadValuesFromStrings: "));
    QCOMPARE(fromStrings.ValueCount(), valuesKept);

    // The stream gets the same lines joined by line feeds, so both loaders see equal input. It
    // refers to this string, which has to live as long as the stream.
    QString text = lines.join(u'\n');
    QTextStream stream(&text, QIODevice::ReadOnly);
    TParamSection fromText(QStringLiteral("\\"));
    VerifyError([&] { fromText.LoadValuesFromText(stream); }, className,
                QString(message).replace("%P", "TParamSection.LoadValuesFromText: "));
    QCOMPARE(fromText.ValueCount(), valuesKept);
}

void TestParamStore::showValues() {
    TParamSection root(QStringLiteral("\\"));
    Fixture(root);
    root.GetValue(QStringLiteral("A\\B\\y"), false)->SetAsString(QStringLiteral("3#\n"));
    // The list already has an entry, which must still be there: ShowValues adds to the list and
    // does not clear it.
    QStringList listing{QStringLiteral("kept")};
    root.ShowValues(listing);
    // This form is for reading and not for loading: texts are not escaped, so y shows a real line
    // break, and a section is a name with a backslash and no closing line.
    QCOMPARE(listing, QStringList({"kept", "x: 2 (Integer)", "A\\", "  x: 1 (Integer)", "  B\\",
                                   "    y: 3#\n (String)", "C\\"}));
}

// A value of a type that a newer program wrote survives our save byte for
// byte, a copy, and the text form.
void TestParamStore::unknownValueTypeKept() {
    TBytes image;
    // Type 7 is followed by four bytes and no size. Reading just these four keeps the stream in
    // step, so that b after it is read correctly.
    image.I32(2).Name("a").U8(7).I32(-2).Name("b").U8(vtInteger).I32(5).I32(0);
    // Four bytes of count, two values of ten bytes each and four bytes for the section count make
    // 28.
    QCOMPARE(image.Data.size(), 28);
    TParamSection root(QStringLiteral("\\"));
    Load(root, image.Data);
    QCOMPARE(Store(root).toHex(' '), image.Data.toHex(' '));

    TParamSection copy(QStringLiteral("\\"));
    copy.CopyValuesFrom(root);
    QCOMPARE(Store(copy).toHex(' '), image.Data.toHex(' '));

    // A type without a name is written as its number. The text reader takes 7 as a type, while an
    // unknown word in that place is refused.
    const QStringList lines = Lines(root);
    QCOMPARE(lines, QStringList({"a:7:-2", "b:Integer:5"}));
    TParamSection back(QStringLiteral("\\"));
    back.LoadValuesFromStrings(&lines);
    QCOMPARE(Store(back).toHex(' '), image.Data.toHex(' '));
}

// Every proper prefix of a good image fails with the stream's read error;
// what was read before stays and can be written again.
void TestParamStore::truncatedBinaryForm() {
    TParamSection source(QStringLiteral("\\"));
    RichFixture(source);
    const QByteArray image = Store(source);
    // Starts at 0, so an empty stream counts as a failure too: even an empty root needs its two
    // counts. The full length is left out, since that image is valid.
    for (qsizetype length = 0; length < image.size(); ++length) {
        TParamSection root(QStringLiteral("\\"));
        try {
            Load(root, image.left(length));
            QFAIL(qPrintable(QStringLiteral("prefix of %1 bytes accepted").arg(length)));
        } catch (const EReadError &e) {
            // The plain text without a detail after it shows that the load failed for lack of data
            // and not because a size or length was refused.
            QCOMPARE(e.message(), QStringLiteral("Stream read error"));
        }
        // Writing the partly loaded tree must work, and its image cannot be longer than the full
        // one because it holds only a part of the contents.
        QVERIFY(Store(root).size() <= image.size());
    }
}

void TestParamStore::damagedBinaryForm_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("className"); // empty: the image is accepted
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("stopsAt");    // the stream position after a failure
    QTest::addColumn<QStringList>("shown"); // ShowValues of an accepted image

    // Starts an image with one value named v. Count, name length, name and type take 4 + 4 + 1 + 1
    // = 10 bytes, so a size field after them ends at position 14, the stop in many rows below.
    auto value = [](int type) {
        return TBytes().I32(1).Name("v").U8(type);
    };
    // Fails at the first value, whose name length is not there. The count must not be used to
    // reserve memory ahead of reading.
    QTest::newRow("huge value count") << TBytes().I32(0x7FFFFFFF).Data << "EReadError"
                                      << "Stream read error" << 4LL << QStringList();
    // The first section has its name and a value count of zero, and the stream ends where its
    // section count is due: 4 + 4 + 5 + 4 = 17.
    QTest::newRow("huge section count")
        << TBytes().I32(0).I32(0x7FFFFFFF).Name("s").I32(0).Data << "EReadError"
        << "Stream read error" << 17LL << QStringList();
    // Stops at 14 although four more bytes follow, so a size that the stream cannot supply is
    // refused without taking any of the data.
    QTest::newRow("huge String size") << value(vtString).I32(0x7FFFFFF0).I32(0).Data << "EReadError"
                                      << "Stream read error" << 14LL << QStringList();
    QTest::newRow("huge name length") << TBytes().I32(1).I32(0x7FFFFFFF).Data << "EReadError"
                                      << "Stream read error" << 8LL << QStringList();
    // A negative length has a message of its own, which tells it apart from a stream that merely
    // ends too early.
    QTest::newRow("negative name length")
        << TBytes().I32(1).I32(-1).Data << "EReadError"
        << "Stream read error: a name of -1 bytes" << 8LL << QStringList();
    // Eight bytes follow the size, enough for a Float, so it is the size that is refused and not a
    // lack of data. The position stays just behind the size field.
    QTest::newRow("Float of 4 bytes")
        << value(vtFloat).I32(4).I32(0).I32(0).Data << "EReadError"
        << "Stream read error: Float value of 4 bytes, 8 expected" << 14LL << QStringList();
    QTest::newRow("Int64 of 9 bytes")
        << value(vtInt64).I32(9).I32(0).I32(0).I32(0).Data << "EReadError"
        << "Stream read error: Int64 value of 9 bytes, 8 expected" << 14LL << QStringList();
    // Zero is refused like other wrong sizes and does not stand for an unset Float.
    QTest::newRow("Float of no bytes")
        << value(vtFloat).I32(0).I32(0).Data << "EReadError"
        << "Stream read error: Float value of 0 bytes, 8 expected" << 14LL << QStringList();
    // A newer program's value types carry a 4-byte datum like Integer; they
    // are kept beside the values around them.
    TBytes unknown;
    // The three values take ten bytes each, so with both counts the image has 38 bytes, all of
    // which must be read. The known type in the middle shows that the reader stays in step on both
    // sides.
    unknown.I32(3).Name("a").U8(7).I32(-1);
    unknown.Name("b").U8(vtInteger).I32(5);
    unknown.Name("c").U8(255).I32(0x12345678).I32(0);
    QTest::newRow("unknown types kept")
        << unknown.Data << ""
        << "" << 38LL << QStringList{"a: -1 (7)", "b: 5 (Integer)", "c: 305419896 (255)"};
    // A negative count acts like zero: the loops do not run and the two counts make up the eight
    // bytes read.
    QTest::newRow("negative counts read nothing") << TBytes().I32(-5).I32(-1).Data << ""
                                                  << "" << 8LL << QStringList();
    // The size -3 is taken as an empty text and nothing is skipped, so the section count follows
    // at once and reading ends at 14 + 4 = 18. The listing has two spaces because the text between
    // them is empty.
    QTest::newRow("negative String size is empty") << value(vtString).I32(-3).I32(0).Data << ""
                                                   << "" << 18LL << QStringList{"v:  (String)"};
    // Three bytes hold one whole UTF-16 unit and a half. The listing shows the letter a alone, but
    // all three bytes are read, so the end is at 14 + 3 + 4 = 21.
    QTest::newRow("odd String size kept")
        << value(vtString).I32(3).U8('a').U8(0).U8('b').I32(0).Data << ""
        << "" << 21LL << QStringList{"v: a (String)"};
}

void TestParamStore::damagedBinaryForm() {
    QFETCH(QByteArray, image);
    QFETCH(QString, className);
    QFETCH(QString, message);
    QFETCH(qint64, stopsAt);
    QFETCH(QStringList, shown);
    // The buffer is made here and not by the Load helper, because its position is needed after the
    // load.
    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    TParamSection root(QStringLiteral("\\"));
    if (className.isEmpty()) {
        root.LoadValues(buffer);
        QStringList listing;
        root.ShowValues(listing);
        QCOMPARE(listing, shown);
        // Whatever was accepted is written back in a form that reads again.
        TParamSection again(QStringLiteral("\\"));
        // Passes when nothing is raised. The bytes need not equal the image, since negative counts
        // and sizes are accepted on reading.
        Load(again, Store(root));
    } else {
        VerifyError([&] { root.LoadValues(buffer); }, className, message);
    }
    // For an accepted image this is its full length; for a refused one it shows how far the reader
    // went before it gave up.
    QCOMPARE(buffer.pos(), stopsAt);
}

void TestParamStore::nestingLimit() {
    const int limit = TParamSection::MaxLoadDepth;
    // Each level has no values and one section named a, and the innermost has neither. With two
    // levels the numbers are 0, 1, a, 0, 1, a, 0, 0, so the depth is the only unusual thing about
    // the image.
    auto nested = [](int levels) {
        TBytes bytes;
        for (int i = 0; i < levels; ++i)
            bytes.I32(0).I32(1).Name("a");
        bytes.I32(0).I32(0);
        return bytes.Data;
    };
    TParamSection deepest(QStringLiteral("\\"));
    Load(deepest, nested(limit));
    // Exactly the limit is accepted. Each level adds a letter and a backslash to the path, and the
    // root gives one backslash, hence twice the limit plus one.
    QCOMPARE(deepest.GetSection(QStringList(limit, "a").join(u'\\'), false)->SelfPath().size(),
             2 * limit + 1);
    TParamSection tooDeep(QStringLiteral("\\"));
    // One level more is refused as a read error, so a damaged file cannot drive the recursion on
    // without end.
    VerifyError([&] { Load(tooDeep, nested(limit + 1)); }, "EReadError",
                QStringLiteral("Stream read error: sections nested deeper than %1").arg(limit));

    const QString prefix = QStringLiteral("TParamSection.LoadValuesFromStrings: ");
    const QString tooDeepText =
        prefix + QStringLiteral("sections nested deeper than %1").arg(limit);
    // The sections are never closed: running out of lines ends all open sections without an error.
    const QStringList lines(limit, QStringLiteral("Section a"));
    TParamSection textDeepest(QStringLiteral("\\"));
    textDeepest.LoadValuesFromStrings(&lines);
    const QStringList moreLines = lines + QStringList{QStringLiteral("Section a")};
    TParamSection textTooDeep(QStringLiteral("\\"));
    // The text loader has the same limit but raises the plain Exception class with its own prefix.
    VerifyError([&] { textTooDeep.LoadValuesFromStrings(&moreLines); }, "Exception", tooDeepText);
    // A path in one section line counts every level it opens.
    const QStringList pathLine{QStringLiteral("Section ") +
                               QStringList(limit + 1, "a").join(u'\\')};
    TParamSection textPath(QStringLiteral("\\"));
    VerifyError([&] { textPath.LoadValuesFromStrings(&pathLine); }, "Exception", tooDeepText);
    // The levels in the path are counted before the first is created, so a refused line leaves no
    // sections behind.
    QCOMPARE(textPath.SectionCount(), 0);
}

QTEST_GUILESS_MAIN(TestParamStore)
#include "tst_paramstore.moc"
