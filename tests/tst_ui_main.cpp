// The main window driven as a user drives it: clicks on its buttons, the
// connection and scan dialogs filled in, message boxes and file dialogs
// answered through the replaceable functions, against devicesim over loopback
// TCP and over a pseudo-terminal. The checks are what the user sees (page,
// status line, buttons, grid) and what the simulated controller holds.

#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"
#include "sim/SimHarness.h"
#include "tests/support/SimRtu.h"
#include "ui/CommandLine.h"
#include "ui/ConnectionSettings.h"
#include "ui/Dialogs.h"
#include "ui/LinkCheckDialog.h"
#include "ui/ScanModbus.h"
#include "ui/VeltronMain.h"
#include "ui/WaitForDevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

namespace {

// Line settings of the single simulated device. The address 10 is repeated as a plain number in
// the device(10) calls, the expected status texts and the scan range 9 to 11, so a change here has
// to be carried through to those places.
const SimLineSettings Factory{10, 9600, 2, 1};

// One message box exactly as the window asked for it. The hook stores it before an answer is
// chosen, so a test can check text, type and buttons even for a question nobody expected.
struct Box {
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

} // namespace

// Each test row runs against its own simulator, temporary directory and window, made in init and
// dropped in cleanup. A test queues answers and file names, clicks through Click, which returns
// once the window is idle, and then compares two sides: what the window shows (Status, Shown,
// Blue, Enabled, BoxTexts) and what the simulated device holds (DeviceValue). The queues have to
// be filled before the click, because the hooks are called while the click is still being handled.
class TestMainWindow : public QObject {
    Q_OBJECT

    SimHarness harness;
    // Holds the log, the program settings and the settings files of one row. A new directory for
    // each row means that no port or address stored by an earlier window comes back, which
    // noPortChosen depends on.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TFormMain> form;
    QList<Box> boxes;                           // every message box shown, in order
    std::deque<TModalResult> answers;           // answers to Yes/No boxes, in order
    std::function<void(const QString &)> onBox; // runs before a box is answered
    std::deque<QString> files;                  // names the file dialogs return
    QList<TFileDialogRequest> fileRequests;
    TDeviceConfig Layout; // the sections as the window builds them

