#pragma once

// The service report as one HTML page: styles inline, the chart drawn into
// it as SVG, nothing fetched from anywhere, laid out for A4. The PDF is
// printed from the same page with the chart as an image resource instead
// (Qt's rich text has no SVG).

#include "app/report/ServiceReport.h"

#include <QString>

enum class TReportChartForm {
    Svg,   // inline <svg>, for browsers
    Image, // <img src="ReportChartImage">, for QTextDocument
};

inline constexpr char ReportChartImage[] = "report-chart.png";
// The chart's heading. In the image (the PDF) it is drawn in the picture's
// top band, this many points high, so the two never part at a page's foot.
QString ReportChartTitle();
inline constexpr int ReportChartTitleHeight = 20;

QString ServiceReportHtml(const TServiceReport &Report, TReportChartForm Form);

// The report's file kinds, by the file name's extension (case-insensitive).
enum class TReportFormat { Html, Pdf };
// None for any other extension.
std::optional<TReportFormat> ReportFormatOf(const QString &FileName);
