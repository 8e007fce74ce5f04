#pragma once

// The trend of the live readings on the device page: the pressure with the
// device's band (pressureMin to pressureMax), the pump's power in percent on
// a second axis, the flow on a third; the periods the pump ran shaded; the
// leak sensor and the error code marked where they change, with their
// values. Local time along the bottom, the last ten minutes by default,
// following the newest sample; the wheel zooms, the scroll bar moves over
// the whole session, "Пауза" holds the view where it is. The chart draws
// from the session's history (it keeps no copy of the samples) and exports
// it as CSV, itself as PNG.

#include "app/session/LiveReadings.h"

#include <QWidget>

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
    struct TBand {
        qint64 TimeMs;
        double Min;
        double Max;
    };
    struct TMarker {
        qint64 TimeMs;
        double Pressure;
        QString Text;
        bool Leak;
    };

    void BuildChart();
    void UpdateScrollBar();
    void ScrollBarMoved(int Value);
    void PlaceMarkerLabels();
    double Reading(qsizetype Sample, qsizetype Reading) const;

    const TLiveHistory *FHistory = nullptr;
    const TLiveReadings *FReadings = nullptr;
    // Indexes of the readings drawn, -1 where the section lacks one.
    qsizetype FPressure = -1;
    qsizetype FPower = -1;
    qsizetype FFlow = -1;
    qsizetype FWorking = -1;
    qsizetype FLeak = -1;
    qsizetype FError = -1;

    std::vector<TBand> FBands;
    std::vector<TMarker> FMarkers;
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
    QValueAxis *FPressureAxis;
    QValueAxis *FPowerAxis;
    QValueAxis *FFlowAxis;
    // The ranges the value axes were last made nice from.
    std::pair<double, double> FPressureRange;
    std::pair<double, double> FFlowRange;
    QValueAxis *FRunAxis;
    QLineSeries *FPressureSeries;
    QLineSeries *FPowerSeries;
    QLineSeries *FFlowSeries;
    QLineSeries *FBandLow;
    QLineSeries *FBandHigh;
    QAreaSeries *FBandArea;
    QLineSeries *FRunLine;
    QLineSeries *FRunBase;
    QAreaSeries *FRunArea;
    QScatterSeries *FLeakMarks;
    QScatterSeries *FErrorMarks;
};