    // Looks a control up by its object name. A missing or differently typed control gives null,
    // and most callers use the result at once, so the warning is what tells which name was wrong.
    // The default type QWidget serves where visibility is the only thing asked, as with
    // PanelCompareWithFile.
    template <class W = QWidget> W *Find(const char *name) const {
        W *w = form->findChild<W *>(QLatin1String(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    QString Status() const { return Find<QLabel>("LabelConfigStatus")->text(); }
    QWidget *Page() const { return Find<QStackedWidget>("PageControl1")->currentWidget(); }
    QString PageName() const { return Page()->objectName(); }
    bool Enabled(const char *button) const { return Find<QPushButton>(button)->isEnabled(); }
    QStringList BoxTexts() const {
        QStringList texts;
        for (const Box &b : boxes)
            texts << b.text;
        return texts;
    }
    // The port is asked of the simulator at the time of the call, so this is meaningful only while
    // the simulator runs with its gateway port open. The result is the text with which the status
    // line starts for a gateway connection.
    QString TcpName() const { return QStringLiteral("127.0.0.1:%1").arg(harness.sim->tcpPort()); }
    QString File(const QString &name) const { return dir->filePath(name); }

    // Clicks a button and waits until every exchange it started has ended.
    bool Click(const char *button) {
        QPushButton *b = Find<QPushButton>(button);
        if (!b)
            return false;
        // A true result says only that the window came to rest within the time limit, not that the
        // exchange succeeded. Failures show up as error boxes, so callers go on to check BoxTexts
        // or Status.
        QTest::mouseClick(b, Qt::LeftButton);
        return WaitIdle();
    }
    bool WaitIdle() {
        // Three things must be over together: the exchange, the wait window and whatever other
        // modal window is open. qWaitFor runs the event loop between checks, which lets the
        // exchange and the timers of the tests make progress, and it returns at once if the window
        // is already idle.
        return QTest::qWaitFor(
            [this] {
                return !form->ExchangeRunning() && !form->FormWaitForDevice()->isVisible() &&
                       !QApplication::activeModalWidget();
            },
            30000);
    }

    // Runs `fill` on the next modal dialog of class D, from the event loop,
    // and presses its OK button.
    template <class D> void WhenDialog(std::function<void(D *)> fill) {
        // Has to be called before the click that opens the dialog, since that click may not return
        // until the dialog is closed. The timer belongs to the window, so if the dialog never
        // appears it goes away with the window in cleanup and cannot reach into the next row.
        auto *timer = new QTimer(form.get());
        connect(timer, &QTimer::timeout, timer, [timer, fill] {
            // The cast gives null both when nothing modal is open and when the modal window is of
            // another class, so the timer simply tries again 10 ms later until a D is in front.
            auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the dialog is touched: filling it in or pressing OK can run events,
            // and a further tick would fill and press a second time. deleteLater is needed because
            // the lambda now running is owned by this timer's connection, and its captures must
            // outlive the call.
            timer->stop();
            timer->deleteLater();
            if (fill)
                fill(dialog);
            // The template keyword is required by the language here, as the type of dialog depends
            // on D.
            QTest::mouseClick(dialog->template findChild<QPushButton *>(QStringLiteral("OKBtn")),
                              Qt::LeftButton);
        });
        timer->start(10);
    }

    // An explicit port replaces the simulator's own, which scanThatCannotReachTheLineSaysWhy uses
    // to aim at a port with no listener. The time-out of 1 s keeps the rows with a silent device
    // short, and it is also spelled out in the error text that deviceStopsAnswering expects.
    void ChooseTcp(const QString &port = {}) {
        Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(1);
        Find<QRadioButton>("RadioButtonGateway")->setChecked(true);
        Find<QLineEdit>("EditTCPAddress")->setText(QStringLiteral("127.0.0.1"));
        Find<QLineEdit>("EditTCPPort")
            ->setText(port.isEmpty() ? QString::number(harness.sim->tcpPort()) : port);
        Find<QLineEdit>("EditTCPTimeout")->setText(QStringLiteral("1"));
    }
    bool ChooseRtu() {
        Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(0);
        auto *ports = Find<QComboBox>("ComboBoxComPort");
        const QString caption = QStringLiteral("Симулятор (%1)").arg(harness.sim->rtuPath());
        // The port list is filled some time after the window opens, so the caption is waited for
        // rather than looked up once. False means that it did not appear within 10 s.
        if (!QTest::qWaitFor([&] { return ports->findText(caption) >= 0; }, 10000))
            return false;
        ports->setCurrentIndex(ports->findText(caption));
        // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand to make this count as a user's choice.
        emit ports->activated(ports->currentIndex());
        Find<QLineEdit>("EditRTUTimeout")->setText(QStringLiteral("200"));
        return true;
    }
    // Connects with the factory settings and reads the device.
    bool ConnectTcp() {
        ChooseTcp();
        return Click("ButtonFactorySettings") &&
               Status() == TcpName() + ", адрес устройства 10, настройки прочитаны с устройства";
    }

    // A setting's value as the controller holds it now, in its working
    // registers or in its EEPROM.
    float DeviceValue(const QString &name, bool eeprom = false) const {
        // Built on the first call and kept for the rest of the run, since the register description
        // does not change between rows.
        static const SimRegisterMap map = SimRegisterMap::fromEmbeddedDescription();
        const SimSettingPlace *place = map.place(name);
        QVector<quint16> regs;
        if (eeprom) {
            // The EEPROM image is kept as one vector per register range, so the register number is
            // turned into a position inside its range: a setting placed 3 registers after the
            // first of the range is read from position 3, for as many registers as it occupies.
            const int range = map.rangeOf(place->reg, place->count);
            regs = harness.sim->device(10)->eeprom()[range].mid(
                place->reg - map.ranges()[range].first, place->count);
        } else {
            for (int i = 0; i < place->count; ++i)
                regs << harness.sim->device(10)->reg(place->reg + i);
        }
        // Returned as float because QCOMPARE wants both sides of the same type and compares floats
        // with a tolerance. This lets tests write 0.1f or 0.5f for decoded register values.
        return float(simDecode(*place, regs));
    }

    // Where a setting stands in the grid: its section tab and its row.
    std::pair<int, int> Place(const QString &code) const {
        // Searches the test's own copy of the layout, so section and row numbers agree with the
        // window as long as both come from LoadSettingsPatterns. The first setting with the code
        // wins.
        for (size_t section = 0; section < Layout.size(); ++section) {
            const auto &settings = Layout[section]->Settings;
            for (size_t row = 0; row < settings.size(); ++row)
                if (settings[row]->CodeName == code)
                    return {int(section), int(row)};
        }
        // An unknown code is a mistake in the test itself, so the run is aborted instead of
        // returning a position that would make a later check look at the wrong row.
        qFatal("no setting %s", qPrintable(code));
    }
    QTableView *View() const { return Find<QTableView>("DrawGridConfigValues"); }
    // The grid's cell of a setting, its section shown.
    QModelIndex Cell(const QString &code, int column = 1) const {
        // The grid shows one section at a time, so the tab is switched before the index is taken
        // from the model. Shown and Blue go through here as well and therefore also change the
        // visible tab. Do not hold on to an index across a call for a setting in another section.
        const auto [section, row] = Place(code);
        Find<QTabBar>("TabControlDeviceSettingsSections")->setCurrentIndex(section);
        return View()->model()->index(row, column);
    }
    // Column 1 is the current value. Column 2 depends on the mode: it is the file's value during a
    // comparison and the default value otherwise, as the header checks in filesAndCompare show.
    QString Shown(const QString &code, int column = 1) const {
        return Cell(code, column).data().toString();
    }
    // Exact blue text is the grid's mark for a difference. In column 1 it stands for a value that
    // differs from the device's and is still to be written, in column 2 for a file value that
    // differs from the current one.
    bool Blue(const QString &code, int column = 1) const {
        return Cell(code, column).data(Qt::ForegroundRole).value<QColor>() == QColor(0, 0, 255);
    }
    QStringList Headers() const {
        QStringList headers;
        for (int c = 0; c < View()->model()->columnCount(); ++c)
            headers << View()->model()->headerData(c, Qt::Horizontal).toString();
        return headers;
    }
    void ClickCell(const QString &code) {
        const QModelIndex cell = Cell(code);
        // Scrolled into view first, because a cell outside the viewport has a rectangle the click
        // would miss. The click goes to the viewport, as that is the widget in which an item view
        // receives the mouse.
        View()->scrollTo(cell);
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {},
                          View()->visualRect(cell).center());
    }
    // A new value typed into the edit panel and taken with Enter.
    void Type(const QString &code, const QString &text) {
        // The checks in this helper return from the helper alone: when one fails the row is marked
        // as failed, but the calling test goes on to its next line. Numbers are typed with a
        // decimal comma, following the Russian locale set in initTestCase.
        ClickCell(code);
        auto *edit = Find<QLineEdit>("EditValue");
        QVERIFY(edit->isVisible());
        // Selecting the old text makes the typed characters replace it instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // The editor disappearing is the sign that Enter was accepted, so the grid and the status
        // line can be checked right after this.
        QTRY_VERIFY(!edit->isVisible());
    }
    // An item chosen from the drop-down list with the mouse.
    void Choose(const QString &code, const QString &item) {
        ClickCell(code);
        auto *list = Find<QComboBox>("ComboBoxEditValue");
        QVERIFY(list->isVisible());
        list->showPopup();
        QAbstractItemView *items = list->view();
        // The popup may take a moment to open, and the item's rectangle can be clicked only once
        // the list is on screen.
        QTRY_VERIFY(items->isVisible());
        const QModelIndex index = items->model()->index(list->findText(item), 0);
        QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualRect(index).center());
        QTRY_VERIFY(!list->isVisible());
    }
    QString ReadStatus() const {
        return TcpName() + ", адрес устройства 10, настройки прочитаны с устройства";
    }
    // Edits pidP and writes it to the device's working memory.
    bool WriteEdit() {
        // Leaves the device with pidP at 0.5 in its working registers and 0.1 in its EEPROM, the
        // state "written but not stored". The question asked on the way stays in boxes, so callers
        // that check later boxes clear the list first.
        Type("pidP", "0,5");
        answers.push_back(TModalResult::mrYes);
        return Click("ButtonSaveToDevice") &&
               Status() ==
                   ReadStatus() + ", настройки записаны на устройство, но не записаны в EEPRom";
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectEachWay_data();
    void connectEachWay();
    void noPortChosen_data();
    void noPortChosen();
    void editWriteAndStore();
    void readFromEeprom();
    void factoryDefaultsOffersReread();
    void rebootWithoutAnswerOffersReread();
    void filesAndCompare();
    void fileValuesWrittenToDevice_data();
    void fileValuesWrittenToDevice();
    void anotherDevicesFileKeepsTheAddress_data();
    void anotherDevicesFileKeepsTheAddress();
    void writeRefusedPartWayIsKeptUnstored();
    void leavingWithUnsavedEdits_data();
    void leavingWithUnsavedEdits();
    void deviceStopsAnswering_data();
    void deviceStopsAnswering();
    void compareModeKeepsItsFile();
    void typedValueIsNotLost_data();
    void typedValueIsNotLost();
    void scanThatCannotReachTheLineSaysWhy();
    void linkCheckFromTheDevicePage();
    void portGivenByAnyPath();
    void converterWithEchoAndPause();
};

void TestMainWindow::initTestCase() {
    // Set before any window exists, so that values are shown and typed with a decimal comma, such
    // as 0,50. The expected texts throughout the tests rely on this.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    LoadSettingsPatterns(Layout);
    // Both hooks are installed once and stay for the whole run. They capture the test object, not
    // the window, so they keep working while init replaces the window and empties the queues for
    // each row.
    SetMessageDlgHook([this](const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
        boxes.append({text, type, buttons});
        // Runs after the box is recorded and before its answer is given, which lets a test change
        // the device while the question is still open. rebootWithoutAnswerOffersReread uses this
        // to bring the device back.
        if (onBox)
            onBox(text);
        // A box with a lone OK button takes nothing from the queue, so a test queues answers for
        // real questions only and need not count the notices between them.
        if (buttons == TMsgDlgButtons::mbOK)
            return TModalResult::mrOK;
        // A question without a queued answer gets No and a warning, so the run does not stall on a
        // box. The extra text is kept in boxes, where a check of BoxTexts will find it.
        if (answers.empty()) {
            qWarning("unexpected question: %s", qPrintable(text));
            return TModalResult::mrNo;
        }
        const TModalResult answer = answers.front();
        answers.pop_front();
        return answer;
    });
    SetFileDialogHook([this](const TFileDialogRequest &request) {
        fileRequests.append(request);
        // With no name queued the hook returns an empty string, the same result Qt's own file
        // dialogs give when they are cancelled.
        if (files.empty())
            return QString();
        const QString name = files.front();
        files.pop_front();
        return name;
    });
}

void TestMainWindow::init() {
    SKIP_RTU_ROW_WITHOUT_SIM();
    // The last Modbus error is kept outside the window, so text left by an earlier row has to be
    // cleared here before tests check that GetModbusErrorText is empty.
    ClearModbusError();
    // The simulator starts before the window is built, because the path of its serial line goes
    // into the window's list of extra ports below.
    QVERIFY(harness.start({Factory}, 400));
    dir = std::make_unique<QTemporaryDir>();
    boxes.clear();
    answers.clear();
    onBox = nullptr;
    files.clear();
    fileRequests.clear();
    TMainWindowOptions options;
    options.LogFile = File(QStringLiteral("pid.log"));
    options.ProgramSettingsFile = File(QStringLiteral("pid.sav"));
    if (SimRtuLine::available()) {
        options.ExtraPorts << TPortEntry{
            QStringLiteral("Симулятор (%1)").arg(harness.sim->rtuPath()), harness.sim->rtuPath()};
        // The same line under a path outside /dev, as socat's link= makes one.
        QVERIFY(QFile::link(harness.sim->rtuPath(), File(QStringLiteral("ttyV1"))));
        // The caption is built by the program's own function, while portGivenByAnyPath spells the
        // expected text out. A change of wording in that function is therefore noticed there.
        options.ExtraPorts << TPortEntry{CommandLinePortCaption(File(QStringLiteral("ttyV1"))),
                                         File(QStringLiteral("ttyV1"))};
    }
    form = std::make_unique<TFormMain>(options);
    form->show();
    // Mouse clicks and keyboard focus need a window that is really on screen, so the tests do not
    // start before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestMainWindow::cleanup() {
    // The window is destroyed while the simulator is still running, so a connection it may still
    // have open is closed from its side first.
    form.reset();
    harness.stop();
}

void TestMainWindow::connectEachWay_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("way");
    // Two transports times four ways give eight rows, named for example "TCP factory" and "RTU
    // scan".
    for (bool tcp : {true, false}) {
        for (const char *way : {"factory", "manual", "file", "scan"})
            QTest::addRow("%s %s", tcp ? "TCP" : "RTU", way) << tcp << QString::fromLatin1(way);
    }
}

// Whichever way the connection settings are obtained, the end state must be the same: no message
// box, the device page, the values read from address 10 and both write buttons disabled. Only the
// connection name in the status line and the page that Back leads to differ.
void TestMainWindow::connectEachWay() {
    QFETCH(bool, tcp);
    QFETCH(QString, way);
    if (tcp)
        ChooseTcp();
    else
        QVERIFY(ChooseRtu());
    const QString connection = tcp ? TcpName() : harness.sim->rtuPath();

    if (way == QLatin1String("factory")) {
        QVERIFY(Click("ButtonFactorySettings"));
    } else if (way == QLatin1String("manual")) {
        WhenDialog<TDlgConnectionSettings>([tcp](TDlgConnectionSettings *dialog) {
            // the serial rows are there for RTU only; the factory values fit
            QCOMPARE(dialog->findChild<QComboBox *>("ComboBoxSpeed")->isVisibleTo(dialog), !tcp);
        });
        QVERIFY(Click("ButtonSettingsManual"));
    } else if (way == QLatin1String("file")) {
        // A settings file whose Modbus section names the device's address.
        TDeviceConfig saved;
        LoadSettingsPatterns(saved);
        auto word = [&saved](const char *name) {
            return static_cast<TWordSetting *>(saved[2]->SettingByCodeName(name));
        };
        // These values have to describe the same line as Factory, since the RTU row really
        // connects with what the file says. The file is written with the program's own save
        // function, so its format is not repeated here.
        word("modbusAddress")->Value = 10;
        word("modbusSpeed")->Value = 0;
        word("modbusParity")->Value = 2;
        word("modbusStopBits")->Value = 1;
        QVERIFY(SaveSettingsToFile(saved, File("conn.dat")).Success);
        files.push_back(File("conn.dat"));
        // Reading the file does not connect at once: the connection dialog opens with the file's
        // values in it. The address is checked there before OK is pressed.
        WhenDialog<TDlgConnectionSettings>([](TDlgConnectionSettings *dialog) {
            QCOMPARE(dialog->findChild<QLineEdit *>("EditModbusId")->text(), QString("10"));
        });
        QVERIFY(Click("ButtonSettingsFromFile"));
        QCOMPARE(fileRequests.size(), 1);
        QCOMPARE(fileRequests[0].title, QString("Прочесть настройки из файла"));
    } else {
        WhenDialog<TDlgScanModubs>([tcp](TDlgScanModubs *dialog) {
            // The range 9 to 11 puts an address without a device on each side of 10, so the scan
            // has to pass over silence both before and after the one it finds.
            dialog->findChild<QLineEdit *>("EditModbusId")->setText("9");
            dialog->findChild<QLineEdit *>("EditModbusLastId")->setText("11");
            if (!tcp) { // the device's own line settings keep the scan short
                dialog->findChild<QComboBox *>("ComboBoxSpeed")->setCurrentIndex(0);
                dialog->findChild<QComboBox *>("ComboBoxParity")->setCurrentIndex(2);
                dialog->findChild<QComboBox *>("ComboBoxStopBits")->setCurrentIndex(0);
            }
        });
        QVERIFY(Click("ButtonScan"));
        QCOMPARE(PageName(), QString("TabSheetFoundDevices"));
        // The test selects nothing in the list of found devices, so this also requires the device
        // found to be selected already.
        QVERIFY(Click("ButtonConfigSelected"));
    }
    QCOMPARE(BoxTexts(), QStringList());
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
    QCOMPARE(Status(), connection + ", адрес устройства 10, настройки прочитаны с устройства");
    auto *sections = Find<QTabBar>("TabControlDeviceSettingsSections");
    QVERIFY(sections->isVisible() && sections->height() > 0);
    QCOMPARE(sections->tabText(sections->currentIndex()), QString("Настройки устройства"));
    QVERIFY(!Enabled("ButtonSaveToDevice"));
    QVERIFY(!Enabled("ButtonWriteToDeviceEEPRom"));

    // Back goes where the device was chosen.
    QVERIFY(Click("ButtonBackToDeviceSelect"));
    // The way back depends on the way in: after a scan it is the list of found devices, otherwise
    // the start page.
    QCOMPARE(PageName(), QString(way == "scan" ? "TabSheetFoundDevices" : "TabSheetStart"));
}

void TestMainWindow::noPortChosen_data() {
    QTest::addColumn<QString>("button");
    for (const char *b :
         {"ButtonFactorySettings", "ButtonScan", "ButtonSettingsFromFile", "ButtonSettingsManual"})
        QTest::newRow(b) << QString::fromLatin1(b);
}

void TestMainWindow::noPortChosen() {
    QFETCH(QString, button);
    auto *ports = Find<QComboBox>("ComboBoxComPort");
    // Waits until the list has entries, so that the index -1 checked next means "nothing chosen"
    // and not "nothing to choose from".
    QVERIFY(QTest::qWaitFor([&] { return ports->count() > 0; }, 10000));
    QCOMPARE(ports->currentIndex(), -1); // no port stored, none chosen
    QVERIFY(Click(button.toLatin1()));
    QCOMPARE(BoxTexts(), QStringList{"Выберите номер порта"});
    QCOMPARE(boxes[0].type, TMsgDlgType::mtWarning);
    // After the warning the focus must be on the port list, so the user can choose straight away.
    // The checks below also require that the window stays on the start page and opens no file
    // dialog, even for the button that reads a file.
    QCOMPARE(QApplication::focusWidget(), ports);
    QCOMPARE(PageName(), QString("TabSheetStart"));
    QVERIFY(fileRequests.isEmpty());
}

void TestMainWindow::rebootWithoutAnswerOffersReread() {
    SKIP_WITHOUT_SIM_RTU();
    QVERIFY(ChooseRtu());
    QVERIFY(Click("ButtonFactorySettings"));
    // ReadStatus names the TCP gateway, so the text for the serial line is put together here.
    const QString read =
        harness.sim->rtuPath() + ", адрес устройства 10, настройки прочитаны с устройства";
    QCOMPARE(Status(), read);

    SimFaults silent;
    silent.noAnswer = true;
    // The device goes silent before the reboot command, so the command gets no reply. The window
    // must still treat it as sent and offer to read again, as a rebooting device cannot be
    // expected to answer.
    harness.sim->device(10)->setFaults(silent);
    answers = {TModalResult::mrYes, TModalResult::mrYes};
    // The order matters: the second Yes starts the re-read at once, so the device has to answer
    // again before that answer is returned. The hook runs at exactly that point.
    onBox = [this](const QString &text) {
        if (text.startsWith("Команда на перезагрузку"))
            harness.sim->device(10)->setFaults({}); // the device is back for the re-read
    };
    QVERIFY(Click("ButtonRebootDevice"));
    QCOMPARE(BoxTexts(), QStringList({"Выполнить перезагрузку устройства?",
                                      "Команда на перезагрузку успешно отправлена "
                                      "устройству.\r\nПеречитать настройки с устройства?\r\n"}));
    // The missing reply to the reboot must leave no error text behind, or it would be shown with
    // some later exchange.
    QCOMPARE(GetModbusErrorText(), QString());
    QCOMPARE(Status(), read);
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
}

// Follows a value through its three homes: the grid, the device's working registers and its
// EEPROM. After typing, only the grid has 0.5; after the first button the registers have it and
// the EEPROM still has 0.1; after the second both have it. The status line and the two buttons
// must follow each step.
void TestMainWindow::editWriteAndStore() {
    QVERIFY(ConnectTcp());
    Type("pidP", "0,5");
    Choose("controlMode", "ПИД");
    QCOMPARE(Shown("pidP"), QString("0,50"));
    QCOMPARE(Shown("controlMode"), QString("ПИД"));
    QVERIFY(Blue("pidP"));
    QVERIFY(Blue("controlMode"));
    // A neighbour that was not edited must stay unmarked, which shows that the colour is decided
    // for each setting and not for the whole section.
    QVERIFY(!Blue("pidI"));
    QCOMPARE(Status(), ReadStatus() + ", есть изменения");
    QVERIFY(Enabled("ButtonSaveToDevice"));
    QVERIFY(Enabled("ButtonWriteToDeviceEEPRom"));

    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonSaveToDevice"));
    QCOMPARE(BoxTexts(), QStringList{"Записать настройки на устройство?"});
    QCOMPARE(DeviceValue("pidP"), 0.5f);
    QCOMPARE(DeviceValue("controlMode"), 1.0f);
    QCOMPARE(DeviceValue("pidP", true), 0.1f); // not stored yet
    QVERIFY(!Blue("pidP"));
    QCOMPARE(Status(),
             ReadStatus() + ", настройки записаны на устройство, но не записаны в EEPRom");
    // Nothing is left to write, but the EEPROM is behind the working registers, so one button goes
    // off while the other stays on.
    QVERIFY(!Enabled("ButtonSaveToDevice"));
    QVERIFY(Enabled("ButtonWriteToDeviceEEPRom"));

    boxes.clear();
    QVERIFY(Click("ButtonWriteToDeviceEEPRom")); // nothing to write first: no question
    QCOMPARE(BoxTexts(),
             QStringList{"Команда записи настроек в EEPRom успешно отправлена устройству.\r\n"
                         "Если вы изменяли настройки подключения по Modbus, необходимо "
                         "перезагрзуить устройство, чтобы они вступили в силу"});
    QCOMPARE(boxes[0].type, TMsgDlgType::mtInformation);
    QCOMPARE(DeviceValue("pidP", true), 0.5f);
    QCOMPARE(DeviceValue("controlMode", true), 1.0f);
    QCOMPARE(Status(), ReadStatus() + ", настройки записаны на устройство");
    QVERIFY(!Enabled("ButtonWriteToDeviceEEPRom"));

    // With changes, the EEPROM button writes them first and then stores.
    Type("pidI", "0,3");
    boxes.clear();
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonWriteToDeviceEEPRom"));
    // One Yes covers both steps. The question is the only box expected here, unlike the store
    // without changes above, which ends with an information box.
    QCOMPARE(BoxTexts(),
             QStringList{"Настройки были изменены в программе но не записаны на устройство.\r\n"
                         "Вы хотите сначала записать текущие изменения на устройство, а затем "
                         "выполнить запись в EEPRom?"});
    QCOMPARE(DeviceValue("pidI", true), 0.3f);
    QCOMPARE(Status(), ReadStatus() + ", настройки записаны на устройство");
    QVERIFY(!Enabled("ButtonSaveToDevice"));
    QVERIFY(!Enabled("ButtonWriteToDeviceEEPRom"));
}

void TestMainWindow::readFromEeprom() {
    QVERIFY(ConnectTcp());
    // Sets up two kinds of unsaved work: pidP is 0.5 in the working registers but not stored, and
    // pidD is changed to 0.3 in the window alone. Reading the EEPROM has to undo both.
    QVERIFY(WriteEdit());
    Type("pidD", "0,3");
    boxes.clear();
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonReadFromDeviceEEProm"));
    QCOMPARE(BoxTexts(),
             QStringList{"Настройки были изменены, изменения будут потеряны, если вы прочтете "
                         "настройки из EEPRom устройства.\r\nПродолжить в все равно?"});
    QCOMPARE(boxes[0].type, TMsgDlgType::mtWarning);
    QCOMPARE(Shown("pidP"), QString("0,10")); // the stored value is back
    QCOMPARE(Shown("pidD"), QString("0,10"));
    // The stored values also return to the device's working registers, not just to the grid. That
    // is why the status no longer mentions an unstored write and both buttons are off.
    QCOMPARE(DeviceValue("pidP"), 0.1f);
    QCOMPARE(Status(), ReadStatus());
    QVERIFY(!Enabled("ButtonSaveToDevice"));
    QVERIFY(!Enabled("ButtonWriteToDeviceEEPRom"));
}

void TestMainWindow::factoryDefaultsOffersReread() {
    QVERIFY(ConnectTcp());
    Type("pidP", "0,5");
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonWriteToDeviceEEPRom")); // stored: only the reset brings 0.1 back
    QCOMPARE(DeviceValue("pidP", true), 0.5f);
    boxes.clear();
    // The first Yes confirms the reset and the second accepts the offer to read again. Without the
    // second the grid would not be refreshed from the device.
    answers = {TModalResult::mrYes, TModalResult::mrYes};
    QVERIFY(Click("ButtonFactoryDefaults"));
    QCOMPARE(BoxTexts(),
             QStringList({"Сбросить устройство к заводским настройкам?\r\n\r\nВнимание. По "
                          "умолчанию доступ к устройству по Modbus выключен.\r\nПосле сброса к "
                          "заводским настройкам и перезагрузки\r\nвы не сможете подключиться к "
                          "нему по Modbus.",
                          "Команда сброса до заводских настроек успешно отправлена "
                          "устройству.\r\nПеречитать настройки с устройства?"}));
    QCOMPARE(DeviceValue("pidP"), 0.1f);
    QCOMPARE(Shown("pidP"), QString("0,10")); // read again
    QCOMPARE(Status(), ReadStatus());
}

void TestMainWindow::filesAndCompare() {
    QVERIFY(ConnectTcp());
    const QString a = File("a.dat"), b = File("b.dat");

    files = {a};
    QVERIFY(Click("ButtonSaveToFile"));
    QCOMPARE(fileRequests.size(), 1);
    QCOMPARE(fileRequests[0].kind, TFileDialogRequest::Save);
    QCOMPARE(fileRequests[0].title, QString("Записать настройки в файл"));
    QCOMPARE(fileRequests[0].filter, QString("Файлы настроек устройства|*.dat|Все файлы|*.*"));
    QCOMPARE(fileRequests[0].defaultExt, QString(".dat"));
    QCOMPARE(Status(), ReadStatus() + ", настройки записаны в файл " + a);

    // The file was saved a moment ago and nothing was edited, so there is no difference to show.
    // The window must say so and not enter the comparison.
    files = {a};
    QVERIFY(Click("ButtonCompareWithFile"));
    QCOMPARE(fileRequests[1].kind, TFileDialogRequest::Open);
    QCOMPARE(fileRequests[1].title, QString("Прочесть настройки из файла"));
    QCOMPARE(BoxTexts(), QStringList{"Текущие настройки не отличаются от значений из файла"});
    QCOMPARE(boxes[0].type, TMsgDlgType::mtInformation);
    QVERIFY(!Find("PanelCompareWithFile")->isVisible());

    Type("pidP", "0,5");
    QCOMPARE(Status(), ReadStatus() + ", есть изменения");
    files = {a};
    QVERIFY(Click("ButtonCompareWithFile"));
    QVERIFY(Find("PanelCompareWithFile")->isVisible());
    QCOMPARE(Headers(),
             QStringList({"Название настройки", "Значение", "Из файла", "По умолчанию"}));
    // The file was saved before the edit, so its column shows 0,10 against the current 0,50. pidI
    // is equal on both sides and stays unmarked.
    QCOMPARE(Shown("pidP", 2), QString("0,10"));
    QVERIFY(Blue("pidP", 2));
    QVERIFY(!Blue("pidI", 2));
    QCOMPARE(Status(), ReadStatus() +
                           ", есть изменения, выполняется сравнение текущих настроек "
                           "с файлом " +
                           a);

    // Closing the comparison only removes the file column; the edit of pidP remains and is still
    // reported as a change.
    QVERIFY(Click("ButtonCloseCompare"));
    QVERIFY(!Find("PanelCompareWithFile")->isVisible());
    QCOMPARE(Headers(), QStringList({"Название настройки", "Значение", "По умолчанию"}));
    QCOMPARE(Status(), ReadStatus() + ", есть изменения");

    files = {a};
    QVERIFY(Click("ButtonCompareWithFile"));
    QVERIFY(Click("ButtonAcceptFile"));
    QVERIFY(!Find("PanelCompareWithFile")->isVisible());
    // Accepting the file puts 0,10 back, which is also what the device holds. The change note
    // therefore disappears and there is nothing to write, although the values now come from a
    // file.
    QCOMPARE(Shown("pidP"), QString("0,10"));
    QCOMPARE(Status(), ReadStatus() + ", настройки прочитаны из файла " + a);
    QVERIFY(!Enabled("ButtonSaveToDevice"));

    // A file that differs from the device, read back after a fresh read.
    Type("pidP", "0,7");
    files = {b};
    QVERIFY(Click("ButtonSaveToFile"));
    // Saving to a file does not count as writing to the device, so the change note stays beside
    // the file name.
    QCOMPARE(Status(), ReadStatus() + ", есть изменения, настройки записаны в файл " + b);
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonReadFromDeviceAgain"));
    QCOMPARE(Shown("pidP"), QString("0,10"));
    QCOMPARE(Status(), ReadStatus());
    files = {b};
    QVERIFY(Click("ButtonReadFromFile"));
    QCOMPARE(Shown("pidP"), QString("0,70"));
    QVERIFY(Blue("pidP"));
    QCOMPARE(Status(), ReadStatus() + ", есть изменения, настройки прочитаны из файла " + b);
    QVERIFY(Enabled("ButtonSaveToDevice"));
}

void TestMainWindow::fileValuesWrittenToDevice_data() {
    QTest::addColumn<bool>("compare"); // accepted in the comparison, else read from the file
    QTest::newRow("read from the file") << false;
    QTest::newRow("accepted in the comparison") << true;
}

// A saved file brought back to a device whose live readings have moved on
// since: the file's writable values reach the device, the read-only ones stay
// the device's own and do not block the write.
void TestMainWindow::fileValuesWrittenToDevice() {
    QFETCH(bool, compare);
    QVERIFY(ConnectTcp());
    const QString a = File("a.dat");
    Type("pidP", "0,7");
    files = {a};
    QVERIFY(Click("ButtonSaveToFile"));
    harness.sim->device(10)->setLeak(true); // the leak sensor and the error code change
    answers = {TModalResult::mrYes};
    // The fresh read drops the unwritten 0,7 and takes in the raised leak sensor. From here the
    // file and the device differ in both directions: pidP is newer in the file, isLeak is newer on
    // the device.
    QVERIFY(Click("ButtonReadFromDeviceAgain"));
    QCOMPARE(Shown("isLeak"), QString("Да"));

    files = {a};
    if (compare) {
        QVERIFY(Click("ButtonCompareWithFile"));
        QCOMPARE(Shown("isLeak", 2), QString("Нет")); // the comparison shows read-only values
        QVERIFY(Blue("isLeak", 2));
        QVERIFY(Blue("pidP", 2));
        QVERIFY(Click("ButtonAcceptFile"));
    } else {
        QVERIFY(Click("ButtonReadFromFile"));
    }
    // Only the writable value has been taken over. The single question expected at the write below
    // shows that the differing read-only value causes no extra box.
    QCOMPARE(Shown("pidP"), QString("0,70"));
    QVERIFY(Blue("pidP"));
    QCOMPARE(Status(), ReadStatus() + ", есть изменения, настройки прочитаны из файла " + a);

    boxes.clear();
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonSaveToDevice"));
    QCOMPARE(BoxTexts(), QStringList{"Записать настройки на устройство?"});
    QCOMPARE(Shown("isLeak"), QString("Да")); // still the device's
    QVERIFY(!Blue("isLeak"));
    QCOMPARE(DeviceValue("pidP"), 0.7f);
    QCOMPARE(DeviceValue("isLeak"), 1.0f);
    QVERIFY(!Blue("pidP"));
    // The order of the parts is fixed: first the read, then the write that is not yet stored, then
    // the file the values came from.
    QCOMPARE(Status(), ReadStatus() +
                           ", настройки записаны на устройство, но не записаны в EEPRom, "
                           "настройки прочитаны из файла " +
                           a);
}

void TestMainWindow::anotherDevicesFileKeepsTheAddress_data() {
    QTest::addColumn<bool>("compare"); // accepted in the comparison, else read from the file
    QTest::addColumn<bool>("takeModbus");
    QTest::newRow("read, keep the device's") << false << false;
    QTest::newRow("read, take the file's") << false << true;
    QTest::newRow("accepted, keep the device's") << true << false;
}

// A file saved from another device (address 17) brought to this one: the
// window asks before its Modbus settings are taken, No being the default;
// the other settings come from the file either way.
void TestMainWindow::anotherDevicesFileKeepsTheAddress() {
    QFETCH(bool, compare);
    QFETCH(bool, takeModbus);
    QVERIFY(ConnectTcp());
    const QString other = File("other.dat");
    Type("pidP", "0,7");
    // Address 17 is typed into the window and saved to the file, but never written to the device.
    // The simulated device keeps answering at 10, which the re-read needs.
    Type("modbusAddress", "17");
    files = {other};
    QVERIFY(Click("ButtonSaveToFile"));
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonReadFromDeviceAgain"));
    QCOMPARE(Shown("modbusAddress"), QString("10"));

    boxes.clear();
    files = {other};
    answers = {takeModbus ? TModalResult::mrYes : TModalResult::mrNo};
    if (compare) {
        QVERIFY(Click("ButtonCompareWithFile"));
        QVERIFY(Click("ButtonAcceptFile"));
    } else {
        QVERIFY(Click("ButtonReadFromFile"));
    }
    // Exactly one question is expected on both paths: the comparison path may not ask once on
    // opening the file and again on accepting it.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].type, TMsgDlgType::mtWarning);
    QCOMPARE(boxes[0].buttons, TMsgDlgButtons::mbNoYes);
    QVERIFY2(boxes[0].text.contains("Адрес modbus: в файле 17, на устройстве 10"),
             qPrintable(boxes[0].text));
    QCOMPARE(Shown("pidP"), QString("0,70"));
    QCOMPARE(Shown("modbusAddress"), QString(takeModbus ? "17" : "10"));
    // With the file's address taken, 17 differs from the device's 10 and is marked as still to be
    // written. With No the device's own address stays and there is nothing to mark.
    QCOMPARE(Blue("modbusAddress"), takeModbus);
}

// The device refuses the Modbus section's stretch of a write with storing:
// the section written before it holds 77 on the device, not stored. The
// window says so, keeps the write buttons and warns before leaving.
void TestMainWindow::writeRefusedPartWayIsKeptUnstored() {
    SimFaults refuse;
    QString error;
    // The fault is given in the simulator's text form and parsed here; if the text is not
    // understood, the row fails with the parser's message instead of running without the fault.
    QVERIFY2(refuse.apply(QStringLiteral("refuse-write=1500-1502"), &error), qPrintable(error));
    harness.sim->device(10)->setFaults(refuse);
    QVERIFY(ConnectTcp());
    // Read before the edit, so that the later check can prove the EEPROM kept its old value
    // whatever the default is.
    const float stored = DeviceValue("pumpRestTime", true);
    // The two edits lie in different sections on purpose: the first section can be written, the
    // second falls into the refused registers.
    Type("pumpRestTime", "77");
    Type("modbusAddress", "30");

    boxes.clear();
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonWriteToDeviceEEPRom"));
    // These three checks pin down the partial result: the first section has reached the working
    // registers, the store did not follow the failed write, and the address is unchanged.
    QCOMPARE(DeviceValue("pumpRestTime"), 77.0f);
    QCOMPARE(DeviceValue("pumpRestTime", true), stored);
    QCOMPARE(DeviceValue("modbusAddress"), 10.0f);
    const QStringList texts = BoxTexts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(boxes[1].type, TMsgDlgType::mtError);
    QVERIFY2(texts[1].endsWith("При этом на устройство записаны разделы: Настройки устройства; в "
                               "EEPRom они не записаны"),
             qPrintable(texts[1]));
    // Both flags must be set together: ToDevice because the address is still unwritten,
    // ChangedOnDevice because 77 is on the device but not stored. They keep both buttons on and
    // lead to the combined question below.
    QVERIFY(form->Session().State().ToDevice);
    QVERIFY(form->Session().State().ChangedOnDevice);
    QVERIFY(Enabled("ButtonSaveToDevice"));
    QVERIFY(Enabled("ButtonWriteToDeviceEEPRom"));

    // The question before leaving names both the unwritten address and the
    // unstored write.
    boxes.clear();
    answers = {TModalResult::mrNo};
    QVERIFY(Click("ButtonBackToDeviceSelect"));
    QCOMPARE(BoxTexts(),
             QStringList{"Настройки были изменены, но не записаны на устройство.\r\nНастройки "
                         "были записаны на устройство, но не записаны в EEPRom. При перезагрузке "
                         "устройства эти изменения будут потеряны.\r\nВыйти все равно?"});
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
}

void TestMainWindow::leavingWithUnsavedEdits_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<bool>("left");
    const QString edited =
        "Настройки были изменены, но не записаны на устройство.\r\nЗабыть изменения?";
    const QString written = "Настройки были записаны на устройство, но не записаны в EEPRom. "
                            "При перезагрузке устройства эти изменения будут потеряны.\r\n"
                            "Выйти все равно?";
    QTest::newRow("back, Yes") << "back" << true << edited << true;
    QTest::newRow("back, No") << "back" << false << edited << false;
    QTest::newRow("close, Yes") << "close" << true << edited << true;
    QTest::newRow("close, No") << "close" << false << edited << false;
    QTest::newRow("back after a write, not stored, Yes")
        << "back-written" << true << written << true;
    QTest::newRow("back after a write, not stored, No")
        << "back-written" << false << written << false;
    // No device is open on this row, so closing must ask nothing. The queued No is never used; if
    // a question did appear, that answer would be given and the question would show up in boxes.
    QTest::newRow("close on the start page") << "close-start" << false << "" << true;
}

void TestMainWindow::leavingWithUnsavedEdits() {
    QFETCH(QString, how);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(bool, left);
    if (how != "close-start") {
        QVERIFY(ConnectTcp());
        if (how == "back-written")
            QVERIFY(WriteEdit());
        else
            Type("pidP", "0,5");
    }
    boxes.clear();
    answers = {yes ? TModalResult::mrYes : TModalResult::mrNo};
    if (how.startsWith("back"))
        QVERIFY(Click("ButtonBackToDeviceSelect"));
    else
        form->close();
    // Expected either as the one question or as an empty list, so a second question on the way out
    // fails the row as well.
    QCOMPARE(BoxTexts(), question.isEmpty() ? QStringList() : QStringList{question});
    if (how.startsWith("back")) {
        QCOMPARE(PageName(), QString(left ? "TabSheetStart" : "TabSheetDeviceConfig"));
    } else {
        // The window is hidden when it closes and the object lives on until cleanup, so its
        // visibility tells whether the close was carried out or refused.
        QCOMPARE(form->isVisible(), !left);
    }
}

void TestMainWindow::deviceStopsAnswering_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("write"); // else read again
    QTest::addColumn<QString>("error");
    const QString tcpError = "ETcpReadTimeout: Шлюз не ответил за 1 с";
    const QString rtuError = "Не удалось прочесть данные из порта, прочитано только 0 из 5 байт";
    QTest::newRow("TCP, read") << true << false << tcpError;
    QTest::newRow("RTU, read") << false << false << rtuError;
    QTest::newRow("TCP, write") << true << true << tcpError;
    QTest::newRow("RTU, write") << false << true << rtuError;
}

