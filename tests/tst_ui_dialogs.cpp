// The connection and scan dialogs, the input checks and the enlarged message
// boxes, as a user meets them (offscreen platform; message boxes answered by
// the test's hook where a real box would wait for a click).

#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "ui/ConnectionSettings.h"
#include "ui/Dialogs.h"
#include "ui/EnlargeMessageDialogs.h"
#include "ui/ScanModbus.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives real widgets with typed text, clicks, keys and pastes, then compares the warnings raised,
// the focus, the window geometry and the settings read back. A slot ending in _data fills a table,
// and the slot of the same name runs once per row, fetching its columns by name. Around every such
// run Qt Test calls init() and cleanup(), so the warnings list starts empty and the message hook
// is in place only for that run. Tests that look at focus or visibility first wait for the window
// to become active or exposed. Declaring the metatype lets connection settings be table columns.
Q_DECLARE_METATYPE(TDeviceConnSettings)

namespace QTest {
// QCOMPARE calls this to print both values when they differ; Conn(5, 19200, 1, 2) comes out as
// "5/19200/1/2". Qt Test releases the result with delete[], so it has to come from qstrdup and not
// point into the temporary byte array.
template <> char *toString(const TDeviceConnSettings &s) {
    return qstrdup(QByteArray::number(s.Address) + '/' + QByteArray::number(s.Speed) + '/' +
                   QByteArray::number(s.Parity) + '/' + QByteArray::number(s.StopBits));
}
} // namespace QTest

namespace {

// Takes the values a device would use, not list positions: the speed is 38400 rather than item 2,
// and the stop bits are 1 or 2 where the list items are 0 and 1.
TDeviceConnSettings Conn(int address, int speed, int parity, int stopBits) {
    return {address, speed, parity, stopBits};
}

// Searches the whole widget tree by object name and by type, so a widget of another class under
// the same name does not match. A miss ends the program in qFatal, which is why callers use the
// result without a null check.
template <class T> T *Child(QWidget *window, const char *name) {
    auto *child = window->findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("no %s", name);
    return child;
}

// Hands out the scan dialog through its base type, so one test body can run on both dialogs. The
// caller owns the dialog, and it is destroyed when the test function returns, also on an early
// return from a failed check.
std::unique_ptr<TDlgConnectionSettings> MakeDialog(bool scan) {
    if (scan)
        return std::make_unique<TDlgScanModubs>();
    return std::make_unique<TDlgConnectionSettings>();
}

} // namespace

// One object serves all tests and rows, so its fields outlive a single run and have to be reset in
// init().
class TestUiDialogs : public QObject {
    Q_OBJECT

    QStringList warnings;
    // The hook that was installed before the current run, kept so that cleanup() can put it back.
    TMessageDlgHook previousHook;

private slots:
    void init() {
        // Without this a row would still see the texts of the rows before it, and the comparisons
        // with a list of at most one warning would fail.
        warnings.clear();
        // The hook captures this object, so it must not stay installed longer than the object
        // lives; cleanup() takes it out after each run.
        previousHook = SetMessageDlgHook(
            [this](const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
                warnings << text;
                // A box of another type or with other buttons adds a second entry. The tests
                // expect at most one text, so the extra entry makes their comparison fail without
                // a check of its own here.
                if (type != TMsgDlgType::mtWarning || buttons != TMsgDlgButtons::mbOK)
                    warnings << QStringLiteral("(not a warning with OK)");
                // Answers at once, so the code that raised the warning carries on within the same
                // call and no click is needed.
                return TModalResult::mrOK;
            });
    }
    // Qt Test calls this even when a check has failed and left the test function early, so the
    // hook does not leak into the next run.
    void cleanup() { SetMessageDlgHook(previousHook); }

    void checkNumber_data();
    void checkNumber();
    void closeWithOk_data();
    void closeWithOk();
    void tcpHidesTheSerialRows_data();
    void tcpHidesTheSerialRows();
    void scanRanges_data();
    void scanRanges();
    void settingsFromConfig_data();
    void settingsFromConfig();
    void onlyDigitsReachTheFields_data();
    void onlyDigitsReachTheFields();
    void enlargedMessageBox();
    void boxesQtShowsAreEnlargedToo();
    void savedNameTakesTheChosenKindsExtension();
};

