// The found-devices page over real scans of devicesim: the columns a scan
// calls for, the cell texts, the error panel coming and going, and which
// device "Настройки устройства" opens.

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"
#include "sim/SimHarness.h"
#include "tests/support/SimRtu.h"
#include "ui/Dialogs.h"
#include "ui/FoundDevicesPage.h"
#include "ui/ScanModbus.h"
#include "ui/VeltronMain.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// The metatype registration lets these settings serve as a column type in grid_data, come back
// through QFETCH, and be unpacked from the QVariant that a signal spy records.
Q_DECLARE_METATYPE(TDeviceConnSettings)

namespace {

// Answers Continue to each message, so a scan runs through its whole range without anyone to ask.
class Receiver : public TScanProgressReceiver {
public:
    TScanAnswer ScanMessage(TScanMessage, int) override { return TScanAnswer::Continue; }
};

// Two of these bound a scan, and the parameters that differ between the two are the ones it
// varies. Parity runs 0 to 2: none, odd, even.
TDeviceConnSettings Range(int address, int speed, int parity, int stopBits) {
    return {address, speed, parity, stopBits};
}

// What the grid shows: the header row, then each row's cells.
QList<QStringList> GridText(const QAbstractItemModel &model) {
    // The result has the header at index 0 even when the model has no rows, so a caller that wants
    // only the data must drop the first entry.
    QList<QStringList> rows;
    QStringList header;
    for (int c = 0; c < model.columnCount(); ++c)
        header << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    rows << header;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        rows << cells;
    }
    return rows;
}

} // namespace

class TestUiFound : public QObject {
    Q_OBJECT

    SimHarness harness;
    // Scans are handed its bare address, so it belongs to the test object, which outlives the
    // scans made inside the test functions.
    Receiver receiver;

    // Runs a real scan against the simulator and hands back the thread object with its results.
    // The caller owns it and may destroy it once a page or model has taken what it shows.
    std::unique_ptr<TSegmentScanThread> Scan(bool tcp, const TDeviceConnSettings &start,
                                             const TDeviceConnSettings &stop) {
        std::unique_ptr<TModbusInterface> modbus;
        if (tcp)
            modbus = std::make_unique<TModbusTCP>(QStringLiteral("127.0.0.1"),
                                                  harness.sim->tcpPort(), 1);
        else
            modbus = std::make_unique<TModbusRTU>(harness.sim->rtuPath());
        bool ended = false;
        // The interface is moved into the thread, which owns it from here on. The end callback
        // only raises a flag; qWaitFor processes events while it polls that flag, so a
        // notification queued to this thread can still arrive.
        std::unique_ptr<TSegmentScanThread> scan(StartThread<TSegmentScanThread>(
            std::move(modbus), start, stop, 100, [&](QObject *) { ended = true; }, &receiver));
        if (!QTest::qWaitFor([&] { return ended; }, 60000))
            qWarning("the scan did not end");
        return scan;
    }
    // A scan that reported only errors, as when the port refused every line
    // setting: its result is all the page reads.
    static std::unique_ptr<TSegmentScanThread> ErrorsOnly(const QStringList &errors) {
        // Built directly instead of through StartThread, with the errors assigned by hand. The
        // bounds still matter: address and speed differ between them while parity and stop bits do
        // not, so the page shows the address, speed and version columns.
        auto scan = std::make_unique<TSegmentScanThread>(
            std::make_unique<TModbusRTU>(QStringLiteral("/dev/ttyUSB0")), Range(1, 9600, 0, 1),
            Range(247, 115200, 0, 1), 200, TNotifyEvent(), nullptr);
        scan->Errors = errors;
        return scan;
    }

private slots:
    // QtTest calls init before each data row, so the skip is decided row by row and not once for a
    // whole test function.
    void init() { SKIP_RTU_ROW_WITHOUT_SIM(); }
    void initTestCase() {
        SimOptions options;
        options.tcpPort = 0;
        options.rtu = SimRtuLine::available();
        // Address, speed, parity and stop bits, then the version word. Its high byte is the part
        // before the point and its low byte the part after, both shown in decimal: 0x0102 is "1.2"
        // and 0x020A is "2.10". The two devices differ in every line setting, so one fixed RTU
        // setting cannot reach both.
        options.devices = {{{10, 9600, 2, 1}, 0x0102}, {{17, 19200, 0, 2}, 0x020A}};
        QVERIFY(harness.start(options));
    }

    void grid_data();
    void grid();
    void errorPanelComesAndGoes();
    void exportEqualsThePage_data();
    void exportEqualsThePage();
    void inTheWindow();
};