void TestMainWindow::deviceStopsAnswering() {
    QFETCH(bool, tcp);
    QFETCH(bool, write);
    QFETCH(QString, error);
    if (tcp)
        ChooseTcp();
    else
        QVERIFY(ChooseRtu());
    // The device answers normally for the first read and falls silent only afterwards, so there
    // are good values in the window that the failed exchange must not disturb.
    QVERIFY(Click("ButtonFactorySettings"));
    QVERIFY(Status().endsWith(", адрес устройства 10, настройки прочитаны с устройства"));
    if (write)
        Type("pidP", "0,5");
    // Taken after the edit, so for the write rows it already contains the change note. The status
    // after the failure must equal it exactly.
    const QString before = Status();

    SimFaults silent;
    silent.noAnswer = true;
    harness.sim->device(10)->setFaults(silent);
    answers = {TModalResult::mrYes};
    QVERIFY(Click(write ? "ButtonSaveToDevice" : "ButtonReadFromDeviceAgain"));
    QCOMPARE(BoxTexts(), QStringList({write ? "Записать настройки на устройство?"
                                            : "Перечитать настройки с устройства?",
                                      error}));
    QCOMPARE(boxes[1].type, TMsgDlgType::mtError);
    QCOMPARE(GetModbusErrorText(), QString()); // shown once, then cleared
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
    QCOMPARE(Status(), before);
    // A failed write keeps the edit waiting and both buttons on, so the user can try again. A
    // failed read had no edit, so both stay off and the old values remain shown.
    QCOMPARE(Enabled("ButtonSaveToDevice"), write);
    QCOMPARE(Enabled("ButtonWriteToDeviceEEPRom"), write);
    QCOMPARE(Shown("pidP"), QString(write ? "0,50" : "0,10"));
    QCOMPARE(Blue("pidP"), write); // still to be written
    QCOMPARE(DeviceValue("pidP"), 0.1f);
}

