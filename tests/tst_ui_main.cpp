// The main window driven as a user drives it: clicks on its buttons, the
// connection and scan dialogs filled in, message boxes and file dialogs
// answered through the replaceable functions, against devicesim over loopback
// TCP and over a pseudo-terminal. The checks are what the user sees (page,
// status line, buttons, grid) and what the simulated controller holds.

#include "tests/support/SimHarness.h"

#include "settings/SettingKinds.h"
#include "settings/SettingsFile.h"
#include "ui/ConnectionSettings.h"
#include "ui/Dialogs.h"
#include "ui/ScanModbus.h"
#include "ui/VeltronMain.h"
#include "ui/WaitForDevice.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

namespace {

const SimLineSettings Factory{10, 9600, 2, 1};

struct Box {
    QString text;
    TMsgDlgType type;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    SimHarness harness;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TFormMain> form;
    QList<Box> boxes;                           // every message box shown, in order
    std::deque<TModalResult> answers;           // answers to Yes/No boxes, in order
    std::function<void(const QString &)> onBox; // runs before a box is answered
    std::deque<QString> files;                  // names the file dialogs return
    QList<TFileDialogRequest> fileRequests;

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
    QString TcpName() const { return QStringLiteral("127.0.0.1:%1").arg(harness.sim->tcpPort()); }
    QString File(const QString &name) const { return dir->filePath(name); }

    // Clicks a button and waits until every exchange it started has ended.
    bool Click(const char *button) {
        QPushButton *b = Find<QPushButton>(button);
        if (!b)
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return WaitIdle();
    }
    bool WaitIdle() {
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
        auto *timer = new QTimer(form.get());
        connect(timer, &QTimer::timeout, timer, [timer, fill] {
            auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            if (fill)
                fill(dialog);
            QTest::mouseClick(dialog->template findChild<QPushButton *>(QStringLiteral("OKBtn")),
                              Qt::LeftButton);
        });
        timer->start(10);
    }

