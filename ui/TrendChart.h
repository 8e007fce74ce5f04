#pragma once

// The trend of the live readings on the device page: the pressure with the
// device's band (pressureMin to pressureMax), the pump's power in percent on
// a second axis, the flow on a third; the periods the pump ran shaded; the
// leak sensor and the error code marked where they change, with their
// values. Local time along the bottom, the last ten minutes by default,
// following the newest sample; the wheel zooms, the scroll bar moves over
// the whole session, "Пауза" holds the view where it is. The chart draws
// from the session's history (it keeps no copy of the samples) and exports
// it as CSV, itself as PNG. What is drawn is worked out by the trend model
// (app/session/TrendSeries.h); the chart holds the view and maps the model
// to its series.

#include "app/session/TrendSeries.h"

#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QAreaSeries;
class QChart;
class QChartView;
class QDateTimeAxis;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QToolButton;
class QScatterSeries;
class QScrollBar;
class QValueAxis;

class TTrendChart : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 DefaultSpanMs = 10 * 60 * 1000;

    explicit TTrendChart(QWidget *parent = nullptr);
    ~TTrendChart() override;

    // The session's samples and readings (not owned; they outlive the chart).
    void SetSource(const TLiveHistory *History, const TLiveReadings *Readings);
    // Forgets the band and shows the last ten minutes again, following: a new
    // device was opened. Takes the readings' places anew.
    void Reset();
    // The device's pressure band from TimeMs on; a band equal to the last one
    // adds nothing.
    void SetBand(qint64 TimeMs, double Min, double Max);
    // The unit of the pressure axis ("МПа"), empty for none.
    void SetPressureUnit(const QString &Unit);
    // The history changed: the view follows the newest sample unless held.
    void SamplesChanged();

    // The view: its right edge, its width, and whether it follows the newest
    // sample (its edge then moves with every sample).
    qint64 ViewEndMs() const;
    qint64 ViewSpanMs() const { return FSpanMs; }
    bool Following() const { return FFollow; }
    void SetView(qint64 EndMs, qint64 SpanMs, bool Follow);
    // Zooms the time axis by Factor (below 1 narrows) around the time At.
    void Zoom(double Factor, qint64 AtMs);

    // Puts the view's samples into the series; the chart paints them on its
    // next paint.
    void Redraw();
    QChartView *View() const { return ChartView; }
    // The markers shown in the view, as their labels read.
    QStringList MarkerTexts() const;

    // Asks for a file name and writes the history as CSV, or the chart as
    // PNG; a failure is shown in an error box.
    void ExportCsv();
    void ExportPng();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void BuildChart();
    void UpdateScrollBar();
    void ScrollBarMoved(int Value);
    void PlaceMarkerLabels();
    const TLiveHistory *History() const { return FTrend.History(); }
    QLineSeries *Line(TTrendAxis Axis) const { return FLines[size_t(Axis)]; }

    TTrendSeries FTrend;
    std::vector<QGraphicsSimpleTextItem *> FMarkerLabels;
    qint64 FSpanMs = DefaultSpanMs;
    qint64 FViewEnd = 0;
    bool FFollow = true;
    bool FScrollLock = false;

    QToolButton *ButtonTrendPause;
    QChartView *ChartView;
    QScrollBar *ScrollTrend;
    QChart *FChart;
    QDateTimeAxis *FTimeAxis;
    // The value axes and the lines on them, by TTrendAxis.
    std::array<QValueAxis *, TrendAxisCount> FAxes;
    std::array<QLineSeries *, TrendAxisCount> FLines;
    // The ranges the value axes were last set to.
    std::array<std::pair<double, double>, TrendAxisCount> FRanges;
    QValueAxis *FRunAxis;
    QLineSeries *FBandLow;
    QLineSeries *FBandHigh;
    QAreaSeries *FBandArea;
    QLineSeries *FRunLine;
    QLineSeries *FRunBase;
    QAreaSeries *FRunArea;
    QScatterSeries *FLeakMarks;
    QScatterSeries *FErrorMarks;
};