// Expands to main(). The test functions defined below this line run too, because Qt Test finds
// them through the slots declared in the class and not by their place in the file.
QTEST_MAIN(TestMainWindow)
void TestMainWindow::compareModeKeepsItsFile() {
    QVERIFY(ConnectTcp());
    const QString a = File("a.dat");
    files = {a};
    QVERIFY(Click("ButtonSaveToFile"));
    // The edit comes after the save, so that file and window differ; with equal values the window
    // would report no difference and not open the comparison.
    Type("pidP", "0,5");
    files = {a};
    QVERIFY(Click("ButtonCompareWithFile"));
    const QString comparing = ", выполняется сравнение текущих настроек с файлом " + a;
    QCOMPARE(Status(), ReadStatus() + ", есть изменения" + comparing);

    // Read again: the device's values are compared with the same file.
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonReadFromDeviceAgain"));
    Type("pidP", "0,6");
    QCOMPARE(Status(), ReadStatus() + ", есть изменения" + comparing);
    QVERIFY(Find("PanelCompareWithFile")->isVisible());

    // Leaving ends the comparison: another device shows no file column.
    answers = {TModalResult::mrYes};
    // The edit to 0,6 is unwritten, so leaving asks first and the queued Yes lets it go. The
    // second connection then starts from the start page in the same window.
    QVERIFY(Click("ButtonBackToDeviceSelect"));
    QVERIFY(ConnectTcp());
    QVERIFY(!Find("PanelCompareWithFile")->isVisible());
    QCOMPARE(Headers(), QStringList({"Название настройки", "Значение", "По умолчанию"}));
}

