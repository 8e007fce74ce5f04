// The service report without a window, against devicesim over loopback TCP:
// after a sequence of the user's actions the report (its HTML read back as
// XML) lists every setting the device returned with its title and value,
// marks exactly the settings the visit changed, says whether the writes are
// stored, lists the exchanges and the errors; the PDF is a PDF whose text
// names the device; the log's tail is the device's.

#include "sim/SimHarness.h"
#include "tests/support/SessionBlocks.h"

#include "app/report/ReportHtml.h"
#include "app/report/ServiceReport.h"
#include "app/session/DeviceSession.h"
#include "print/ReportFile.h"
#include "procedures/ModBusProceduresTesting.h"
#include "settings/SettingEdit.h"
#include "settings/SettingKinds.h"
#include "share/OrlentaLog.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// A table row of the report: its class and its cells' texts.
struct THtmlRow {
    QString Class;
    QStringList Cells;
    bool Header = false;

    bool operator==(const THtmlRow &) const = default;
};

// The rows of every table, and the text of every paragraph, of the page.
struct THtmlPage {
    QList<THtmlRow> Rows;
    QStringList Paragraphs;
    int Svgs = 0;
    QString Error;
};

THtmlPage ParsePage(const QString &Html) {
    THtmlPage page;
    QXmlStreamReader xml(Html);
    QString text;
    bool inCell = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"tr")
                page.Rows.append({xml.attributes().value(QStringLiteral("class")).toString(), {}});
            else if (name == u"td" || name == u"th" || name == u"p")
                text.clear(), inCell = true;
            else if (name == u"svg")
                ++page.Svgs;
        } else if (xml.isCharacters() && inCell) {
            text += xml.text();
        } else if (xml.isEndElement()) {
            if ((name == u"td" || name == u"th") && !page.Rows.isEmpty()) {
                page.Rows.last().Cells << text;
                page.Rows.last().Header |= name == u"th";
            } else if (name == u"p")
                page.Paragraphs << text;
            if (name == u"td" || name == u"th" || name == u"p")
                inCell = false;
        }
    }
    if (xml.hasError())
        page.Error = xml.errorString();
    return page;
}

// The settings rows by code name (the second cell).
QHash<QString, THtmlRow> SettingRows(const THtmlPage &Page) {
    QHash<QString, THtmlRow> rows;
    for (const THtmlRow &row : Page.Rows)
        if (row.Cells.size() >= 5 && !row.Header)
            rows.insert(row.Cells.at(1), row);
    return rows;
}

QStringList Sorted(QStringList List) {
    List.sort();
    return List;
}

} // namespace

class TestServiceReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void visit_data();
    void visit();
    void failedExchangeIsAnError();
    void pdfNamesTheDevice();
    void logTail();
    void logLinesSinceTheDeviceWasOpened();
    void cleanup();

private:
    SimHarness FSim;
    TConnectionChoice FChoice;
    // The same device through a converter that echoes, with a pause.
    TConnectionChoice FConverter;
    QTemporaryDir FDir;
};

void TestServiceReport::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    SetRebootRetryPause(100);
    SimOptions options;
    options.tcpPort = 0;
    options.rtuTcpPort = 0;
    options.echo = true;
    options.silentPeriodMs = 300;
    options.devices.append({{10, 9600, 2, 1}, 0x0102});
    QVERIFY(FSim.start(options));
    FChoice = LoopbackTcp(FSim.sim->tcpPort(), 2);
    FConverter = FChoice;
    FConverter.Protocol = TProtocol::RtuOverTcp;
    FConverter.TcpPort = FSim.sim->rtuTcpPort();
    FConverter.ConverterTimeout = 1000;
    FConverter.Echo = true;
    FConverter.PauseMs = 20;
}

void TestServiceReport::cleanup() {
    // Every visit starts from the factory settings.
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(session, "factory"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "store"), QStringLiteral("ok"));
}