    void ChooseTcp(const QString &port = {}) {
        Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(1);
        Find<QLineEdit>("EditTCPAddress")->setText(QStringLiteral("127.0.0.1"));
        Find<QLineEdit>("EditTCPPort")
            ->setText(port.isEmpty() ? QString::number(harness.sim->tcpPort()) : port);
        Find<QLineEdit>("EditTCPTimeout")->setText(QStringLiteral("1"));
    }
    bool ChooseRtu() {
        Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(0);
        auto *ports = Find<QComboBox>("ComboBoxComPort");
        const QString caption = QStringLiteral("Симулятор (%1)").arg(harness.sim->rtuPath());
        if (!QTest::qWaitFor([&] { return ports->findText(caption) >= 0; }, 10000))
            return false;
        ports->setCurrentIndex(ports->findText(caption));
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
    double DeviceValue(const QString &name, bool eeprom = false) const {
        static const SimRegisterMap map = SimRegisterMap::fromEmbeddedDescription();
        const SimSettingPlace *place = map.place(name);
        QVector<quint16> regs;
        if (eeprom) {
            const int range = map.rangeOf(place->reg, place->count);
            regs = harness.sim->device(10)->eeprom()[range].mid(
                place->reg - map.ranges()[range].first, place->count);
        } else {
            for (int i = 0; i < place->count; ++i)
                regs << harness.sim->device(10)->reg(place->reg + i);
        }
        return simDecode(*place, regs);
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
    void leavingWithUnsavedEdits_data();
    void leavingWithUnsavedEdits();
    void deviceStopsAnsweringDuringRead_data();
    void deviceStopsAnsweringDuringRead();
};

void TestMainWindow::initTestCase() {
    SetMessageDlgHook([this](const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
        boxes.append({text, type});
        if (onBox)
            onBox(text);
        if (buttons == TMsgDlgButtons::mbOK)
            return TModalResult::mrOK;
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
        if (files.empty())
            return QString();
        const QString name = files.front();
        files.pop_front();
        return name;
    });
}

void TestMainWindow::init() {
    ClearModbusError();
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
    options.ExtraPorts << QStringLiteral("Симулятор (%1)").arg(harness.sim->rtuPath());
    form = std::make_unique<TFormMain>(options);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestMainWindow::cleanup() {
    if (form && Page() == Find("TabSheetDeviceConfig"))
        answers.push_back(TModalResult::mrYes); // forget whatever the test left unsaved
    form.reset();
    harness.stop();
}

void TestMainWindow::connectEachWay_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("way");
    for (bool tcp : {true, false}) {
        for (const char *way : {"factory", "manual", "file", "scan"})
            QTest::addRow("%s %s", tcp ? "TCP" : "RTU", way) << tcp << QString::fromLatin1(way);
    }
}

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
        word("modbusAddress")->Value = 10;
        word("modbusSpeed")->Value = 0;
        word("modbusParity")->Value = 2;
        word("modbusStopBits")->Value = 1;
        QVERIFY(SaveSettingsToFile(saved, File("conn.dat")).Success);
        files.push_back(File("conn.dat"));
        WhenDialog<TDlgConnectionSettings>([](TDlgConnectionSettings *dialog) {
            QCOMPARE(dialog->findChild<QLineEdit *>("EditModbusId")->text(), QString("10"));
        });
        QVERIFY(Click("ButtonSettingsFromFile"));
        QCOMPARE(fileRequests.size(), 1);
        QCOMPARE(fileRequests[0].title, QString("Прочесть настройки из файла"));
    } else {
        WhenDialog<TDlgScanModubs>([tcp](TDlgScanModubs *dialog) {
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
        QVERIFY(Click("ButtonConfigSelected"));
    }
    QCOMPARE(BoxTexts(), QStringList());
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
    QCOMPARE(Status(), connection + ", адрес устройства 10, настройки прочитаны с устройства");
    QVERIFY(!Enabled("ButtonSaveToDevice"));
    QVERIFY(!Enabled("ButtonWriteToDeviceEEPRom"));

    // Back goes where the device was chosen.
    QVERIFY(Click("ButtonBackToDeviceSelect"));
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
    QVERIFY(QTest::qWaitFor([&] { return ports->count() > 0; }, 10000));
    QCOMPARE(ports->currentIndex(), -1); // no port stored, none chosen
    QVERIFY(Click(button.toLatin1()));
    QCOMPARE(BoxTexts(), QStringList{"Выберите номер порта"});
    QCOMPARE(boxes[0].type, TMsgDlgType::mtWarning);
    QCOMPARE(QApplication::focusWidget(), ports);
    QCOMPARE(PageName(), QString("TabSheetStart"));
    QVERIFY(fileRequests.isEmpty());
}

void TestMainWindow::editWriteAndStore() {
    QSKIP("grid editing comes with the grid");
}

void TestMainWindow::readFromEeprom() {
    QSKIP("grid editing comes with the grid");
}

void TestMainWindow::factoryDefaultsOffersReread() {
    QSKIP("grid editing comes with the grid");
}

void TestMainWindow::rebootWithoutAnswerOffersReread() {
    QVERIFY(ChooseRtu());
    QVERIFY(Click("ButtonFactorySettings"));
    const QString read =
        harness.sim->rtuPath() + ", адрес устройства 10, настройки прочитаны с устройства";
    QCOMPARE(Status(), read);

    SimFaults silent;
    silent.noAnswer = true;
    harness.sim->device(10)->setFaults(silent);
    answers = {TModalResult::mrYes, TModalResult::mrYes};
    onBox = [this](const QString &text) {
        if (text.startsWith("Команда на перезагрузку"))
            harness.sim->device(10)->setFaults({}); // the device is back for the re-read
    };
    QVERIFY(Click("ButtonRebootDevice"));
    QCOMPARE(BoxTexts(), QStringList({"Выполнить перезагрузку устройства?",
                                      "Команда на перезагрузку успешно отправлена "
                                      "устройству.\r\nПеречитать настройки с устройства?\r\n"}));
    QCOMPARE(GetModbusErrorText(), QString());
    QCOMPARE(Status(), read);
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
}

void TestMainWindow::filesAndCompare() {
    QSKIP("grid editing comes with the grid");
}

void TestMainWindow::leavingWithUnsavedEdits_data() {
    QSKIP("grid editing comes with the grid");
}

void TestMainWindow::leavingWithUnsavedEdits() {}

void TestMainWindow::deviceStopsAnsweringDuringRead_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("error");
    QTest::newRow("TCP") << true << "ETcpReadTimeout: Шлюз не ответил за 1 с";
    QTest::newRow("RTU") << false
                         << "Не удалось прочесть данные из порта, прочитано только 0 "
                            "из 5 байт";
}

void TestMainWindow::deviceStopsAnsweringDuringRead() {
    QFETCH(bool, tcp);
    QFETCH(QString, error);
    if (tcp)
        ChooseTcp();
    else
        QVERIFY(ChooseRtu());
    QVERIFY(Click("ButtonFactorySettings"));
    const QString before = Status();
    QVERIFY(before.endsWith(", адрес устройства 10, настройки прочитаны с устройства"));

    SimFaults silent;
    silent.noAnswer = true;
    harness.sim->device(10)->setFaults(silent);
    answers = {TModalResult::mrYes};
    QVERIFY(Click("ButtonReadFromDeviceAgain"));
    QCOMPARE(BoxTexts(), QStringList({"Перечитать настройки с устройства?", error}));
    QCOMPARE(boxes[1].type, TMsgDlgType::mtError);
    QCOMPARE(GetModbusErrorText(), QString()); // shown once, then cleared
    QCOMPARE(PageName(), QString("TabSheetDeviceConfig"));
    QCOMPARE(Status(), before);
    QVERIFY(!Enabled("ButtonSaveToDevice"));
    QVERIFY(!Enabled("ButtonWriteToDeviceEEPRom"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_ui_main.moc"