void TestMainWindow::typedValueIsNotLost_data() {
    QTest::addColumn<bool>("close"); // else back to the start page
    QTest::newRow("back") << false;
    QTest::newRow("close") << true;
}

void TestMainWindow::typedValueIsNotLost() {
    QFETCH(bool, close);
    QVERIFY(ConnectTcp());
    ClickCell("pidP");
    auto *edit = Find<QLineEdit>("EditValue");
    QVERIFY(edit->isVisible());
    edit->selectAll();
    // Leaving has to take the value from the open editor before it looks for unsaved changes. If
    // it looked first, it would find none and go without asking, and the 0,7 would be gone.
    QTest::keyClicks(edit, "0,7"); // no Enter: the value waits in the field
    boxes.clear();
    answers = {TModalResult::mrNo};
    if (close)
        form->close();
    else
        QVERIFY(Click("ButtonBackToDeviceSelect"));
    QCOMPARE(BoxTexts(), QStringList{"Настройки были изменены, но не записаны на "
                                     "устройство.\r\nЗабыть изменения?"});
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
    QVERIFY(form->isVisible());
    // The No keeps the page, and the value that was only typed is now an ordinary edit: shown with
    // two decimals and marked as still to be written.
    QCOMPARE(Shown("pidP"), QString("0,70"));
    QVERIFY(Blue("pidP"));
}

