/*
 * Drives the settings grid with simulated clicks, keys and wheel turns, and checks what it shows,
 * what it stores and which signals it sends. Each test builds its own TGridFixture, which fills
 * the embedded sections with the simulator's factory registers, so no connection is needed. A
 * setting is looked up by its code name and its cell clicked; an editor may open there, and its
 * text is then stored or dropped. The model paints from a copy, so tests compare both the cell and
 * the setting. Expected texts use a decimal comma and depend on the locale set before each test.
 */
#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "sim/SimRegisterMap.h"
#include "ui/Dialogs.h"
#include "ui/SettingsGrid.h"
#include "ui/SettingsGridModel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

namespace {

// The colour of a changed value and of a file value that differs. Inside the fixture a method of
// the same name hides it, hence the :: there.
const QColor Blue(0, 0, 255);

// The embedded sections holding what a factory-fresh controller answers, as
// if just read from it.
struct TGridFixture {
    // Declared before Grid, which is given a pointer to it. Members are destroyed in reverse
    // order, so the grid goes first and never outlives its sections.
    TDeviceConfig Config;
    TSettingsGrid Grid;
    QTableView *View;
    TSettingsGridModel *Model;

    TGridFixture() {
        // The patterns create the blocks, so they must be loaded before the simulator's ranges can
        // be matched to them by name.
        LoadSettingsPatterns(Config);
        const SimRegisterMap map = SimRegisterMap::fromEmbeddedDescription();
        for (const SimRegisterRange &range : map.ranges())
            for (const auto &block : Config)
                if (block->Name == range.block)
                    block->FromRegisters(range.factory);
        Grid.SetConfig(&Config);
        Grid.resize(640, 300);
        Grid.show();
        // Several tests check hasFocus, which holds only in the active window, so being exposed is
        // not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&Grid));
        View = Grid.findChild<QTableView *>("DrawGridConfigValues");
        Model = Grid.Model();
        ShowSectionOf("pressureMin");
    }

    // Aborts when the name is unknown and never returns null, so callers use the result without a
    // check.
    template <class T = QWidget> T *Child(const char *Name) {
        T *child = Grid.findChild<T *>(Name);
        if (!child)
            qFatal("no child %s", Name);
        return child;
    }
    QLineEdit *Edit() { return Child<QLineEdit>("EditValue"); }
    QFrame *Panel() { return Child<QFrame>("PanelEditValue"); }
    QComboBox *Combo() { return Child<QComboBox>("ComboBoxEditValue"); }

    // Gives the index of the first section that has the setting, which is also its tab number. An
    // unknown name aborts the run, so a misspelt test row cannot pass unnoticed.
    int SectionOf(const QString &CodeName) const {
        for (size_t i = 0; i < Config.size(); ++i)
            if (Config[i]->SettingByCodeName(CodeName))
                return int(i);
        qFatal("no setting %s", qPrintable(CodeName));
    }
    TSetting *Setting(const QString &CodeName) const {
        return Config[size_t(SectionOf(CodeName))]->SettingByCodeName(CodeName);
    }
    void ShowSectionOf(const QString &CodeName) { Grid.ShowConfigSection(SectionOf(CodeName)); }
    // The grid lists settings in the order the section stores them, so the index in Settings is
    // the row number.
    int Row(const QString &CodeName) const {
        const auto &settings = Config[size_t(SectionOf(CodeName))]->Settings;
        for (size_t i = 0; i < settings.size(); ++i)
            if (settings[i]->CodeName == CodeName)
                return int(i);
        return -1;
    }
    // The row comes from the setting's own section but the index from the section now shown. The
    // two must be the same, or the cell belongs to another setting; Click switches the section
    // first for this reason.
    QModelIndex Cell(const QString &CodeName, int Column = 1) const {
        return Model->index(Row(CodeName), Column);
    }
    QString Shown(const QString &CodeName) const { return Cell(CodeName).data().toString(); }
    bool Blue(const QString &CodeName) const {
        return Cell(CodeName).data(Qt::ForegroundRole).value<QColor>() == ::Blue;
    }
    // A click on a cell as the user makes it: press and release over it.
    void Click(const QString &CodeName, int Column = 1) {
        if (Grid.CurrentConfigSection() != Config[size_t(SectionOf(CodeName))].get())
            ShowSectionOf(CodeName);
        const QModelIndex cell = Cell(CodeName, Column);
        // The click goes to a point in the viewport, so the cell has to be scrolled into view
        // before its rectangle is taken.
        View->scrollTo(cell);
        QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, View->visualRect(cell).center());
    }
    // The first key replaces the value the editor opened with: typing "0,5" over "0,25" gives
    // "0,5" and not a longer text.
    void Type(const QString &Text) { QTest::keyClicks(Edit(), Text); }
};