// Address and version are expected in each row. Speed, parity and stop bits get a column only on
// RTU, and only where start and stop differ. In the parity row both stop bit counts are tried but
// only 2 answers, which gives three parities times one count, so three lines.
void TestUiFound::grid_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<TDeviceConnSettings>("start");
    QTest::addColumn<TDeviceConnSettings>("stop");
    QTest::addColumn<QList<QStringList>>("text");

    // Device 17 is set to 19200 with two stop bits and is still found with 9600 and one, because
    // line settings play no part over TCP.
    QTest::newRow("tcp") << true << Range(10, 9600, 0, 1) << Range(17, 9600, 0, 1)
                         << QList<QStringList>{{"Адрес", "Версия"}, {"10", "1.2"}, {"17", "2.10"}};
    QTest::newRow("rtu, all speeds")
        << false << Range(10, 9600, 2, 1) << Range(10, 115200, 2, 1)
        << QList<QStringList>{{"Адрес", "Скорость", "Версия"}, {"10", "9600", "1.2"}};
    // A pseudo-terminal cannot carry parity, so the device answers under all three.
    QTest::newRow("rtu, parity and stop bits open")
        << false << Range(17, 19200, 0, 1) << Range(17, 19200, 2, 2)
        << QList<QStringList>{{"Адрес", "Четность", "Стоп битов", "Версия"},
                              {"17", "Без проверки", "2", "2.10"},
                              {"17", "Нечетный (ODD)", "2", "2.10"},
                              {"17", "Четный (EVEN)", "2", "2.10"}};
    // An empty result still gives one blank row under the header, so the row count of the model is
    // not the number of devices found.
    QTest::newRow("nothing found") << true << Range(20, 9600, 0, 1) << Range(20, 9600, 0, 1)
                                   << QList<QStringList>{{"Адрес", "Версия"}, {"", ""}};
}

void TestUiFound::grid() {
    QFETCH(bool, tcp);
    QFETCH(TDeviceConnSettings, start);
    QFETCH(TDeviceConnSettings, stop);
    QFETCH(QList<QStringList>, text);

    auto scan = Scan(tcp, start, stop);
    TFoundDevicesModel model;
    model.SetScan(*scan);
    // The model keeps what it shows: the scan may go before the grid does.
    scan.reset();
    QCOMPARE(GridText(model), text);
}

// One page object takes three scans in turn: errors, devices, errors. This proves that ShowScan
// clears what the previous scan left, in both directions.
void TestUiFound::errorPanelComesAndGoes() {
    TFoundDevicesPage page;
    page.resize(642, 491);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy chosen(&page, &TFoundDevicesPage::ConfigSelected);
    QSignalSpy back(&page, &TFoundDevicesPage::BackClicked);
    // Handle 1 sits between the first and second widget of the splitter. QSplitter keeps handle 0
    // hidden, so checking that one would prove nothing.
    QWidget *handle = page.Splitter1->handle(1);

    auto checkErrorsShown = [&](const QStringList &errors) {
        QVERIFY(page.PanelScanErrors->isVisible());
        QVERIFY(handle->isVisible());
        QCOMPARE(handle->height(), 7);
        QStringList listed;
        for (int i = 0; i < page.ListBoxScanErrors->count(); ++i)
            listed << page.ListBoxScanErrors->item(i)->text();
        QCOMPARE(listed, errors);
        // From the top: grid, splitter, error panel, buttons.
        const auto top = [&](QWidget *w) {
            // Positions are mapped to the page because a widget's own pos() is relative to its
            // parent, and these widgets need not share one.
            return w->mapTo(&page, QPoint(0, 0)).y();
        };
        QVERIFY(top(page.DrawGridFoundDevices) + page.DrawGridFoundDevices->height() <=
                top(handle));
        QVERIFY(top(handle) + handle->height() <= top(page.PanelScanErrors));
        QVERIFY(top(page.PanelScanErrors) + page.PanelScanErrors->height() <=
                top(page.PanelButtons));
        QVERIFY(page.PanelScanErrors->height() >= 100);
    };

    const QStringList errors = {
        "Не удалось настроить /dev/ttyUSB0 на скорость 9600 четность Без проверки стоп биты 1",
        "EReadError: Stream read error"};
    auto first = ErrorsOnly(errors);
    page.ShowScan(*first, "/dev/ttyUSB0");
    checkErrorsShown(errors);
    QCOMPARE(GridText(page.Model()),
             (QList<QStringList>{{"Адрес", "Скорость", "Версия"}, {"", "", ""}}));
    // No device: the button has nothing to open.
    QTest::mouseClick(page.ButtonConfigSelected, Qt::LeftButton);
    // The grid has one blank row here, and a click on the button must not pass that row off as a
    // device.
    QCOMPARE(chosen.size(), 0);

    auto found = Scan(true, Range(10, 9600, 0, 1), Range(17, 9600, 0, 1));
    page.ShowScan(*found, "127.0.0.1:1502");
    QCOMPARE(page.LabelScanResult->text(), "Устройства, найденные в сегменте Modbus "
                                           "127.0.0.1:1502 в диапазоне адресов с 10 по 17");
    QVERIFY(!page.PanelScanErrors->isVisible());
    QVERIFY(!handle->isVisible());
    // With the panel and its handle hidden, the grid must take the full height of the splitter and
    // leave no gap below.
    QCOMPARE(page.Splitter1->sizes().first(), page.Splitter1->height());
    page.grab().save("/tmp/ui-found-page.png");
    // The second row is chosen on purpose: a page that reported the first device whatever the
    // selection would give address 10 instead of 17.
    page.DrawGridFoundDevices->selectRow(1);
    QTest::mouseClick(page.ButtonConfigSelected, Qt::LeftButton);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].value<TDeviceConnSettings>().Address, 17);
    QTest::mouseClick(page.ButtonBack, Qt::LeftButton);
    QCOMPARE(back.size(), 1);

    // Only the second message this time, so a list that kept its earlier entries would show up as
    // extra lines.
    auto again = ErrorsOnly({errors[1]});
    page.ShowScan(*again, "COM3");
    checkErrorsShown({errors[1]});
    page.grab().save("/tmp/ui-found-errors.png");
}