// The limits are written with LL because the values streamed into a row must have exactly the type
// of their column, here qint64; a plain int would be refused at run time.
void TestUiDialogs::checkNumber_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<QString>("warning"); // empty: the check passes

    const QString address = QStringLiteral("Адрес ModBus");
    QTest::newRow("empty") << address << "" << 1LL << 247LL << "Укажите Адрес ModBus";
    QTest::newRow("letters") << address << "1a" << 1LL << 247LL
                             << "Неверное значение для Адрес ModBus, введите число";
    // QString's own number conversion skips leading blanks, so this row pins down that the check
    // is stricter than that.
    QTest::newRow("blank before") << address << " 5" << 1LL << 247LL
                                  << "Неверное значение для Адрес ModBus, введите число";
    // One more than the largest signed 64-bit value, 9223372036854775807. It is reported as not
    // being a number, not as too large.
    QTest::newRow("beyond 64 bits") << address << "9223372036854775808" << 1LL << 247LL
                                    << "Неверное значение для Адрес ModBus, введите число";
    QTest::newRow("below") << address << "0" << 1LL << 247LL
                           << "Слишком маленькое значение для Адрес ModBus, введите значение не "
                              "меньше 1";
    QTest::newRow("above") << address << "248" << 1LL << 247LL
                           << "Слишком большое значение для Адрес ModBus, введите значение не "
                              "более 247";
    // Both limits belong to the allowed range: 1 and 247 pass, while 0 and 248 in the rows above
    // do not.
    QTest::newRow("at min") << address << "1" << 1LL << 247LL << "";
    QTest::newRow("at max") << address << "247" << 1LL << 247LL << "";
    const QString port = QStringLiteral("Номер порта");
    QTest::newRow("port 0") << port << "0" << 1LL << 65535LL
                            << "Слишком маленькое значение для Номер порта, введите значение не "
                               "меньше 1";
    QTest::newRow("port 65536") << port << "65536" << 1LL << 65535LL
                                << "Слишком большое значение для Номер порта, введите значение "
                                   "не более 65535";
    // A leading plus sign is accepted, and the value equals the upper limit, so it still passes.
    QTest::newRow("signed") << QStringLiteral("Таймаут, миллисекунды") << "+2147483647" << 0LL
                            << 2147483647LL << "";
    // The minus sign is read as part of a number, so -1 gets the "too small" message with the
    // limit 0 and not the "enter a number" one.
    QTest::newRow("negative below")
        << QStringLiteral("Таймаут, миллисекунды") << "-1" << 0LL << 2147483647LL
        << "Слишком маленькое значение для Таймаут, миллисекунды, "
           "введите значение не меньше 0";
    // The message templates carry "%s" and "%d" of their own: a caption with
    // percent signs must come out as it is.
    QTest::newRow("percent caption")
        << QStringLiteral("Доля %s %d %1 %%, %") << "101" << 0LL << 100LL
        << "Слишком большое значение для Доля %s %d %1 %%, %, "
           "введите значение не более 100";
    // The row above goes through a message that holds both the caption and a limit; this one goes
    // through the message that holds the caption alone.
    QTest::newRow("percent caption, not a number")
        << QStringLiteral("Доля %2 %%") << "x" << 0LL << 100LL
        << "Неверное значение для Доля %2 %%, введите "
           "число";
}

void TestUiDialogs::checkNumber() {
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(QString, warning);

    QWidget window;
    // The label and the fields are created without a parent. Adding them to the layout makes the
    // window their parent, and the window on the stack then deletes them.
    auto *layout = new QGridLayout(&window);
    auto *label = new QLabel(caption);
    auto *edit = new QLineEdit(text);
    auto *other = new QLineEdit;
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(other, 1, 1);
    window.show();
    // Qt reports a focus widget only while a window is active, so the focus comparison at the end
    // depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus starts away from the checked field. That way a failed check shows up as a move to that
    // field, and a passed one as no move at all.
    other->setFocus();

    QCOMPARE(CheckNumber(edit, label, min, max), warning.isEmpty());
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(QApplication::focusWidget(), warning.isEmpty() ? other : edit);
}