void TestMainWindow::scanThatCannotReachTheLineSaysWhy() {
    // A loopback port where nothing listens.
    QTcpServer closed;
    // The system picks a free port; it is noted and released again, so that a connection to it is
    // refused at once instead of running into a time-out.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ChooseTcp(QString::number(port));
    WhenDialog<TDlgScanModubs>([](TDlgScanModubs *dialog) {
        dialog->findChild<QLineEdit *>("EditModbusId")->setText("1");
        dialog->findChild<QLineEdit *>("EditModbusLastId")->setText("247");
    });
    answers = {TModalResult::mrNo}; // do not go on
    QVERIFY(Click("ButtonScan"));
    // One box for a range of 247 addresses: the window asks after the connection fails and the No
    // ends the scan, so the question is not repeated for each address.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].type, TMsgDlgType::mtWarning);
    QVERIFY2(boxes[0].text.startsWith("Связи нет: ETcpConnectError: ") &&
                 boxes[0].text.endsWith("\r\nПродолжить сканирование?"),
             qPrintable(boxes[0].text));
    QCOMPARE(PageName(), QString("TabSheetFoundDevices"));
    const QString reason = Find<QLabel>("LabelScanReason")->text();
    QVERIFY2(reason.startsWith("Устройства не найдены. Шлюз недоступен (ETcpConnectError: "),
             qPrintable(reason));
}