QStringList Headers(const QAbstractItemModel *Model) {
    QStringList headers;
    for (int c = 0; c < Model->columnCount(); ++c)
        headers << Model->headerData(c, Qt::Horizontal).toString();
    return headers;
}

} // namespace

class TestUiGrid : public QObject {
    Q_OBJECT
private slots:
    // Must run before a fixture is built, because values are shown and parsed with the separator
    // of the default locale, "0,25" and not "0.25".
    void init() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    // QtTest calls this after a failed test too, so neither the locale nor a hook that captured
    // local variables reaches the next test.
    void cleanup() {
        QLocale::setDefault(QLocale::c());
        SetMessageDlgHook({});
    }

    void columns_data();
    void columns();
    void paintingRoles();
    void edits_data();
    void edits();
    void clickOpensNothing_data();
    void clickOpensNothing();
    void valueBeyondList();
    void cancelDropsText();
    void wheelClosesEditorAndScrolls_data();
    void wheelClosesEditorAndScrolls();
    void keyFilter_data();
    void keyFilter();
    void pastedTextIsCorrected();
    void tabChangeClosesEditor();
    void compareBar();
    void missingSection();
};

// Title and value are expected in each row. A section with defaults adds one column at the end,
// and comparing adds the file column before it, so the count runs from two to four.
void TestUiGrid::columns_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("comparing");
    QTest::addColumn<QStringList>("headers");
    const QString title = "Название настройки", value = "Значение", file = "Из файла",
                  defaults = "По умолчанию";
    QTest::newRow("with defaults") << "pressureMin" << false << QStringList{title, value, defaults};
    QTest::newRow("with defaults, comparing")
        << "pressureMin" << true << QStringList{title, value, file, defaults};
    QTest::newRow("no defaults") << "currentPressure" << false << QStringList{title, value};
    QTest::newRow("no defaults, comparing")
        << "currentPressure" << true << QStringList{title, value, file};
}

void TestUiGrid::columns() {
    QFETCH(QString, setting);
    QFETCH(bool, comparing);
    QFETCH(QStringList, headers);
    TGridFixture f;
    f.ShowSectionOf(setting);
    if (comparing)
        f.Grid.StartCompare();
    QCOMPARE(Headers(f.Model), headers);
    QCOMPARE(f.Model->rowCount(), int(f.Config[size_t(f.SectionOf(setting))]->Settings.size()));
    // The title column takes what the 120-pixel columns leave.
    const int n = int(headers.size());
    for (int c = 1; c < n; ++c)
        QCOMPARE(f.View->columnWidth(c), 120);
    // With four headers the title gets the viewport width less 360 pixels. The viewport is
    // measured, not the view, because the frame and the scroll bar take their share of the view.
    QCOMPARE(f.View->columnWidth(0), f.View->viewport()->width() - (n - 1) * 120);
    // The first value is current.
    QCOMPARE(f.View->currentIndex(), f.Model->index(0, 1));
}