// An empty warning means that OK closes the dialog, and then the focus column is not used. The
// last address is ignored in rows for the connection dialog, which has just one address.
void TestUiDialogs::closeWithOk_data() {
    QTest::addColumn<bool>("scan");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("focus");

    QTest::newRow("address 0") << false << "0"
                               << ""
                               << "Слишком маленькое значение для Адрес ModBus, введите значение "
                                  "не меньше 1"
                               << "EditModbusId";
    QTest::newRow("address empty") << false << ""
                                   << ""
                                   << "Укажите Адрес ModBus"
                                   << "EditModbusId";
    QTest::newRow("address 247") << false << "247"
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("scan, first 0") << true << "0"
                                   << "5"
                                   << "Слишком маленькое значение для Адрес ModBus с, введите "
                                      "значение не меньше 1"
                                   << "EditModbusId";
    // The first address serves as the lower limit of the last one: with 10 in the first field, 5
    // is refused with "not less than 10", not with 1. The message carries the same caption as for
    // the first field, so the focus column tells which field was refused.
    QTest::newRow("scan, last below first") << true << "10"
                                            << "5"
                                            << "Слишком маленькое значение для Адрес ModBus с, "
                                               "введите значение не меньше 10"
                                            << "EditModbusLastId";
    QTest::newRow("scan, last 248") << true << "10"
                                    << "248"
                                    << "Слишком большое значение для Адрес ModBus с, введите "
                                       "значение не более 247"
                                    << "EditModbusLastId";
    QTest::newRow("scan, last empty") << true << "10"
                                      << ""
                                      << "Укажите Адрес ModBus с"
                                      << "EditModbusLastId";
    // Equal ends are a valid range of one address, since the lower limit is itself allowed.
    QTest::newRow("scan, one address") << true << "10"
                                       << "10"
                                       << ""
                                       << "";
}

void TestUiDialogs::closeWithOk() {
    QFETCH(bool, scan);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, warning);
    QFETCH(QString, focus);

    auto dialog = MakeDialog(scan);
    Child<QLineEdit>(dialog.get(), "EditModbusId")->setText(first);
    if (scan)
        Child<QLineEdit>(dialog.get(), "EditModbusLastId")->setText(last);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));

    QTest::mouseClick(Child<QPushButton>(dialog.get(), "OKBtn"), Qt::LeftButton);
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    // The dialog must stay open exactly when there was a warning, so that the user can correct the
    // field.
    QCOMPARE(dialog->isVisible(), !warning.isEmpty());
    if (warning.isEmpty()) {
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // An accepted dialog is already closed, so the Cancel steps below apply only to refused
        // input.
        return;
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);

    // Cancel closes whatever the fields hold, without a word.
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "CancelBtn"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // Still the one warning from the OK click: Cancel did not run the checks again, although the
    // fields hold the same refused input.
    QCOMPARE(warnings.size(), 1);
}

void TestUiDialogs::tcpHidesTheSerialRows_data() {
    QTest::addColumn<bool>("scan");
    QTest::newRow("connection") << false;
    QTest::newRow("scan") << true;
}