void TestMainWindow::linkCheckFromTheDevicePage() {
    QVERIFY(ConnectTcp());
    QStringList shown; // requests, failures, suggested time-out, advice
    // WhenDialog does not fit here, since it would press a button as soon as the dialog appears.
    // This timer also waits until the check has finished, reads the results while the dialog is
    // still open and then closes it.
    auto *timer = new QTimer(form.get());
    connect(timer, &QTimer::timeout, timer, [&shown, timer] {
        auto *dialog = qobject_cast<TDlgLinkCheck *>(QApplication::activeModalWidget());
        if (!dialog || dialog->Running())
            return;
        timer->stop();
        timer->deleteLater();
        shown << dialog->LabelRequests->text() << dialog->LabelFailures->text()
              << dialog->LabelSuggested->text() << dialog->LabelAdvice->text();
        QTest::mouseClick(dialog->ButtonCloseCheck, Qt::LeftButton);
    });
    timer->start(20);
    QVERIFY(Click("ButtonLinkCheck"));
    // The size is checked first: if the dialog never finished, shown is empty and the indexing
    // below must not be reached.
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown.mid(0, 3), QStringList({"50 из 50, ответов 50", "нет", "1 с"}));
    QVERIFY2(shown[3].startsWith("Таймаут 1 с подходит"), qPrintable(shown[3]));
    QCOMPARE(BoxTexts(), QStringList());
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
    // The check must also leave its line in the log, at the path init gave to the window, with the
    // connection, the address and the time-out it was run with.
    QFile log(File("pid.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll())
                .contains("Проверка связи: " + TcpName() + ", адрес 10, таймаут 1 с"));
}

