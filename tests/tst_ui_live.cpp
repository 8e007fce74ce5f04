// The live readings in the window, against devicesim over loopback TCP: the
// readings refresh themselves while the device page is shown, turn grey with
// the reason when the device stops answering and come back after; polling
// rests when the page is left, behind a wait window and while the window is
// minimised for long; the chart marks the leak and the error, holds its
// view when paused, exports CSV and PNG; the window remembers its place and the
// interval.

#include "sim/SimHarness.h"
#include "tests/support/SimRtu.h"

#include "settings/SettingsStore.h"
#include "ui/DevicePage.h"
#include "ui/Dialogs.h"
#include "ui/LinkCheckDialog.h"
#include "ui/SettingsGrid.h"
#include "ui/SettingsGridModel.h"
#include "ui/TrendChart.h"
#include "ui/VeltronMain.h"

#include <QChartView>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <deque>

class TestLiveWindow : public QObject {
    Q_OBJECT

    SimHarness harness;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TFormMain> form;
    std::deque<QString> files; // names the file dialogs return
    QStringList errors;        // error boxes shown

    template <class W = QWidget> W *Find(const char *name) const {
        W *w = form->findChild<W *>(QLatin1String(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    TDevicePage *Page() const { return Find<TDevicePage>("TabSheetDeviceConfig"); }
    TDeviceSession &Session() const { return form->Session(); }
    QString LiveStatus() const { return Find<QLabel>("LabelLiveStatus")->text(); }

    void StartSim(const QMap<int, SimFaults> &faults = {}) {
        SimOptions options;
        options.tcpPort = 0;
        options.silentPeriodMs = 400;
        options.devices.append({{10, 9600, 2, 1}, 0x0102});
        options.faults = faults;
        QVERIFY(harness.start(options));
    }
    std::unique_ptr<TFormMain> NewWindow() {
        TMainWindowOptions options;
        options.LogFile = dir->filePath("pid.log");
        options.ProgramSettingsFile = dir->filePath("pid.sav");
        return std::make_unique<TFormMain>(options);
    }
    // Opens device 10 with the factory settings over TCP, polling every 0.5 s.
    bool Open() {
        form = NewWindow();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return false;
        Find<QTabWidget>("PageControlProtocolSelect")->setCurrentIndex(1);
        Find<QLineEdit>("EditTCPAddress")->setText("127.0.0.1");
        Find<QLineEdit>("EditTCPPort")->setText(QString::number(harness.sim->tcpPort()));
        Find<QLineEdit>("EditTCPTimeout")->setText("1");
        Find<QDoubleSpinBox>("SpinLiveInterval")->setValue(0.5);
        QTest::mouseClick(Find<QPushButton>("ButtonFactorySettings"), Qt::LeftButton);
        return QTest::qWaitFor(
            [this] { return Session().State().FromDevice && Session().Live().PollingOn(); }, 20000);
    }
    // Waits for the next poll; returns its outcome.
    TLivePoll NextPoll() {
        QSignalSpy polled(&Session().Live(), &TLiveFeed::Polled);
        if (!polled.wait(20000))
            return {};
        return polled.first().first().value<TLivePoll>();
    }
    void ShowLiveTab() {
        for (size_t i = 0; i < Session().Config().size(); ++i)
            if (Session().Config()[i]->Name == QLatin1String(LiveSectionName))
                Find<QTabBar>("TabControlDeviceSettingsSections")->setCurrentIndex(int(i));
    }
    const TSettingsGridModel *Model() const { return Page()->SettingsGrid->Model(); }
    QString ShownPressure() const { return Model()->index(0, 1).data().toString(); }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        SetMessageDlgHook([this](const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
            if (type == TMsgDlgType::mtError)
                errors << text;
            return buttons == TMsgDlgButtons::mbOK ? TModalResult::mrOK : TModalResult::mrYes;
        });
        SetFileDialogHook([this](const TFileDialogRequest &) {
            if (files.empty())
                return QString();
            const QString name = files.front();
            files.pop_front();
            return name;
        });
    }
    void init() {
        SKIP_RTU_ROW_WITHOUT_SIM();
        dir = std::make_unique<QTemporaryDir>();
        files.clear();
        errors.clear();
    }
    void cleanup() {
        form.reset();
        harness.stop();
    }

    void failedPollGreysTheReadings();
    void pollingRests();
    void chartMarksAndExports();
    void windowRemembersItsPlace();
    void reportAfterALinkCheck();
};

// The readings move by themselves; a device that stops answering leaves them
// grey with the last good time and the error beside them, no box; once it
// answers again they are current and normal.
void TestLiveWindow::failedPollGreysTheReadings() {
    StartSim();
    QVERIFY(Open());
    ShowLiveTab();
    const QString before = ShownPressure();
    QVERIFY(QTest::qWaitFor([&] { return ShownPressure() != before; }, 20000));
    QVERIFY(!Model()->Stale());
    QVERIFY2(LiveStatus().startsWith("Показания на "), qPrintable(LiveStatus()));

    SimFaults silent;
    silent.noAnswer = true;
    harness.sim->device(10)->setFaults(silent);
    QTRY_VERIFY_WITH_TIMEOUT(Model()->Stale(), 20000);
    const QString held = ShownPressure();
    const QString last = QDateTime::fromMSecsSinceEpoch(Session().Live().LastGoodSampleMs())
                             .toString(QStringLiteral("HH:mm:ss"));
    QVERIFY2(LiveStatus().contains("Показания на " + last) &&
                 LiveStatus().contains("Ошибка: ETcpReadTimeout"),
             qPrintable(LiveStatus()));
    QCOMPARE(Model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(),
             QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    QVERIFY(!NextPoll().Success); // polling goes on
    QCOMPARE(ShownPressure(), held);
    QVERIFY(errors.isEmpty());

    harness.sim->device(10)->setFaults({});
    QTRY_VERIFY_WITH_TIMEOUT(!Model()->Stale(), 20000);
    QVERIFY2(!LiveStatus().contains("Ошибка"), qPrintable(LiveStatus()));
    QCOMPARE(Model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(),
             QGuiApplication::palette().color(QPalette::Text));
    QVERIFY(errors.isEmpty());
}

// Polling stops when the page is left, while a wait window or the link
// check is up, and when the window stays minimised past the grace; it
// resumes on the way back.
void TestLiveWindow::pollingRests() {
    SimFaults slow;
    slow.delayMs = 40;
    StartSim({{10, slow}});
    QVERIFY(Open());
    form->SetMinimizedPollingGrace(300);

    form->showMinimized();
    QVERIFY(Session().Live().PollingOn()); // a short look elsewhere changes nothing
    QTRY_VERIFY_WITH_TIMEOUT(!Session().Live().PollingOn(), 10000);
    form->showNormal();
    QVERIFY(Session().Live().PollingOn());
    form->showMinimized();
    form->showNormal(); // back within the grace: the timer does not fire later
    QTest::qWait(600);
    QVERIFY(Session().Live().PollingOn());

    // Polling stays on behind a wait window; the line holds its polls back
    // while the exchange runs.
    bool pollingBehindWait = false;
    connect(&Session(), &TDeviceSession::ExchangeStarted, this,
            [&] { pollingBehindWait = Session().Live().PollingOn(); });
    QTest::mouseClick(Find<QPushButton>("ButtonReadFromDeviceAgain"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Session().Running() && Session().Live().PollingOn(), 20000);
    QVERIFY(pollingBehindWait);

    // The link check is a job of the line: while it runs no poll ends (one
    // on the wire when it was asked for has ended within 300 ms; the check's
    // 50 reads take 2 s), and polls go on once it is over.
    bool checkOnLine = false;
    int pollsDuringCheck = 0;
    qint64 checkMs = 0;
    QElapsedTimer shown;
    const auto checking = [] {
        auto *dialog = qobject_cast<TDlgLinkCheck *>(QApplication::activeModalWidget());
        return dialog && dialog->Running() ? dialog : nullptr;
    };
    const auto polled = connect(&Session().Live(), &TLiveFeed::Polled, this, [&] {
        if (checking() && shown.isValid() && shown.elapsed() > 300)
            ++pollsDuringCheck;
    });
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TDlgLinkCheck *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!shown.isValid()) {
            shown.start();
            checkOnLine = Session().Line().Busy();
        } else if (!dialog->Running()) {
            checkMs = shown.elapsed();
            closer.stop();
            static_cast<QDialog *>(dialog)->reject();
        }
    });
    closer.start(10);
    QTest::mouseClick(Find<QPushButton>("ButtonLinkCheck"), Qt::LeftButton);
    disconnect(polled);
    QVERIFY(checkOnLine);
    QVERIFY2(checkMs > 1000, qPrintable(QString::number(checkMs)));
    QCOMPARE(pollsDuringCheck, 0);
    QVERIFY(Session().Live().PollingOn());
    QVERIFY(Session().Journal().LastLinkCheck().has_value());
    const int pollsBefore = int(Session().Live().History().Size());
    QTRY_VERIFY_WITH_TIMEOUT(int(Session().Live().History().Size()) > pollsBefore, 10000);

    QTest::mouseClick(Find<QPushButton>("ButtonBackToDeviceSelect"), Qt::LeftButton);
    QCOMPARE(form->findChild<QWidget *>("TabSheetStart")->isVisible(), true);
    QVERIFY(!Session().Live().PollingOn());
}

// A leak and an error raised on the device show as marks with their values;
// a held view stays put; both exports write what the chart and the history
// hold.
void TestLiveWindow::chartMarksAndExports() {
    SimFaults faults;
    faults.leakAtMs = 1000;
    faults.errorAtMs = 2000;
    faults.errorCode = 5;
    StartSim({{10, faults}});
    QVERIFY(Open());
    TTrendChart *chart = Page()->TrendChart;
    QTRY_VERIFY_WITH_TIMEOUT(chart->MarkerTexts().contains("Код ошибки 5"), 20000);
    QVERIFY2(chart->MarkerTexts().contains("Утечка"), qPrintable(chart->MarkerTexts().join(", ")));
    QVERIFY(chart->Following());
    QCOMPARE(chart->ViewSpanMs(), TTrendChart::DefaultSpanMs);

    // Held, the view stays where it was while samples come.
    QTest::mouseClick(Find<QToolButton>("ButtonTrendPause"), Qt::LeftButton);
    QVERIFY(!chart->Following());
    const qint64 held = chart->ViewEndMs();
    NextPoll();
    QCOMPARE(chart->ViewEndMs(), held);
    QTest::mouseClick(Find<QToolButton>("ButtonTrendPause"), Qt::LeftButton);
    QVERIFY(chart->Following());

    files = {dir->filePath("live.csv"), dir->filePath("chart.png")};
    QTest::mouseClick(Find<QToolButton>("ButtonTrendCsv"), Qt::LeftButton);
    QTest::mouseClick(Find<QToolButton>("ButtonTrendPng"), Qt::LeftButton);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QFile csv(dir->filePath("live.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), Session().Live().History().Size() + 1);
    QVERIFY(lines[0].startsWith("time,currentPressure,"));
    QImage png(dir->filePath("chart.png"));
    QCOMPARE(png.size(), chart->View()->size() * chart->View()->devicePixelRatio());
}

// The window's place, size and the interval come back at the next start.
void TestLiveWindow::windowRemembersItsPlace() {
    form = NewWindow();
    QVERIFY(!form->GeometryRestored());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->setGeometry(40, 50, 700, 520);
    Find<QDoubleSpinBox>("SpinLiveInterval")->setValue(2.5);
    const QRect place = form->geometry();
    form.reset();

    form = NewWindow();
    QVERIFY(form->GeometryRestored());
    QCOMPARE(form->geometry(), place);
    QCOMPARE(Find<QDoubleSpinBox>("SpinLiveInterval")->value(), 2.5);
    QCOMPARE(Session().Live().PollInterval(), 2500);
    form->showMaximized();
    QVERIFY(form->isMaximized());
    form.reset();

    form = NewWindow();
    form->show();
    QVERIFY(form->isMaximized());
    QCOMPARE(form->normalGeometry(), place);
}

// "Отчет" writes the file the save dialog names, HTML or PDF, with the chart
// of the session and the link check run from the page.
void TestLiveWindow::reportAfterALinkCheck() {
    StartSim();
    QVERIFY(Open());
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TDlgLinkCheck *>(QApplication::activeModalWidget());
        if (dialog && !dialog->Running()) {
            closer.stop();
            QTest::mouseClick(dialog->ButtonCloseCheck, Qt::LeftButton);
        }
    });
    closer.start(10);
    QTest::mouseClick(Find<QPushButton>("ButtonLinkCheck"), Qt::LeftButton);
    NextPoll();
    NextPoll();

    files = {dir->filePath("visit.html"), dir->filePath("visit.pdf")};
    QTest::mouseClick(Find<QPushButton>("ButtonReport"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>("ButtonReport"), Qt::LeftButton);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QFile html(dir->filePath("visit.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    QVERIFY(page.contains("<svg "));
    QVERIFY(page.contains("<li>Запросов: 50 из 50, ответов: 50</li>"));
    QFile pdf(dir->filePath("visit.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
}

QTEST_MAIN(TestLiveWindow)
#include "tst_ui_live.moc"