void TestUiDialogs::tcpHidesTheSerialRows() {
    QFETCH(bool, scan);
    auto dialog = MakeDialog(scan);
    dialog->show();
    // A child widget counts as visible only when its window is shown too, so the visibility checks
    // below would mean nothing on a dialog that was never shown.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Taken while the serial rows are showing; it is the height the dialog must lose and later
    // regain.
    const int rtuHeight = dialog->height();
    const QStringList serial = {"Label2",        "Label3",         "Label4",
                                "ComboBoxSpeed", "ComboBoxParity", "ComboBoxStopBits"};

    dialog->SetComSettingsVisible(false);
    QVERIFY(!dialog->ComSettingsVisible());
    for (const QString &name : serial)
        QVERIFY2(!dialog->findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    QVERIFY(Child<QLineEdit>(dialog.get(), "EditModbusId")->isVisible());
    QVERIFY(Child<QLabel>(dialog.get(), "Label1")->isVisible());
    // The second address and its label exist only in the scan dialog; looking them up in the other
    // one would end the program in Child().
    if (scan) {
        QVERIFY(Child<QLabel>(dialog.get(), "Label5")->isVisible());
        QVERIFY(Child<QLineEdit>(dialog.get(), "EditModbusLastId")->isVisible());
    }
    // Only the address row and the buttons are left: the window ends below
    // "Отмена" with the margin it has above "OK".
    const QRect ok = Child<QPushButton>(dialog.get(), "OKBtn")->geometry();
    const QRect cancel = Child<QPushButton>(dialog.get(), "CancelBtn")->geometry();
    QVERIFY(dialog->height() < rtuHeight);
    // QRect::bottom() is top + height - 1, hence the extra 1. With a dialog 100 high and a Cancel
    // button whose bottom is 89, 100 - 1 - 89 leaves 10 free pixels, which must equal the 10 above
    // OK.
    QCOMPARE(dialog->height() - 1 - cancel.bottom(), ok.top());

    dialog->SetComSettingsVisible(true);
    // Showing the rows again has to restore the exact height, so switching back and forth does not
    // make the dialog creep.
    QCOMPARE(dialog->height(), rtuHeight);
    for (const QString &name : serial)
        QVERIFY2(dialog->findChild<QWidget *>(name)->isVisible(), qPrintable(name));
}

// A list left on its initial entry spans its whole range between start and end: speed 9600 to
// 115200, parity 0 to 2, stop bits 1 to 2. A fixed list gives the same value at both ends.
void TestUiDialogs::scanRanges_data() {
    QTest::addColumn<bool>("rtu");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("speedItem"); // -1: leave the initial "Подобрать"
    QTest::addColumn<int>("parityItem");
    QTest::addColumn<int>("stopBitsItem");
    QTest::addColumn<TDeviceConnSettings>("start");
    QTest::addColumn<TDeviceConnSettings>("end");

    // Empty address fields count as the full range, 1 to 247.
    QTest::newRow("initial") << true << ""
                             << "" << -1 << -1 << -1 << Conn(1, 9600, 0, 1)
                             << Conn(247, 115200, 2, 2);
    // Item 1 of the speeds is 19200, item 1 of the parities is 1, and item 1 of the stop bits is
    // 2, because that list starts at one stop bit.
    QTest::newRow("all fixed") << true << "5"
                               << "20" << 1 << 1 << 1 << Conn(5, 19200, 1, 2)
                               << Conn(20, 19200, 1, 2);
    QTest::newRow("last items fixed")
        << true << "5"
        << "5" << 4 << 2 << 0 << Conn(5, 115200, 2, 1) << Conn(5, 115200, 2, 1);
    QTest::newRow("first items fixed")
        << true << "5"
        << "5" << 0 << 0 << 0 << Conn(5, 9600, 0, 1) << Conn(5, 9600, 0, 1);
    QTest::newRow("speed open") << true << "1"
                                << "247" << -1 << 0 << 1 << Conn(1, 9600, 0, 2)
                                << Conn(247, 115200, 0, 2);
    QTest::newRow("parity open") << true << "1"
                                 << "247" << 3 << -1 << 0 << Conn(1, 57600, 0, 1)
                                 << Conn(247, 57600, 2, 1);
    QTest::newRow("stop bits open")
        << true << "1"
        << "247" << 2 << 1 << -1 << Conn(1, 38400, 1, 1) << Conn(247, 38400, 1, 2);
    // Without serial settings only the addresses differ between the ends; speed, parity and stop
    // bits stay at 9600, 0 and 1, so open lists add nothing to the range.
    QTest::newRow("tcp") << false << "1"
                         << "247" << -1 << -1 << -1 << Conn(1, 9600, 0, 1) << Conn(247, 9600, 0, 1);
    // Items 3, 2 and 1 would mean 57600, 2 and 2 over a serial line, yet both ends still carry
    // 9600, 0 and 1: the hidden lists have no say.
    QTest::newRow("tcp, lists fixed")
        << false << "3"
        << "4" << 3 << 2 << 1 << Conn(3, 9600, 0, 1) << Conn(4, 9600, 0, 1);
    // Only reachable by a program, never by typing: the fall-backs.
    QTest::newRow("not numbers") << true << "x"
                                 << "" << -1 << -1 << -1 << Conn(1, 9600, 0, 1)
                                 << Conn(247, 115200, 2, 2);
}

void TestUiDialogs::scanRanges() {
    QFETCH(bool, rtu);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, speedItem);
    QFETCH(int, parityItem);
    QFETCH(int, stopBitsItem);
    QFETCH(TDeviceConnSettings, start);
    QFETCH(TDeviceConnSettings, end);

    TDlgScanModubs dialog;
    QCOMPARE(Child<QLineEdit>(&dialog, "EditModbusId")->text(), QStringLiteral("1"));
    QCOMPARE(Child<QLineEdit>(&dialog, "EditModbusLastId")->text(), QStringLiteral("247"));
    const QList<std::pair<const char *, int>> lists = {{"ComboBoxSpeed", speedItem},
                                                       {"ComboBoxParity", parityItem},
                                                       {"ComboBoxStopBits", stopBitsItem}};
    for (const auto &[name, item] : lists) {
        auto *list = Child<QComboBox>(&dialog, name);
        QCOMPARE(list->currentText(), QStringLiteral("Подобрать"));
        // The entry for "any" stands last, so the items before it keep the positions that the rows
        // use, and the speed items also index ModbusSpeeds.
        QCOMPARE(list->currentIndex(), list->count() - 1);
        // Passing -1 on would clear the selection, which is a different state from the initial
        // last entry.
        if (item >= 0)
            list->setCurrentIndex(item);
    }
    dialog.SetComSettingsVisible(rtu);
    // Setting the text from code can put in what typing would not, which the row with "x" relies
    // on.
    Child<QLineEdit>(&dialog, "EditModbusId")->setText(first);
    Child<QLineEdit>(&dialog, "EditModbusLastId")->setText(last);

    QCOMPARE(dialog.GetStartSettings(), start);
    QCOMPARE(dialog.GetEndSettings(), end);
    // The scan dialog's own lists never lead its GetSettings outside the speeds.
    QCOMPARE(dialog.GetSettings().Speed, speedItem < 0 ? 9600 : int(ModbusSpeeds[speedItem]));
}