void TestServiceReport::visit_data() {
    QTest::addColumn<bool>("converter"); // else the gateway
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("changed");    // rows marked as changed in the visit
    QTest::addColumn<QStringList>("notDefault"); // rows marked as not the default
    QTest::addColumn<QString>("stored");         // the sentence about EEPROM
    QTest::addColumn<QStringList>("exchanges");  // the actions listed, in order

    const QString notStored = "Записанные изменения не сохранены в EEPRom";
    const QString stored = "Записанные изменения сохранены в EEPRom.";
    const QString unchanged = "Настройки устройства в этом сеансе не изменялись.";
    const QString connect = "Чтение настроек (подключение)";
    const QString write = "Запись настроек на устройство";

    QTest::newRow("read only") << false << QStringList{"read"} << QStringList{} << QStringList{}
                               << unchanged << QStringList{connect};
    QTest::newRow("edited, not written")
        << false << QStringList{"read", "edit:pumpRestTime=77"} << QStringList{} << QStringList{}
        << unchanged << QStringList{connect};
    QTest::newRow("written, not stored")
        << false << QStringList{"read", "edit:pumpRestTime=77", "edit:pidP=0,5", "write"}
        << QStringList{"pidP", "pumpRestTime"} << QStringList{"pidP", "pumpRestTime"} << notStored
        << QStringList{connect, write};
    QTest::newRow("written, then stored")
        << false << QStringList{"read", "edit:pumpRestTime=77", "write", "store"}
        << QStringList{"pumpRestTime"} << QStringList{"pumpRestTime"} << stored
        << QStringList{connect, write, "Команда: запись настроек в EEPRom"};
    QTest::newRow("written with EEPROM, then back to the first value")
        << false << QStringList{"read",        "edit:pumpRestTime=77",
                                "write-store", "edit:pumpRestTime=10",
                                "write",       "poll",
                                "poll"}
        << QStringList{} << QStringList{} << notStored
        << QStringList{connect, "Запись настроек на устройство и в EEPRom", write};
    QTest::newRow("through a converter: written, stored, polled")
        << true << QStringList{"read", "edit:pumpRestTime=77", "write", "store", "poll", "poll"}
        << QStringList{"pumpRestTime"} << QStringList{"pumpRestTime"} << stored
        << QStringList{connect, write, "Команда: запись настроек в EEPRom"};
}

void TestServiceReport::visit() {
    QFETCH(bool, converter);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, notDefault);
    QFETCH(QStringList, exchanges);
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(converter ? FConverter : FChoice);
    for (const QString &step : steps)
        QCOMPARE(RunSessionStep(session, step), QStringLiteral("ok"));

    const TServiceReport report = BuildServiceReport(session, {QStringLiteral("9.9"), false});
    const THtmlPage page = ParsePage(ServiceReportHtml(report, TReportChartForm::Svg));
    QVERIFY2(page.Error.isEmpty(), qPrintable(page.Error));
    const QString way = converter
                            ? QStringLiteral("RTU через TCP (прозрачный преобразователь), rtu-tcp "
                                             "127.0.0.1:%1, эхо, пауза 20 мс")
                                  .arg(FConverter.TcpPort)
                            : QStringLiteral("Шлюз Modbus TCP, 127.0.0.1:%1").arg(FChoice.TcpPort);
    QVERIFY(page.Rows.contains(THtmlRow{{}, {QStringLiteral("Подключение"), way}}));

    // Every setting the device returned, with its title and the device's value.
    const QHash<QString, THtmlRow> rows = SettingRows(page);
    QStringList marked, notDefaultRows;
    int listed = 0;
    for (const auto &block : session.Config()) {
        if (block->Name == QLatin1String(LiveSectionName))
            continue;
        for (const auto &setting : block->Settings) {
            ++listed;
            const THtmlRow row = rows.value(setting->CodeName);
            QVERIFY2(row.Cells.size() == 5, qPrintable(setting->CodeName));
            // On paper a title breaks between its words wherever it must.
            QCOMPARE(row.Cells.at(0), QString(setting->Title).replace(QChar(0xA0), ' '));
            QCOMPARE(row.Cells.at(2), setting->GetDisplayOrig());
            if (row.Class == QLatin1String("changed"))
                marked << setting->CodeName;
            if (row.Cells.at(4).contains(QStringLiteral("не по умолчанию")))
                notDefaultRows << setting->CodeName;
            // An edit not written is told, not counted as a change.
            QCOMPARE(row.Cells.at(4).contains(QStringLiteral("не записано")),
                     setting->HasChanged());
        }
    }
    QCOMPARE(rows.size(), listed);
    QCOMPARE(Sorted(marked), changed);
    QCOMPARE(Sorted(notDefaultRows), notDefault);
    const QString summary =
        page.Paragraphs.filter(QStringLiteral("Изменено настроек в сеансе")).value(0);
    QVERIFY2(summary.contains(QStringLiteral("сеансе: %1.").arg(changed.size())),
             qPrintable(summary));
    QFETCH(QString, stored);
    QVERIFY2(summary.section(QStringLiteral(". "), 1).startsWith(stored), qPrintable(summary));

    // The exchanges with their time and outcome; two polls gave a chart.
    QStringList listedExchanges;
    for (const THtmlRow &row : page.Rows)
        if (row.Cells.size() == 3 && row.Cells.at(2) == QStringLiteral("выполнено")) {
            QVERIFY(QDateTime::fromString(row.Cells.at(0), "dd.MM.yyyy HH:mm:ss").isValid());
            listedExchanges << row.Cells.at(1);
        }
    QCOMPARE(listedExchanges, exchanges);
    QCOMPARE(page.Svgs, steps.contains("poll") ? 1 : 0);
}