void TestUiFound::exportEqualsThePage_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("file");
    QTest::newRow("TCP, CSV") << true << "found.csv";
    // Parity by its name, as the page shows it; the format by the name's end.
    QTest::newRow("RTU, JSON") << false << "found.JSON";
}

void TestUiFound::exportEqualsThePage() {
    QFETCH(bool, tcp);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString name = dir.filePath(file);
    QList<TFileDialogRequest> requests;
    // The hook stands in for the save dialog: it notes the request and returns the path at once.
    // It captures local variables by reference, so the old hook is put back right after the click.
    const auto oldHook = SetFileDialogHook([&](const TFileDialogRequest &request) {
        requests << request;
        return name;
    });
    TFoundDevicesPage page;
    // The RTU range leaves only parity open. Device 17 answers under all three, so three rows are
    // expected, against two devices over TCP.
    auto scan = tcp ? Scan(true, Range(10, 9600, 0, 1), Range(17, 9600, 0, 1))
                    : Scan(false, Range(17, 19200, 0, 2), Range(17, 19200, 2, 2));
    page.ShowScan(*scan, "x");
    QVERIFY(page.ButtonExportFound->isEnabled());
    QTest::mouseClick(page.ButtonExportFound, Qt::LeftButton);
    SetFileDialogHook(oldHook);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].kind, TFileDialogRequest::Save);

    QFile saved(name);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QStringList keys;
    // The file names its fields by column keys, not by the headings on the page. Taking the keys
    // from the page's own columns checks both the choice of columns and their order.
    for (const TFoundColumn column : page.Model().Columns())
        keys << FoundColumnKey(column);
    QList<QStringList> exported;
    if (tcp) {
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // for spreadsheets
        QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
        // Every line ends in CRLF, the last one too, so the split leaves an empty string at the
        // end: "a\r\nb\r\n" gives "a", "b" and "".
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.takeFirst(), keys.join(','));
        // A plain split is enough because the addresses and versions in these rows contain no
        // comma.
        for (const QString &line : lines)
            exported << line.split(',');
    } else {
        const QJsonArray rows = QJsonDocument::fromJson(bytes).array();
        for (const QJsonValue &row : rows) {
            // The equal count rules out extra fields. The cells are then picked by key in page
            // order, since QJsonObject keeps its keys sorted and not in column order.
            QCOMPARE(row.toObject().keys().size(), keys.size());
            QStringList cells;
            for (const QString &key : keys)
                cells << row[key].toVariant().toString();
            exported << cells;
        }
        // The comparison below works on text, where the number 17 and the string "17" look the
        // same, so the type is checked here.
        QVERIFY(rows[0]["address"].isDouble());
    }
    QList<QStringList> shown = GridText(page.Model());
    shown.removeFirst(); // the header
    QCOMPARE(exported, shown);
    // The fixed count keeps the comparison above from passing on two equally incomplete lists.
    QCOMPARE(shown.size(), tcp ? 2 : 3);
}