// The stored speed is a position in the speed list, so 2 stands for 38400. Parity is stored as its
// item number, but stop bits are stored as a count, so 2 selects item 1.
void TestUiDialogs::settingsFromConfig_data() {
    QTest::addColumn<quint16>("address");
    QTest::addColumn<quint16>("speed");
    QTest::addColumn<quint16>("parity");
    QTest::addColumn<quint16>("stopBits");
    QTest::addColumn<QList<int>>("items");
    QTest::addColumn<TDeviceConnSettings>("settings");

    QTest::newRow("in the lists") << quint16(17) << quint16(2) << quint16(1) << quint16(2)
                                  << QList<int>{2, 1, 1} << Conn(17, 38400, 1, 2);
    QTest::newRow("last items") << quint16(247) << quint16(4) << quint16(0) << quint16(1)
                                << QList<int>{4, 0, 0} << Conn(247, 115200, 0, 1);
    // A damaged or foreign file: no choice in the lists, and the settings
    // fall back on the initial choices instead of reading past the speeds.
    QTest::newRow("outside the lists") << quint16(5) << quint16(5) << quint16(3) << quint16(0)
                                       << QList<int>{-1, -1, -1} << Conn(5, 9600, 2, 1);
    // Goes past the other end for the stop bits, 3 where the row above has 0, and uses the largest
    // 16-bit value for speed and parity. The address 5 is kept all the same.
    QTest::newRow("far outside") << quint16(5) << quint16(65535) << quint16(65535) << quint16(3)
                                 << QList<int>{-1, -1, -1} << Conn(5, 9600, 2, 1);
}