void TestMainWindow::portGivenByAnyPath() {
    SKIP_WITHOUT_SIM_RTU();
    Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(0);
    auto *ports = Find<QComboBox>("ComboBoxComPort");
    const QString caption = "Порт из командной строки (" + File("ttyV1") + ")";
    QVERIFY(QTest::qWaitFor([&] { return ports->findText(caption) >= 0; }, 10000));
    ports->setCurrentIndex(ports->findText(caption));
    emit ports->activated(ports->currentIndex());
    QVERIFY(Click("ButtonFactorySettings"));
    QCOMPARE(BoxTexts(), QStringList());
    // The status line names the port by the path it was given, not by the device that the link
    // points to.
    QCOMPARE(Status(), File("ttyV1") + ", адрес устройства 10, настройки прочитаны с устройства");
}

// The Modbus TCP tab's converter: the time-out in milliseconds, the echo and
// the pause reach the exchanges, and the device is read over RTU over TCP
// from a converter that echoes and misses requests that follow too closely.
void TestMainWindow::converterWithEchoAndPause() {
    SimOptions options;
    options.rtuTcpPort = 0;
    options.echo = true;
    options.minPauseMs = 60;
    options.silentPeriodMs = 400;
    options.devices.append({Factory, 0x0102});
    // Replaces the simulator that init started with one that plays a converter, while the window
    // from init stays. Ports have to be asked of the simulator after this line.
    QVERIFY(harness.start(options));

    Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(1);
    auto *echo = Find<QCheckBox>("CheckBoxEcho");
    QVERIFY(!echo->isEnabled()); // a gateway never echoes
    QVERIFY(Find<QLineEdit>("EditTCPTimeout")->isVisible());
    Find<QRadioButton>("RadioButtonConverter")->setChecked(true);
    QVERIFY(echo->isEnabled());
    QVERIFY(!Find<QLineEdit>("EditTCPTimeout")->isVisible());
    QCOMPARE(Find<QLabel>("Label4")->text(),
             QStringLiteral("IP адрес или доменное имя преобразователя"));
    Find<QLineEdit>("EditTCPAddress")->setText(QStringLiteral("127.0.0.1"));
    Find<QLineEdit>("EditTCPPort")->setText(QString::number(harness.sim->rtuTcpPort()));
    // This field is in milliseconds, unlike the gateway's, which is in seconds. The choice of
    // converter swaps one field for the other.
    Find<QLineEdit>("EditConverterTimeout")->setText(QStringLiteral("300"));
    echo->setChecked(true);

    // A pause out of range is named before anything is sent.
    auto *pause = Find<QLineEdit>("EditPause");
    // 10001 is the first value above the limit of 10000. The window must name the field, put the
    // focus on it and stay on the start page.
    pause->setText(QStringLiteral("10001"));
    QVERIFY(Click("ButtonFactorySettings"));
    QCOMPARE(BoxTexts(), QStringList{"Слишком большое значение для Пауза между обменами, мс, "
                                     "введите значение не более 10000"});
    QCOMPARE(QApplication::focusWidget(), pause);
    QCOMPARE(PageName(), QString("TabSheetStart"));

    boxes.clear();
    // Twice the 60 ms that the simulated converter needs between exchanges, so no request should
    // come too early and get lost. With the echo box ticked as well, the read must finish without
    // a single box.
    pause->setText(QStringLiteral("120"));
    QVERIFY(Click("ButtonFactorySettings"));
    QCOMPARE(BoxTexts(), QStringList());
    QCOMPARE(Status(), QStringLiteral("rtu-tcp 127.0.0.1:%1, адрес устройства 10, настройки "
                                      "прочитаны с устройства")
                           .arg(harness.sim->rtuTcpPort()));
}

#include "tst_ui_main.moc"
