#pragma once

// The trend of a session's live readings over a window of time, as both
// charts draw it (the window's, the service report's): which readings are
// drawn as lines (title, colour, axis), their points thinned to what a
// chart can show, the periods the pump ran, the marks where the leak sensor
// or the error code changed, the device's pressure band step by step, and
// the range each value axis needs. The charts only map it to their pictures:
// every rule of the trend is here.

#include "app/session/LiveReadings.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

// The value axes; each line belongs to one.
enum class TTrendAxis {
    Pressure, // left
    Power,    // percent, right
    Flow,     // litres a minute, right
};
inline constexpr qsizetype TrendAxisCount = 3;

// A reading drawn as a line, on its own axis.
struct TTrendLineKind {
    TTrendAxis Axis;
    QString CodeName;
    QString Title;
    QString Color; // "#005ac8"
};

// The lines in the order they are painted, the last on top: one per axis.
const std::array<TTrendLineKind, TrendAxisCount> &TrendLineKinds();
// The axis' title; the pressure's names its unit when there is one.
QString TrendAxisTitle(TTrendAxis Axis, const QString &PressureUnit);

// A stretch of time, milliseconds since the epoch; Begin == End for a
// single sample.
struct TTrendSpan {
    qint64 BeginMs = 0;
    qint64 EndMs = 0;
};

// The stretch a view SpanMs wide shows while it follows the newest sample,
// for a session whose samples run from FirstMs to LastMs: the last SpanMs up
// to the newest sample, or, while the session is shorter than that, the whole
// session, so its samples fill the chart rather than its right edge. A
// session shorter than LeastMs shows LeastMs from its first sample.
TTrendSpan FollowingWindow(qint64 FirstMs, qint64 LastMs, qint64 SpanMs, qint64 LeastMs);

enum class TTrendMarkKind { Leak, Error };

// A change of the leak sensor or of the error code, at the pressure of its
// sample (0 without the pressure among the readings).
struct TTrendMark {
    qint64 TimeMs = 0;
    double Pressure = 0;
    TTrendMarkKind Kind = TTrendMarkKind::Leak;
    QString Text;
};

// The device's pressure band as it held it over a stretch of the window.
struct TTrendBandStep {
    TTrendSpan Span;
    double Min = 0;
    double Max = 0;
};

// The values an axis shows: Low to High, with Room either side of them but
// never below Floor. A chart that rounds its range to nice numbers rounds
// from Low - Room to High + Room, then keeps to Floor.
struct TTrendRange {
    double Low = 0;
    double High = 1;
    double Room = 0;
    double Floor = 0;

    double Bottom() const { return std::max(Floor, Low - Room); }
    double Top() const { return High + Room; }
};

// How finely the run periods follow the samples.
enum class TRunDetail {
    Bucket, // as finely as the lines: a bucket ran when any of its samples did
    Sample, // every sample on its own
};

class TTrendSeries {
public:
    // At most MaxBuckets buckets of samples are drawn: a bucket's lowest and
    // highest value stand for all of its samples.
    TTrendSeries(qsizetype MaxBuckets, TRunDetail Runs);

    // The session's samples and readings (not owned; they outlive the model).
    // The readings are looked up anew at every window: a session learns them
    // once it has read the device.
    void SetSource(const TLiveHistory *History, const TLiveReadings *Readings);
    const TLiveHistory *History() const { return FHistory; }
    const TLiveReadings *Readings() const { return FReadings; }

    // The device's pressure band from TimeMs on; a band equal to the last one
    // adds nothing. The first band was held already before it was read.
    void AddBand(qint64 TimeMs, double Min, double Max);
    void ClearBands() { FBands.clear(); }

    // Works the trend out for the samples from BeginMs to EndMs, with one
    // sample either side so that the lines reach the window's edges.
    void ShowWindow(qint64 BeginMs, qint64 EndMs);
    // ... for every sample held, the window spanning their times.
    void ShowWholeHistory();

    // Whether the reading of the axis' line is among the readings.
    bool Drawn(TTrendAxis Axis) const { return FIndex[size_t(Axis)] >= 0; }
    // The line's points: x the time in milliseconds since the epoch, y the
    // value; samples whose value is no finite number are left out.
    const QList<QPointF> &Points(TTrendAxis Axis) const { return FPoints[size_t(Axis)]; }
    const QList<TTrendSpan> &RunPeriods() const { return FRuns; }
    const QList<TTrendMark> &Marks() const { return FMarks; }
    const QList<TTrendBandStep> &BandSteps() const { return FBandSteps; }
    TTrendRange Range(TTrendAxis Axis) const;

private:
    struct TBand {
        qint64 TimeMs;
        double Min;
        double Max;
    };

    void Show(qsizetype First, qsizetype Last);
    double Value(qsizetype Sample, qsizetype Reading) const;
    void FindReadings();
    void TakeLines(qsizetype First, qsizetype Last, qsizetype Bucket);
    void TakeRuns(qsizetype First, qsizetype Last, qsizetype Bucket);
    void TakeMarks(qsizetype First, qsizetype Last);
    void TakeBandSteps();

    qsizetype FMaxBuckets;
    TRunDetail FRunDetail;
    const TLiveHistory *FHistory = nullptr;
    const TLiveReadings *FReadings = nullptr;
    std::vector<TBand> FBands;

    // Indexes among the readings, -1 where the section lacks one.
    std::array<qsizetype, TrendAxisCount> FIndex{-1, -1, -1};
    qsizetype FWorking = -1;
    qsizetype FLeak = -1;
    qsizetype FError = -1;

    TTrendSpan FWindow;
    std::array<QList<QPointF>, TrendAxisCount> FPoints;
    QList<TTrendSpan> FRuns;
    QList<TTrendMark> FMarks;
    QList<TTrendBandStep> FBandSteps;
};
