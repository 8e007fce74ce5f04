/*
 * Builds the service report as one HTML string. ServiceReportHtml writes the head and a table of
 * session facts, then joins what five part functions return, each of which works from the report
 * it is given and brings its own heading. Escaping is split between the helpers: Cell and Header
 * escape the text they get, while Row and Table take finished HTML and pass it through, so raw
 * text must not be handed to those two. ReportFormatOf stands apart and picks a file format from a
 * name.
 */
#include "app/report/ReportHtml.h"

#include <QLocale>

namespace {

// The class names here must match those the functions below write into cells, rows and the head
// table. The fixed table layout makes the header's percent widths binding, and overflow-wrap lets
// a long word break instead of spilling out of its column.
const char Style[] = R"(
@page { size: A4; margin: 15mm 12mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 9pt; color: #000; }
h1 { font-size: 15pt; margin: 0 0 6pt 0; }
h2 { font-size: 11.5pt; margin: 14pt 0 4pt 0; border-bottom: 1px solid #888; }
h3 { font-size: 10pt; margin: 8pt 0 3pt 0; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { border: 1px solid #aaa; padding: 2pt 4pt; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; }
td.code { font-size: 7pt; }
th { background: #e8e8e8; }
tr.changed td { background: #fff1b8; }
td.mark { color: #8a4b00; }
td.failed { color: #b00000; }
table.head td { border: none; padding: 1pt 8pt 1pt 0; }
pre { font-size: 7.5pt; white-space: pre-wrap; }
tr, svg, img { page-break-inside: avoid; }
)";

// Escaped for HTML. No-break spaces join words of some titles, for the
// window's grid; on paper they would force a break inside a word.
QString E(QString Text) {
    return Text.replace(QChar(0x00A0), QLatin1Char(' ')).toHtmlEscaped();
}

QString TimeText(const QDateTime &Time) {
    return QLocale().toString(Time, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Text is joined on after arg has run, so a %1 inside it stays as it is. Class goes into the
// attribute unescaped and must be a plain literal.
QString Cell(const QString &Text, const QString &Class = QString()) {
    return (Class.isEmpty() ? QStringLiteral("<td>")
                            : QStringLiteral("<td class=\"%1\">").arg(Class)) +
           E(Text) + QStringLiteral("</td>");
}

QString Row(const QStringList &Cells) {
    return QStringLiteral("<tr>") + Cells.join(QString()) + QStringLiteral("</tr>\n");
}

// Widths in percent, one per title; none: the table decides. The header is
// repeated on every page the table runs over.
QString Header(const QStringList &Titles, const QList<int> &Widths = {}) {
    QString row = QStringLiteral("<thead><tr>");
    for (qsizetype i = 0; i < Titles.size(); ++i)
        row += (i < Widths.size() ? QStringLiteral("<th width=\"%1%\">").arg(Widths[i])
                                  : QStringLiteral("<th>")) +
               E(Titles[i]) + QStringLiteral("</th>");
    return row + QStringLiteral("</tr></thead>\n");
}

QString Table(const QString &Header, const QString &Rows) {
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "width=\"100%\">\n") +
           Header + Rows + QStringLiteral("</table>\n");
}

// The marks are independent and can stand together: a setting changed from 5 that is not at its
// default gives "изменено в сеансе, было 5; не по умолчанию". Without any the cell stays empty.
// The values are still raw text here; Cell escapes them.
QString Marks(const TReportSetting &Setting) {
    QStringList marks;
    if (Setting.ChangedInSession)
        marks << QStringLiteral("изменено в сеансе, было %1").arg(Setting.FirstValue);
    if (!Setting.EditedValue.isEmpty())
        marks << QStringLiteral("изменено в программе, не записано: %1").arg(Setting.EditedValue);
    if (Setting.NotDefault)
        marks << QStringLiteral("не по умолчанию");
    if (Setting.DiffersFromFile)
        marks << QStringLiteral("отличается от файла");
    return marks.join(QStringLiteral("; "));
}

QString SettingsPart(const TServiceReport &Report) {
    // Decides on the extra column in three places: the titles, the widths and the cells of each
    // row. They must agree, or values end up under the wrong header.
    const bool file = !Report.ComparedFile.isEmpty();
    QString html = QStringLiteral("<h2>Настройки</h2>\n");
    if (file)
        html += QStringLiteral("<p>Сравнение с файлом: %1</p>\n").arg(E(Report.ComparedFile));
    QStringList titles{QStringLiteral("Настройка"), QStringLiteral("Код"),
                       QStringLiteral("На устройстве"), QStringLiteral("По умолчанию")};
    // The marks column gets no width of its own and takes what is left: these four make 80 percent
    // and leave it 20, and the file column's 12 reduces that to 8.
    QList<int> widths{28, 25, 13, 14};
    if (file) {
        titles << QStringLiteral("Из файла");
        widths << 12;
    }
    titles << QStringLiteral("Отметки");
    for (const TReportSection &section : Report.Sections) {
        QString rows;
        for (const TReportSetting &s : section.Settings) {
            QStringList cells{Cell(s.Title), Cell(s.CodeName, QStringLiteral("code")),
                              Cell(s.DeviceValue, QStringLiteral("v")),
                              Cell(s.DefaultValue, QStringLiteral("v"))};
            if (file)
                cells << Cell(s.FileValue, QStringLiteral("v"));
            cells << Cell(Marks(s), QStringLiteral("mark"));
            // Only a change made in the session colours the row; an edit not yet written shows in
            // the marks alone. The row is put together by hand because Row cannot set a class.
            rows += (s.ChangedInSession ? QStringLiteral("<tr class=\"changed\">")
                                        : QStringLiteral("<tr>")) +
                    cells.join(QString()) + QStringLiteral("</tr>\n");
        }
        html += QStringLiteral("<h3>%1</h3>\n").arg(E(section.Title)) +
                Table(Header(titles, widths), rows);
    }
    return html;
}

QString EventsTable(const QList<TReportEvent> &Events, const QStringList &Titles) {
    QString rows;
    for (const TReportEvent &event : Events) {
        QStringList cells{Cell(TimeText(event.Time), QStringLiteral("v")), Cell(event.What)};
        // The number of titles decides the shape: three give an outcome column, red for a failed
        // event, with widths of 18, 42 and the remaining 40; two leave it out and give the text
        // 82.
        if (Titles.size() > 2)
            cells << Cell(event.Outcome, event.Failed ? QStringLiteral("failed") : QString());
        rows += Row(cells);
    }
    return Table(Header(Titles, {18, Titles.size() > 2 ? 42 : 82}), rows);
}

QString SessionPart(const TServiceReport &Report) {
    QString html = QStringLiteral("<h2>Изменения и команды</h2>\n");
    html += QStringLiteral("<p>Изменено настроек в сеансе: %1. %2</p>\n")
                .arg(QLocale().toString(Report.ChangedCount), E(Report.StoredText));
    if (!Report.Exchanges.isEmpty())
        html += EventsTable(Report.Exchanges, {QStringLiteral("Время"), QStringLiteral("Действие"),
                                               QStringLiteral("Итог")});
    return html;
}

QString LivePart(const TServiceReport &Report, TReportChartForm Form) {
    QString html = QStringLiteral("<h2>Показания датчиков</h2>\n");
    // Without readings the part ends here, and a chart is not shown even if Report.Chart is set.
    if (Report.Live.isEmpty())
        return html + QStringLiteral("<p>Показания не получены.</p>\n");
    html += QStringLiteral("<p>На %1</p>\n").arg(TimeText(Report.LiveTime));
    QString rows;
    for (const auto &[title, value] : Report.Live)
        rows += Row({Cell(title), Cell(value, QStringLiteral("v"))});
    html +=
        Table(Header({QStringLiteral("Показание"), QStringLiteral("Значение")}, {60, 40}), rows);
    if (Report.Chart) {
        // The SVG is placed in the page itself under its own heading. The other form only refers
        // to an image by the name ReportChartImage, which whoever renders the page has to supply;
        // it gets no heading, and its height is the chart's plus ReportChartTitleHeight.
        html += Form == TReportChartForm::Svg
                    ? QStringLiteral("<h3>%1</h3>\n<div>").arg(ReportChartTitle()) +
                          ReportChartSvg(*Report.Chart) + QStringLiteral("</div>\n")
                    : QStringLiteral("<p><img src=\"%1\" width=\"%2\" height=\"%3\"/></p>\n")
                          .arg(QLatin1String(ReportChartImage))
                          .arg(int(Report.Chart->Width))
                          .arg(int(Report.Chart->Height) + ReportChartTitleHeight);
    }
    return html;
}

QString LinePart(const TServiceReport &Report) {
    QString html = QStringLiteral("<h2>Качество связи</h2>\n");
    // The check and the session's Modbus errors are independent: the errors follow even when no
    // check was run.
    if (Report.LinkCheck.isEmpty()) {
        html += QStringLiteral("<p>Проверка связи в этом сеансе не выполнялась.</p>\n");
    } else {
        html += QStringLiteral("<p>Последняя проверка связи: %1</p>\n<ul>\n")
                    .arg(TimeText(Report.LinkCheckTime));
        for (const QString &line : Report.LinkCheck)
            html += QStringLiteral("<li>") + E(line) + QStringLiteral("</li>\n");
        html += QStringLiteral("</ul>\n");
    }
    html += QStringLiteral("<h3>Ошибки Modbus в сеансе</h3>\n");
    if (Report.Errors.isEmpty())
        return html + QStringLiteral("<p>Ошибок не было.</p>\n");
    return html + EventsTable(Report.Errors, {QStringLiteral("Время"), QStringLiteral("Ошибка")});
}

QString LogPart(const TServiceReport &Report) {
    QString html = QStringLiteral("<h2>Журнал программы</h2>\n<p>Последние строки журнала "
                                  "с подключения к устройству (не больше %1).</p>\n")
                       .arg(ReportLogLines);
    if (Report.LogLines.isEmpty())
        return html + QStringLiteral("<p>Записей нет.</p>\n");
    // The lines are joined first and escaped in one go; pre keeps the line breaks. Nothing is cut
    // to ReportLogLines here, so the limit named in the paragraph must already hold for LogLines.
    return html + QStringLiteral("<pre>") + E(Report.LogLines.join(QLatin1Char('\n'))) +
           QStringLiteral("</pre>\n");
}

} // namespace

QString ReportChartTitle() {
    return QStringLiteral("График сеанса");
}

QString ServiceReportHtml(const TServiceReport &Report, TReportChartForm Form) {
    const QString title =
        QStringLiteral("Отчёт о работе с регулятором давления, адрес %1").arg(Report.Address);
    // Title and style go in with one arg call, which does not search the inserted text again; the
    // style sheet has percent signs of its own. The title is used twice, in the head and as h1.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta "
                                  "charset=\"utf-8\"/>\n<title>%1</title>\n<style>%2</style>\n"
                                  "</head>\n<body>\n<h1>%1</h1>\n")
                       .arg(E(title), QLatin1String(Style));
    QString head;
    const auto item = [&](const QString &Name, const QString &Value) {
        // An empty value drops its whole row, so a fact that is not known leaves no blank entry.
        if (!Value.isEmpty())
            head += Row({QStringLiteral("<td width=\"22%\">") + E(Name) + QStringLiteral("</td>"),
                         QStringLiteral("<td><b>") + E(Value) + QStringLiteral("</b></td>")});
    };
    item(QStringLiteral("Дата и время"), TimeText(Report.Created));
    item(QStringLiteral("Версия программы"), Report.ProgramVersion);
    item(QStringLiteral("Подключение"), Report.Connection);
    item(QStringLiteral("Параметры линии"), Report.LineSettings);
    item(QStringLiteral("Адрес устройства"), QString::number(Report.Address));
    item(QStringLiteral("Версия устройства"), Report.DeviceVersion);
    item(QStringLiteral("Единицы давления"), Report.PressureUnits);
    html += QStringLiteral("<table class=\"head\" cellspacing=\"0\" cellpadding=\"2\">\n") + head +
            QStringLiteral("</table>\n");
    html += SettingsPart(Report) + SessionPart(Report) + LivePart(Report, Form) + LinePart(Report) +
            LogPart(Report);
    return html + QStringLiteral("</body>\n</html>\n");
}

std::optional<TReportFormat> ReportFormatOf(const QString &FileName) {
    // Only the ending of the name counts, in upper or lower case: "Report.PDF" is a PDF and
    // "report.html.bak" is neither. The ending ".htm" needs its own test, because "a.html" does
    // not end in it.
    if (FileName.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
        FileName.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        return TReportFormat::Html;
    if (FileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return TReportFormat::Pdf;
    return std::nullopt;
}