void TestUiGrid::paintingRoles() {
    TGridFixture f;
    const QPalette palette = QGuiApplication::palette();
    // Despite its name, window holds the Base role, the background of an editable value; face is
    // the button colour, used for the headers and for cells that cannot be edited.
    const QColor face = palette.color(QPalette::Button), window = palette.color(QPalette::Base),
                 text = palette.color(QPalette::Text);
    TSettingsGridModel *m = f.Model;
    const auto background = [](const QModelIndex &Cell) {
        return Cell.data(Qt::BackgroundRole).value<QBrush>().color();
    };
    const auto alignment = [](const QVariant &Value) {
        return Qt::Alignment(Value.toInt());
    };

    // Compare with a file holding the values as read.
    QTemporaryDir dir;
    // Saved before the edit, so the file column is expected to keep 0,25 while the value column
    // moves on to 0,40.
    QVERIFY(SaveSettingsToFile(f.Config, dir.filePath("read.dat")).Success);
    f.Grid.StartCompare();
    TSetting *edited = f.Setting("pressureMax");
    // Changes the setting behind the grid's back, without an editor. Only the Refresh further down
    // may bring the new value to the screen.
    edited->ValueFromString("0,4");
    // Painting reads what the last refresh took, never the section itself.
    QCOMPARE(f.Shown("pressureMax"), "0,25");
    QVERIFY(!f.Blue("pressureMax"));
    f.Grid.Refresh();
    QCOMPARE(f.Shown("pressureMax"), "0,40");

    for (int c = 0; c < m->columnCount(); ++c) {
        QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), text);
        QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(),
                 face);
        QCOMPARE(alignment(m->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole)),
                 (c == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
        // The edited value and its differing file value are blue; no other cell.
        const QModelIndex cell = f.Cell("pressureMax", c);
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), c == 1 || c == 2 ? Blue : text);
        QCOMPARE(f.Cell("pressureMin", c).data(Qt::ForegroundRole).value<QColor>(), text);
        // Only the value column of an editable setting has the light background. The read-only
        // version row keeps the button colour in that column as well.
        QCOMPARE(background(cell), c == 1 ? window : face);
        QCOMPARE(background(f.Cell("version", c)), face);
        QCOMPARE(alignment(cell.data(Qt::TextAlignmentRole)),
                 (c == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    }
    QCOMPARE(f.Cell("pressureMax", 0).data().toString(), edited->Title);
    QCOMPARE(f.Cell("pressureMax", 2).data().toString(), "0,25");
    QCOMPARE(f.Cell("pressureMax", 3).data().toString(), "0,25");
    // A setting with a list shows its default as the item's text, not as the stored number.
    QCOMPARE(f.Cell("leakSensorExists", 3).data().toString(), "Нет");
}

// An empty follower means that no dependency is checked. The changed flag decides both the blue
// colour and whether ConfigChanged is expected.
void TestUiGrid::edits_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("typed"); // for a list, the item chosen
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("follower"); // a setting a dependency moves
    QTest::addColumn<QString>("followerShown");

    QTest::newRow("float through the panel") << "pressureMax"
                                             << "0,5"
                                             << "0,50" << true << ""
                                             << "";
    // The factory maximum is 0,25, so a minimum of 0,3 would exceed it. The dependency raises the
    // maximum to the same value, and it shows as 0,30.
    QTest::newRow("dependency follows") << "pressureMin"
                                        << "0,3"
                                        << "0,30" << true << "pressureMax"
                                        << "0,30";
    QTest::newRow("list through the drop-down") << "controlMode"
                                                << "ПИД"
                                                << "ПИД" << true << ""
                                                << "";
    // Typing the value already there and confirming it is no change: the cell stays black and no
    // signal is sent.
    QTest::newRow("same text") << "pressureMax"
                               << "0,25"
                               << "0,25" << false << ""
                               << "";
    // Input above the limit is not refused but cut to the maximum: 5000 becomes 999, and in the
    // next row 20000 becomes 10800.
    QTest::newRow("above maximum, int") << "consumptionClicks"
                                        << "5000"
                                        << "999" << true << ""
                                        << "";
    QTest::newRow("above maximum, word") << "pumpRestTime"
                                         << "20000"
                                         << "10800" << true << ""
                                         << "";
}

