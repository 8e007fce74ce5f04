#pragma once

// The chart of a session's live readings in the service report: the
// pressure on the left axis, the pump's power in percent on the right, the
// periods the pump ran shaded, local time along the bottom. The geometry is
// worked out here once, in the picture's own units (points, 0,0 at the top
// left), from the trend the window's chart draws too (app/session/TrendSeries.h);
// the HTML draws it as inline SVG, the PDF paints it into an image.

#include "app/session/LiveReadings.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

struct TChartLine {
    QString Name;
    QString Color; // "#0050c8"
    QList<QPointF> Points;
};

// A tick mark and its label at Position along its axis (x for time, y for
// the value axes).
struct TChartTick {
    double Position = 0;
    QString Text;
};

// A legend entry: a short line (or, for an area, a swatch) at Sample, its
// text to the right.
struct TChartLegend {
    QPointF At; // the text's baseline start
    QString Text;
    QString Color;
    bool Area = false;
};

struct TReportChart {
    double Width = 680;
    double Height = 290;
    QRectF Plot;
    QList<TChartLine> Lines;
    QList<QRectF> RunPeriods;
    QList<TChartTick> TimeTicks;
    QList<TChartTick> PressureTicks; // left
    QList<TChartTick> PowerTicks;    // right
    QString PressureTitle;
    QString PowerTitle;
    QList<TChartLegend> Legend;
};

inline constexpr char ReportRunColor[] = "#d8f0d8";

// The chart of the whole history; none with fewer than two samples or without
// the pressure among the readings. Numbers in the labels follow QLocale().
std::optional<TReportChart> BuildReportChart(const TLiveHistory &History,
                                             const TLiveReadings &Readings,
                                             const QString &PressureUnit);

// The chart as an <svg> element, for inclusion in an HTML page.
QString ReportChartSvg(const TReportChart &Chart);