// A failed exchange is listed with its Modbus text, and the text is among the
// session's errors.
void TestServiceReport::failedExchangeIsAnError() {
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "edit:pumpRestTime=55"), QStringLiteral("ok"));
    SimFaults refuse;
    refuse.exceptionCode = 4;
    FSim.sim->device(10)->setFaults(refuse);
    const QString error = RunSessionStep(session, "write");
    FSim.sim->device(10)->setFaults({});
    QVERIFY(error.startsWith(QStringLiteral("Запись данных не выполнена")));

    const THtmlPage page =
        ParsePage(ServiceReportHtml(BuildServiceReport(session, {}), TReportChartForm::Svg));
    QStringList failed, errors;
    for (const THtmlRow &row : page.Rows) {
        if (row.Cells.size() == 3 && row.Cells.at(2) == error)
            failed << row.Cells.at(1);
        if (row.Cells.size() == 2 && row.Cells.at(1) == error)
            errors << row.Cells.at(0);
    }
    QCOMPARE(failed, QStringList{"Запись настроек на устройство"});
    QCOMPARE(errors.size(), 1);
}

// The PDF: a PDF of one page or more whose text (the embedded font's) names
// the device and its settings in Russian.
void TestServiceReport::pdfNamesTheDevice() {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    TDeviceSession session;
    session.LoadPatterns();
    TConnectionChoice choice = FChoice;
    session.SetConnection(choice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    QCOMPARE(RunSessionStep(session, "poll"), QStringLiteral("ok"));
    const QString file = FDir.filePath(QStringLiteral("report.pdf"));
    SaveServiceReport(BuildServiceReport(session, {QStringLiteral("9.9"), false}), file);
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) not found");
    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), file, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(out.simplified().contains(QStringLiteral("регулятором давления, адрес 10")),
             qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("Настройки Modbus RTU")));
    QVERIFY(out.contains(QStringLiteral("pumpRestTime")));
    QVERIFY(out.count(QLatin1Char('\f')) >= 1); // pages
}

// The log lines since the device was opened, the last ones only; a log
// rotated meanwhile (now shorter than the mark) is read from its start.
void TestServiceReport::logTail() {
    const QString name = FDir.filePath(QStringLiteral("tail.log"));
    QFile log(name);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("\r\n01.01.26 10:00:00.000  before\r\n");
    const qint64 mark = log.pos();
    for (int i = 0; i < 60; ++i)
        log.write(
            QStringLiteral("\r\n01.01.26 10:00:01.000  line %1\r\n  more %1\r\n").arg(i).toUtf8());
    log.close();
    const QStringList tail = LogTail(name, mark, ReportLogLines);
    QCOMPARE(tail.size(), ReportLogLines);
    QCOMPARE(tail.last(), QStringLiteral("  more 59"));
    QCOMPARE(LogTail(name, mark, 1000).size(), 120);
    QCOMPARE(LogTail(name, log.size() + 10, 1000).size(), 121);
    QVERIFY(LogTail(FDir.filePath(QStringLiteral("none.log")), 0, 50).isEmpty());
}

// The report quotes the log from the moment the device was opened on.
void TestServiceReport::logLinesSinceTheDeviceWasOpened() {
    OpenLog(FDir.filePath(QStringLiteral("session.log")), false);
    WriteLog(QStringLiteral("another device"));
    TDeviceSession session;
    session.LoadPatterns();
    session.SetConnection(FChoice);
    QCOMPARE(RunSessionStep(session, "read"), QStringLiteral("ok"));
    WriteLog(QStringLiteral("this device"));
    const QStringList lines = BuildServiceReport(session, {}).LogLines;
    CloseLog();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QStringLiteral("  this device")), qPrintable(lines.first()));
}

QTEST_MAIN(TestServiceReport)
#include "tst_app_report.moc"