void TestUiGrid::edits() {
    QFETCH(QString, setting);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, changed);
    QFETCH(QString, follower);
    QFETCH(QString, followerShown);
    TGridFixture f;
    // Connected before the click, so a signal sent merely by opening the editor would be counted
    // too.
    QSignalSpy configChanged(&f.Grid, &TSettingsGrid::ConfigChanged);

    f.Click(setting);
    QCOMPARE(f.Grid.CurrentSetting(), f.Setting(setting));
    // The presence of a values list decides the editor. Exactly one of the two may be visible, and
    // both ways end in the same checks below.
    const bool list = f.Setting(setting)->ValuesList.has_value();
    QCOMPARE(f.Combo()->isVisible(), list);
    QCOMPARE(f.Panel()->isVisible(), !list);
    if (list) {
        QCOMPARE(f.Combo()->currentText(), f.Shown(setting));
        QVERIFY(f.Combo()->hasFocus());
        // The user opens the list and clicks the item.
        f.Combo()->showPopup();
        QAbstractItemView *items = f.Combo()->view();
        QTRY_VERIFY(items->isVisible());
        // The item is found by its text and clicked through its rectangle, as the popup is a view
        // of its own with its own viewport.
        const QModelIndex item = items->model()->index(f.Combo()->findText(typed), 0);
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualRect(item).center());
    } else {
        QCOMPARE(f.Edit()->text(), f.Shown(setting));
        QVERIFY(f.Edit()->hasFocus());
        // The panel lies over the value cell.
        const QRect cell = f.View->visualRect(f.Cell(setting));
        // The panel's geometry is compared in the grid's coordinates, so the corner of the cell is
        // mapped there from the viewport.
        QCOMPARE(f.Panel()->geometry().topLeft(),
                 f.View->viewport()->mapTo(&f.Grid, cell.topLeft()));
        f.Type(typed);
        QTest::keyClick(f.Edit(), Qt::Key_Return);
    }

    // Waits instead of checking at once, because the combo box may close only after further events
    // have been processed.
    QTRY_VERIFY(!f.Combo()->isVisible() && !f.Panel()->isVisible());
    QVERIFY(f.View->hasFocus());
    QCOMPARE(f.Shown(setting), shown);
    QCOMPARE(f.Setting(setting)->GetDisplayValue(), shown);
    QCOMPARE(f.Blue(setting), changed);
    // One edit sends one signal, also when a dependency moves a second setting along with the
    // first.
    QCOMPARE(configChanged.count(), changed ? 1 : 0);
    if (!follower.isEmpty()) {
        QCOMPARE(f.Shown(follower), followerShown);
        QVERIFY(f.Blue(follower));
    }
}

void TestUiGrid::clickOpensNothing_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("current"); // the setting becomes CurrentSetting

    // Clicking a value makes its setting current even if it cannot be edited. A click on a title
    // or a default moves only the cell cursor and leaves CurrentSetting null.
    QTest::newRow("read-only value") << "version" << 1 << true;
    QTest::newRow("read-only list value") << "pressureUnits" << 1 << true;
    QTest::newRow("read-only section") << "currentPressure" << 1 << true;
    QTest::newRow("title") << "pressureMin" << 0 << false;
    // Column 2 is the default here because no comparison is running; with one it would be the file
    // value.
    QTest::newRow("default") << "pressureMin" << 2 << false;
}