void TestUiDialogs::settingsFromConfig() {
    QFETCH(quint16, address);
    QFETCH(quint16, speed);
    QFETCH(quint16, parity);
    QFETCH(quint16, stopBits);
    QFETCH(QList<int>, items);
    QFETCH(TDeviceConnSettings, settings);

    TDeviceConfig config;
    LoadSettingsPatterns(config);
    // The block is found by its position in the loaded patterns, so reordering them breaks this
    // test. The pointer does not own the block and is good only while config lives.
    const TSettingsBlock *modbus = config.at(2).get();
    const QList<std::pair<const char *, quint16>> values = {{"modbusAddress", address},
                                                            {"modbusSpeed", speed},
                                                            {"modbusParity", parity},
                                                            {"modbusStopBits", stopBits}};
    // Casting to a reference throws if a setting of that name is of another kind, so a changed
    // pattern cannot be passed over silently.
    for (const auto &[name, value] : values)
        dynamic_cast<TWordSetting &>(*modbus->SettingByCodeName(QLatin1String(name))).FileValue =
            value;

    TDlgConnectionSettings dialog;
    // Unshown and untouched it gives the factory settings.
    QCOMPARE(dialog.GetSettings(), Conn(10, 9600, 2, 1));
    dialog.SetSettingsFromConfig(modbus);
    QCOMPARE(Child<QLineEdit>(&dialog, "EditModbusId")->text(), QString::number(address));
    // An index of -1 means that nothing is selected, which is how a value outside the list must
    // appear to the user.
    QCOMPARE(QList<int>({Child<QComboBox>(&dialog, "ComboBoxSpeed")->currentIndex(),
                         Child<QComboBox>(&dialog, "ComboBoxParity")->currentIndex(),
                         Child<QComboBox>(&dialog, "ComboBoxStopBits")->currentIndex()}),
             items);
    QCOMPARE(dialog.GetSettings(), settings);
}

void TestUiDialogs::onlyDigitsReachTheFields_data() {
    QTest::addColumn<bool>("scan");
    QTest::addColumn<QString>("field");
    QTest::newRow("connection address") << false << "EditModbusId";
    QTest::newRow("scan first address") << true << "EditModbusId";
    QTest::newRow("scan last address") << true << "EditModbusLastId";
}

void TestUiDialogs::onlyDigitsReachTheFields() {
    QFETCH(bool, scan);
    QFETCH(QString, field);
    auto dialog = MakeDialog(scan);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *edit = Child<QLineEdit>(dialog.get(), qPrintable(field));
    edit->setFocus();
    // The address fields may start with a default, such as 247 in the scan dialog, which would mix
    // with the typed digits.
    edit->clear();

    // Only 1, 2 and 3 may get through; the letters, the blank, the semicolon and both signs are
    // dropped one by one, without blocking the digits after them.
    QTest::keyClicks(edit, QStringLiteral("1a2 b;3-+"));
    // Letters and digits of other scripts, as a keyboard layout types them.
    for (const QString &text : {QStringLiteral("Ж"), QStringLiteral("٣")})
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
    QCOMPARE(edit->text(), QStringLiteral("123"));
    // The filter must let editing keys pass: Backspace turns 123 into 12, then Home and Delete
    // leave 2 with the cursor in front of it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("12"));
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("2"));

    // A pasted text with anything but digits is refused whole.
    QApplication::clipboard()->setText(QStringLiteral("4x"));
    edit->paste();
    QCOMPARE(edit->text(), QStringLiteral("2"));
    QApplication::clipboard()->setText(QStringLiteral(" 45"));
    edit->paste();
    QCOMPARE(edit->text(), QStringLiteral("2"));
    QApplication::clipboard()->setText(QStringLiteral("45"));
    edit->paste();
    // The cursor still stands before the 2, where Home left it, so the pasted 45 lands in front
    // and gives 452.
    QCOMPARE(edit->text(), QStringLiteral("452"));
}

