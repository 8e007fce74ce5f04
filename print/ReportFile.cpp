/*
 * Settles the format from the name before WriteFileAtomically is called, so an unsuitable name
 * raises before any rendering; the callback then turns the report into the bytes of the chosen
 * format.
 */
#include "print/ReportFile.h"

#include "app/report/ReportHtml.h"
#include "print/ReportPdf.h"
#include "share/AtomicFile.h"
#include "share/Exceptions.h"

void SaveServiceReport(const TServiceReport &Report, const QString &FileName) {
    const std::optional<TReportFormat> format = ReportFormatOf(FileName);
    if (!format)
        throw Exception(
            QStringLiteral("Отчет записывается в файл .html или .pdf: %1").arg(FileName));
    WriteFileAtomically(FileName, [&] {
        return *format == TReportFormat::Pdf
                   ? ServiceReportPdf(Report)
                   : ServiceReportHtml(Report, TReportChartForm::Svg).toUtf8();
    });
}
