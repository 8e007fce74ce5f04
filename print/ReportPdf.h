#pragma once

// The service report as a PDF: the report's HTML laid out by QTextDocument
// on A4 pages and printed with Qt's own PDF writer, DejaVu Sans embedded so
// that the Russian text stays selectable; the chart painted into an image.
// Needs a QGuiApplication (fonts): pidcfg makes one for its report.

#include "app/report/ReportChart.h"
#include "app/report/ServiceReport.h"

#include <QByteArray>
#include <QImage>

// The chart painted at Scale times its size, on white.
QImage PaintReportChart(const TReportChart &Chart, double Scale);

QByteArray ServiceReportPdf(const TServiceReport &Report);