void TestUiDialogs::enlargedMessageBox() {
    // No box is ever handed to this object; it has to find them by itself, so it is created before
    // them and stays alive until the test ends.
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});
    QMainWindow main;
    main.setGeometry(40, 30, 900, 640);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));

    // The same box left alone by its Tag, for comparison.
    const QString text = QStringLiteral("Записать настройки на устройство?");
    auto plain =
        CreateMessageBox(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo, &main);
    // Set before the box is shown. The check below that its font is not bold proves that the box
    // was really left alone and is fit for comparison.
    plain->setProperty("Tag", 1);
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    const QSize plainSize = plain->size();
    QVERIFY(!plain->font().bold());
    // Hidden so that it does not compete with the second box for activation.
    plain->hide();

    auto box = CreateMessageBox(text, TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo, &main);
    box->show();
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    QCOMPARE(box->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(box->font().pointSize(), 10);
    QVERIFY(box->font().bold());
    QVERIFY(box->findChild<QPushButton *>()->font().bold());
    // Qt's offscreen platform on Windows lays message boxes out with no fonts
    // of the system's: both come out the same size there.
    if (QSysInfo::productType() == QLatin1String("windows") &&
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("no font sizes in offscreen message boxes on Windows");
    QVERIFY(box->width() > plainSize.width());
    QVERIFY(box->height() > plainSize.height());

    const QRect frame = box->frameGeometry();
    const QRect over = main.frameGeometry();
    // The box must be centred over the main window, frames included. With a main frame at left 40
    // and 900 wide, a box 300 wide belongs at 40 + (900 - 300) / 2 = 340.
    QCOMPARE(frame.left(), over.left() + (over.width() - frame.width()) / 2);
    QCOMPARE(frame.top(), over.top() + (over.height() - frame.height()) / 2);

    // A second activation leaves it as it is.
    const QRect first = box->geometry();
    // Activation goes to the main window and back, so the box is activated a second time;
    // enlarging or moving it again would show in the geometry compared below.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(box.get()));
    // Gives work queued by the activation time to run before the comparison; otherwise a late
    // change could go unnoticed.
    QTest::qWait(20);
    QCOMPARE(box->geometry(), first);
    QCOMPARE(box->font().pointSize(), 10);
}

void TestUiDialogs::boxesQtShowsAreEnlargedToo() {
    TEnlargeMsgDlg enlarge({QStringLiteral("Tahoma"), 10, true, true});
    QMainWindow main;
    main.setGeometry(10, 10, 800, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));

    // Copies taken while the box is open, because the box is gone by the time information()
    // returns.
    QFont seen;
    QRect seenFrame;
    // Has to be scheduled before information(), which blocks in an event loop of its own; the
    // timer fires inside that loop, when the box is already up.
    QTimer::singleShot(0, &main, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        seen = box->font();
        seenFrame = box->frameGeometry();
        // Accepting the box ends its event loop, and the test goes on after the information()
        // call.
        qobject_cast<QDialog *>(box)->accept();
    });
    QMessageBox::information(&main, QStringLiteral("Qt"), QStringLiteral("Сообщение самого Qt"));
    QVERIFY(seen.bold());
    QCOMPARE(seen.pointSize(), 10);
    const QRect over = main.frameGeometry();
    QCOMPARE(seenFrame.left(), over.left() + (over.width() - seenFrame.width()) / 2);
    QCOMPARE(seenFrame.top(), over.top() + (over.height() - seenFrame.height()) / 2);
}

// A name typed without an extension in the save dialog takes the extension
// of the kind chosen in its list, not the default one.
void TestUiDialogs::savedNameTakesTheChosenKindsExtension() {
    QTemporaryDir dir;
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Save;
    request.title = QStringLiteral("Сохранить отчет");
    request.filter = QStringLiteral("Отчет HTML|*.html|Отчет PDF|*.pdf");
    // Deliberately different from the kind picked below, so the resulting name shows which of the
    // two was used.
    request.defaultExt = QStringLiteral(".html");
    request.initialName = dir.filePath(QStringLiteral("visit"));
    // As AskFileName() does not return until the dialog closes, the choice and the confirmation
    // are made from a timer that fires inside the dialog's event loop.
    QTimer::singleShot(0, this, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // This is the object name of the filter list inside Qt's own widget file dialog, so the
        // test depends on that dialog being used.
        auto *kinds = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(kinds);
        kinds->setCurrentIndex(1); // as the user picks it
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    // "visit" was offered without an extension and the second kind is *.pdf, so the answer is
    // visit.pdf and not visit.html.
    QCOMPARE(AskFileName(request), dir.filePath(QStringLiteral("visit.pdf")));
}

// Provides main() with an application object and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUiDialogs)
#include "tst_ui_dialogs.moc"