void TestUiGrid::clickOpensNothing() {
    QFETCH(QString, setting);
    QFETCH(int, column);
    QFETCH(bool, current);
    TGridFixture f;
    f.Click(setting, column);
    QCOMPARE(f.View->currentIndex(), f.Cell(setting, column));
    QCOMPARE(f.Grid.CurrentSetting(), current ? f.Setting(setting) : nullptr);
    QVERIFY(!f.Combo()->isVisible());
    QVERIFY(!f.Panel()->isVisible());
}

void TestUiGrid::valueBeyondList() {
    TGridFixture f;
    auto *mode = dynamic_cast<TWordSetting *>(f.Setting("controlMode"));
    QVERIFY(mode);
    // Written straight into the field, past the checks that text input meets, as a device might
    // hold a number that no list item stands for. The grid then shows the bare number.
    mode->Value = 7;
    mode->ApplyChange();
    f.Grid.Refresh();
    QCOMPARE(f.Shown("controlMode"), "7");
    // Created after the direct change, so it counts only what opening and leaving the drop-down
    // cause.
    QSignalSpy configChanged(&f.Grid, &TSettingsGrid::ConfigChanged);

    f.Click("controlMode");
    QVERIFY(f.Combo()->isVisible());
    // No item matches 7, so none is preselected. Closing in this state must write nothing, or the
    // unknown number would be lost just by looking at it.
    QCOMPARE(f.Combo()->currentIndex(), -1);
    // Leaving the list unchosen: a click on another cell.
    f.Click("pressureMin", 0);
    QVERIFY(!f.Combo()->isVisible());
    QCOMPARE(mode->Value, quint16(7));
    QCOMPARE(f.Shown("controlMode"), "7");
    QCOMPARE(configChanged.count(), 0);
}

void TestUiGrid::cancelDropsText() {
    TGridFixture f;
    QSignalSpy configChanged(&f.Grid, &TSettingsGrid::ConfigChanged);
    f.Click("pressureMax");
    f.Type("7");
    QTest::mouseClick(f.Child<QToolButton>("SpeedButtonCancelEditValue"), Qt::LeftButton);
    QVERIFY(!f.Panel()->isVisible());
    QVERIFY(f.View->hasFocus());
    QCOMPARE(f.Shown("pressureMax"), "0,25");
    QCOMPARE(f.Setting("pressureMax")->GetDisplayValue(), "0,25");
    QCOMPARE(configChanged.count(), 0);

    // OK after typing takes the text.
    f.Click("pressureMax");
    // The same text as in the first half, so the button alone makes the difference: cancel kept
    // 0,25, OK stores 7,00.
    f.Type("7");
    QTest::mouseClick(f.Child<QToolButton>("SpeedButtonOkEditValue"), Qt::LeftButton);
    QVERIFY(!f.Panel()->isVisible());
    QCOMPARE(f.Shown("pressureMax"), "7,00");
    QCOMPARE(configChanged.count(), 1);
}

void TestUiGrid::wheelClosesEditorAndScrolls_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("over"); // the control under the wheel

    QTest::newRow("edit field") << "consumptionClicks"
                                << "EditValue";
    // The window sees the turns its controls leave unused (a real wheel turn
    // over a button propagates up to it; a sent one does not propagate).
    QTest::newRow("rest of the window") << "consumptionClicks"
                                        << "";
    // This is the object name Qt gives to the viewport of a scroll area, the widget that receives
    // the wheel over the cells.
    QTest::newRow("grid") << "consumptionClicks"
                          << "qt_scrollarea_viewport";
    // The drop-down would take the wheel as a choice.
    QTest::newRow("drop-down") << "controlMode"
                               << "ComboBoxEditValue";
}