// The page in the main window: a scan that finds nothing says why, a scan
// that finds devices shows them, the chosen row is the device read, and the
// way back leads to the page.
void TestUiFound::inTheWindow() {
    QTemporaryDir dir;
    QStringList boxes;
    // Any message box is answered at once and its text recorded. An unexpected box therefore
    // appears as an entry in boxes, which must stay empty, and does not block the test.
    const auto oldHook = SetMessageDlgHook([&](const QString &text, TMsgDlgType, TMsgDlgButtons) {
        boxes << text;
        return TModalResult::mrYes;
    });
    // The log and the program settings go to the temporary directory, so a run neither reads nor
    // changes the user's own.
    TMainWindowOptions options;
    options.LogFile = dir.filePath("found.log");
    options.ProgramSettingsFile = dir.filePath("found.sav");
    TFormMain form(options);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QTabWidget *>("PageControlProtocolSelect")->setCurrentIndex(1);
    form.findChild<QLineEdit *>("EditTCPAddress")->setText("127.0.0.1");
    form.findChild<QLineEdit *>("EditTCPPort")->setText(QString::number(harness.sim->tcpPort()));
    form.findChild<QLineEdit *>("EditTCPTimeout")->setText("1");
    auto *pages = form.findChild<QStackedWidget *>("PageControl1");
    const auto page = [&] {
        return pages->currentWidget()->objectName();
    };
    // Ready means that no exchange is running and no modal dialog is open. After 30 seconds the
    // wait gives false, which fails the QVERIFY around the click.
    const auto idle = [&] {
        return QTest::qWaitFor(
            [&] { return !form.ExchangeRunning() && !QApplication::activeModalWidget(); }, 30000);
    };
    const auto click = [&](const char *button) {
        QTest::mouseClick(form.findChild<QPushButton *>(button), Qt::LeftButton);
        return idle();
    };
    const auto scan = [&](const char *first, const char *last) {
        // The timer is set before the click because the dialog is modal: the code that fills it in
        // has to run from the event loop while the dialog is open.
        QTimer::singleShot(0, &form, [&] {
            // The timer may fire before the dialog is up, so the active modal widget is waited for
            // first.
            QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget(); }, 5000));
            auto *dialog = qobject_cast<TDlgScanModubs *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QLineEdit *>("EditModbusId")->setText(first);
            dialog->findChild<QLineEdit *>("EditModbusLastId")->setText(last);
            QTest::mouseClick(dialog->findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
        });
        return click("ButtonScan");
    };

    // Nothing found: the page says why.
    const auto reason = [&] {
        return form.findChild<QLabel *>("LabelScanReason")->text();
    };
    // No device has address 20 or 21. The gateway answers with an exception instead of silence,
    // and the page must tell this apart from a connection that does not answer.
    QVERIFY(scan("20", "21"));
    QCOMPARE(page(), "TabSheetFoundDevices");
    QVERIFY2(reason().startsWith("Устройства не найдены. Шлюз отвечает, но устройства за ним не "
                                 "ответили (исключение 11)"),
             qPrintable(reason()));
    QCOMPARE(boxes, QStringList());
    QVERIFY(click("ButtonBack"));

    QVERIFY(scan("10", "17"));
    QCOMPARE(page(), "TabSheetFoundDevices");
    QVERIFY(!form.findChild<QLabel *>("LabelScanReason")->isVisible());
    auto *grid = form.findChild<QTableView *>("DrawGridFoundDevices");
    QCOMPARE(grid->model()->rowCount(), 2);
    grid->selectRow(1);
    // The click helper waits for the exchange to end, so the status label is read only after the
    // device has been queried.
    QVERIFY(click("ButtonConfigSelected"));
    QCOMPARE(page(), "TabSheetDeviceConfig");
    QVERIFY2(form.findChild<QLabel *>("LabelConfigStatus")->text().contains("адрес устройства 17"),
             qPrintable(form.findChild<QLabel *>("LabelConfigStatus")->text()));
    QVERIFY(click("ButtonBackToDeviceSelect"));
    QCOMPARE(page(), "TabSheetFoundDevices");
    // The two rows are still there without a new scan: opening a device does not discard the
    // results.
    QCOMPARE(grid->model()->rowCount(), 2);
    QVERIFY(click("ButtonBack"));
    QCOMPARE(page(), "TabSheetStart");
    QCOMPARE(boxes, QStringList());
    SetMessageDlgHook(oldHook);
}

QTEST_MAIN(TestUiFound)
#include "tst_ui_found.moc"