void TestUiGrid::wheelClosesEditorAndScrolls() {
    QFETCH(QString, setting);
    QFETCH(QString, over);
    TGridFixture f;
    f.View->scrollToTop();
    f.Click(setting);
    QVERIFY(f.Panel()->isVisible() || f.Combo()->isVisible());
    // Leaves unconfirmed text in the field, so that closing by the wheel has something to deal
    // with.
    if (f.Panel()->isVisible())
        f.Type("5");
    const QString before = f.Setting(setting)->GetDisplayValue();
    QScrollBar *bar = f.View->verticalScrollBar();
    // The list must be clearly longer than one wheel step, or the scroll bar would stop at its end
    // and the expected position would not be reached.
    QVERIFY(bar->maximum() > 3 * QApplication::wheelScrollLines());
    // Read after the click, because scrolling the cell into view may already have moved the bar.
    const int top = bar->value();

    QWidget *target = over.isEmpty() ? &f.Grid : f.Child(over.toLatin1().constData());
    const QPointF at = target->rect().center();
    // An angle of -120 is one notch downwards. The bar counts rows, so it must advance by
    // wheelScrollLines, for example from 0 to 3 with a setting of three lines.
    QWheelEvent wheel(at, target->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);

    QVERIFY(!f.Panel()->isVisible());
    QVERIFY(!f.Combo()->isVisible());
    QVERIFY(f.View->hasFocus());
    QCOMPARE(bar->value(), top + QApplication::wheelScrollLines());
    // Whatever the closing did with typed text, the grid shows what is
    // stored; a list value stays as it was.
    QCOMPARE(f.Shown(setting), f.Setting(setting)->GetDisplayValue());
    if (f.Setting(setting)->ValuesList)
        QCOMPARE(f.Shown(setting), before);
}

// The edit field takes what TextAdmitted admits, as pidcfg's --set does:
// digits with a leading minus, for a float one separator of either kind.
void TestUiGrid::keyFilter_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    // Of "1a2-3 ,.x" only 1, 2 and 3 go in: the minus is no longer in front, and a whole number
    // takes no separator.
    QTest::newRow("int: digits only") << "consumptionClicks"
                                      << "1a2-3 ,.x"
                                      << "123";
    QTest::newRow("int: leading minus") << "consumptionClicks"
                                        << "-12-"
                                        << "-12";
    QTest::newRow("float: locale separator") << "pressureMax"
                                             << "1,5"
                                             << "1,5";
    // The point goes in as the one separator. The e is refused, the minus comes too late, and the
    // comma would be a second separator, which leaves "1.5".
    QTest::newRow("float: point as well, once") << "pressureMax"
                                                << "1.5e-,"
                                                << "1.5";
    // A separator needs no digit before it, so "-,5" is admitted, while the closing minus is
    // refused.
    QTest::newRow("float: minus, then separator first") << "pressureMax"
                                                        << "-,5-"
                                                        << "-,5";
}

void TestUiGrid::keyFilter() {
    QFETCH(QString, setting);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    TGridFixture f;
    f.Click(setting);
    f.Type(typed);
    QCOMPARE(f.Edit()->text(), text);
    // Escape does not cancel; Backspace edits.
    QTest::keyClick(f.Edit(), Qt::Key_Escape);
    QTest::keyClick(f.Edit(), Qt::Key_Backspace);
    QVERIFY(f.Panel()->isVisible());
    // One character less than before, "123" becoming "12", shows two things: Escape left the text
    // alone, and the filter lets Backspace through.
    QCOMPARE(f.Edit()->text(), text.chopped(1));
}

void TestUiGrid::pastedTextIsCorrected() {
    // Pasted text meets the rule typed text meets: a text it refuses does
    // not go in, and the setting's validator corrects an admitted one.
    TGridFixture f;
    f.Click("pressureMin");
    const QString shown = f.Edit()->text();
    // Readable as a number in exponent form, yet refused because of the letter. The whole text is
    // rejected, not just the e, so the field keeps what it showed.
    QGuiApplication::clipboard()->setText("1e5");
    QTest::keyClick(f.Edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.Edit()->text(), shown);
    QGuiApplication::clipboard()->setText("-1");
    QTest::keyClick(f.Edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.Edit()->text(), "-1");
    QTest::keyClick(f.Edit(), Qt::Key_Return);
    // The minus passes the key filter, but -1 lies below what this setting allows, so confirming
    // it stores 0,00.
    QCOMPARE(f.Shown("pressureMin"), "0,00");
}

void TestUiGrid::tabChangeClosesEditor() {
    TGridFixture f;
    auto *tabs = f.Child<QTabBar>("TabControlDeviceSettingsSections");
    // There is one tab per section in the order of Config, so a tab index can be used as a section
    // index.
    QCOMPARE(tabs->count(), int(f.Config.size()));
    QCOMPARE(tabs->tabText(1), f.Config[1]->Title);
    f.Click("pressureMax");
    f.Type("5");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    // No editor is left over a cell of the other section; the text was
    // left the way a click elsewhere leaves it.
    QVERIFY(!f.Panel()->isVisible());
    QCOMPARE(f.Grid.CurrentConfigSection(), f.Config[1].get());
    // Leaving by another tab stores the typed 5 as 5,00; only the cancel button throws text away.
    QCOMPARE(f.Setting("pressureMax")->GetDisplayValue(), "5,00");
}

void TestUiGrid::compareBar() {
    TGridFixture f;
    auto *bar = f.Child<QFrame>("PanelCompareWithFile");
    QVERIFY(!bar->isVisible());
    f.Grid.StartCompare();
    QVERIFY(f.Grid.ComparingWithFile());
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->height(), 31);

    QSignalSpy accept(&f.Grid, &TSettingsGrid::AcceptFileValuesClicked);
    QSignalSpy close(&f.Grid, &TSettingsGrid::CloseCompareClicked);
    auto *acceptButton = f.Child<QPushButton>("ButtonAcceptFile");
    auto *closeButton = f.Child<QPushButton>("ButtonCloseCompare");
    QCOMPARE(acceptButton->text(), "Принять значения из файла");
    QCOMPARE(closeButton->text(), "Завершить сравнение");
    // Both buttons just send a signal. The grid goes on comparing after these clicks, until its
    // owner calls CloseCompare.
    QTest::mouseClick(acceptButton, Qt::LeftButton);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QCOMPARE(accept.count(), 1);
    QCOMPARE(close.count(), 1);

    // Compare mode stays over another section until it is closed.
    f.ShowSectionOf("currentPressure");
    // This section has no defaults, so the three columns are title, value and file; closing the
    // comparison leaves two.
    QCOMPARE(f.Model->columnCount(), 3);
    f.Grid.CloseCompare();
    QVERIFY(!f.Grid.ComparingWithFile());
    QVERIFY(!bar->isVisible());
    QCOMPARE(f.Model->columnCount(), 2);
}

void TestUiGrid::missingSection() {
    TGridFixture f;
    QStringList shown;
    // Records the text of the box. One of another type or with other buttons gets a prefix, so the
    // comparison below fails and says why.
    SetMessageDlgHook([&](const QString &Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
        const bool errorOk = Type == TMsgDlgType::mtError && Buttons == TMsgDlgButtons::mbOK;
        shown << (errorOk ? Text : QStringLiteral("not an error box: ") + Text);
        return TModalResult::mrOK;
    });
    // The window's sections shrank behind the tabs' back.
    std::unique_ptr<TSettingsBlock> last = std::move(f.Config.back());
    f.Config.pop_back();
    // With the last section gone, index 2 is out of range. The message counts from one, so it
    // names section 3.
    f.Grid.ShowConfigSection(2);
    QCOMPARE(shown, QStringList{"Внутренняя ошибка программы, не найден раздел настроек номер 3"});
    // The grid keeps the section it showed.
    QCOMPARE(f.Grid.CurrentConfigSection(), f.Config[0].get());
}

QTEST_MAIN(TestUiGrid)
#include "tst_ui_grid.moc"
