#include "app/session/TrendSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Count samples go in buckets of this many consecutive ones, so that there
// are at most MaxBuckets buckets.
qsizetype BucketSize(qsizetype Count, qsizetype MaxBuckets) {
    return std::max<qsizetype>(1, (Count + MaxBuckets - 1) / MaxBuckets);
}

// The samples First to Last - 1 that are drawn: each bucket of Bucket
// consecutive samples gives the sample of its lowest and of its highest
// Value(sample), in the order they came; one sample when both are the same.
template <class F>
QList<qsizetype> ThinnedSamples(qsizetype First, qsizetype Last, qsizetype Bucket, F Value) {
    QList<qsizetype> kept;
    kept.reserve(2 * ((Last - First) / Bucket + 1));
    for (qsizetype i = First; i < Last; i += Bucket) {
        const qsizetype stop = std::min(Last, i + Bucket);
        qsizetype lowAt = i;
        qsizetype highAt = i;
        for (qsizetype j = i + 1; j < stop; ++j) {
            if (Value(j) < Value(lowAt))
                lowAt = j;
            if (Value(j) > Value(highAt))
                highAt = j;
        }
        kept.append(std::min(lowAt, highAt));
        if (lowAt != highAt)
            kept.append(std::max(lowAt, highAt));
    }
    return kept;
}

} // namespace

TTrendSpan FollowingWindow(qint64 FirstMs, qint64 LastMs, qint64 SpanMs, qint64 LeastMs) {
    if (LastMs - FirstMs >= SpanMs)
        return {LastMs - SpanMs, LastMs};
    return {FirstMs, std::max(LastMs, FirstMs + std::min(LeastMs, SpanMs))};
}

const std::array<TTrendLineKind, TrendAxisCount> &TrendLineKinds() {
    static const std::array<TTrendLineKind, TrendAxisCount> kinds{{
        {TTrendAxis::Flow, QStringLiteral("instantWaterValue"), QStringLiteral("Расход"),
         QStringLiteral("#008c6e")},
        {TTrendAxis::Power, QStringLiteral("currentPower"), QStringLiteral("Мощность"),
         QStringLiteral("#dc6e00")},
        {TTrendAxis::Pressure, QStringLiteral("currentPressure"), QStringLiteral("Давление"),
         QStringLiteral("#005ac8")},
    }};
    return kinds;
}

QString TrendAxisTitle(TTrendAxis Axis, const QString &PressureUnit) {
    switch (Axis) {
    case TTrendAxis::Pressure:
        return PressureUnit.isEmpty() ? QStringLiteral("Давление")
                                      : QStringLiteral("Давление, ") + PressureUnit;
    case TTrendAxis::Power:
        return QStringLiteral("Мощность, %");
    case TTrendAxis::Flow:
        return QStringLiteral("Расход, л/мин");
    }
    return {};
}

TTrendSeries::TTrendSeries(qsizetype MaxBuckets, TRunDetail Runs)
    : FMaxBuckets(std::max<qsizetype>(1, MaxBuckets))
    , FRunDetail(Runs) {}

void TTrendSeries::SetSource(const TLiveHistory *History, const TLiveReadings *Readings) {
    FHistory = History;
    FReadings = Readings;
}

void TTrendSeries::AddBand(qint64 TimeMs, double Min, double Max) {
    if (!FBands.empty() && FBands.back().Min == Min && FBands.back().Max == Max)
        return;
    FBands.push_back({TimeMs, Min, Max});
}

void TTrendSeries::ShowWindow(qint64 BeginMs, qint64 EndMs) {
    FWindow = {BeginMs, EndMs};
    if (!FHistory || FHistory->Size() == 0)
        return Show(0, 0);
    Show(std::max<qsizetype>(0, FHistory->IndexAt(BeginMs) - 1),
         std::min(FHistory->Size(), FHistory->IndexAt(EndMs) + 1));
}

void TTrendSeries::ShowWholeHistory() {
    const qsizetype size = FHistory ? FHistory->Size() : 0;
    // The times are in order unless the clock was set back.
    FWindow = {};
    for (qsizetype i = 0; i < size; ++i) {
        const qint64 time = FHistory->Time(i);
        FWindow.BeginMs = i == 0 ? time : std::min(FWindow.BeginMs, time);
        FWindow.EndMs = i == 0 ? time : std::max(FWindow.EndMs, time);
    }
    Show(0, size);
}

double TTrendSeries::Value(qsizetype Sample, qsizetype Reading) const {
    return ReadingValue((*FReadings)[Reading], FHistory->Registers(Sample));
}

void TTrendSeries::FindReadings() {
    const auto index = [&](const QString &Code) {
        return FReadings ? ReadingIndex(*FReadings, Code) : -1;
    };
    for (const TTrendLineKind &kind : TrendLineKinds())
        FIndex[size_t(kind.Axis)] = index(kind.CodeName);
    FWorking = index(QStringLiteral("isWorking"));
    FLeak = index(QStringLiteral("isLeak"));
    FError = index(QStringLiteral("errorCode"));
}

void TTrendSeries::Show(qsizetype First, qsizetype Last) {
    FindReadings();
    for (QList<QPointF> &points : FPoints)
        points.clear();
    FRuns.clear();
    FMarks.clear();
    if (FHistory && FReadings && First < Last) {
        const qsizetype bucket = BucketSize(Last - First, FMaxBuckets);
        TakeLines(First, Last, bucket);
        TakeRuns(First, Last, FRunDetail == TRunDetail::Bucket ? bucket : 1);
        TakeMarks(First, Last);
    }
    TakeBandSteps();
}

void TTrendSeries::TakeLines(qsizetype First, qsizetype Last, qsizetype Bucket) {
    for (size_t axis = 0; axis < FPoints.size(); ++axis) {
        const qsizetype index = FIndex[axis];
        if (index < 0)
            continue;
        const auto value = [&](qsizetype Sample) {
            return Value(Sample, index);
        };
        const QList<qsizetype> samples = ThinnedSamples(First, Last, Bucket, value);
        QList<QPointF> &points = FPoints[axis];
        points.reserve(samples.size());
        for (const qsizetype j : samples) {
            const double v = value(j);
            if (std::isfinite(v))
                points.append(QPointF(double(FHistory->Time(j)), v));
        }
    }
}

void TTrendSeries::TakeRuns(qsizetype First, qsizetype Last, qsizetype Bucket) {
    if (FWorking < 0)
        return;
    // A period starts with the first bucket that ran and ends with the next
    // one that did not; one still running ends with the last bucket.
    bool running = false;
    qint64 begin = 0;
    qint64 lastStart = 0;
    for (qsizetype i = First; i < Last; i += Bucket) {
        bool on = false;
        for (qsizetype j = i; j < std::min(Last, i + Bucket) && !on; ++j)
            on = Value(j, FWorking) != 0;
        const qint64 time = FHistory->Time(i);
        if (on && !running)
            begin = time;
        if (!on && running)
            FRuns.append({begin, time});
        running = on;
        lastStart = time;
    }
    if (running)
        FRuns.append({begin, lastStart});
}

void TTrendSeries::TakeMarks(qsizetype First, qsizetype Last) {
    // A mark where the leak sensor or the error code changed; the first
    // sample held counts as a change from "no leak, no error".
    const qsizetype pressure = FIndex[size_t(TTrendAxis::Pressure)];
    for (qsizetype i = First; i < Last; ++i) {
        const qint64 time = FHistory->Time(i);
        if (time < FWindow.BeginMs || time > FWindow.EndMs)
            continue;
        const double at = pressure >= 0 ? Value(i, pressure) : 0;
        const auto changed = [&](qsizetype Index) {
            return Index >= 0 && Value(i, Index) != (i > 0 ? Value(i - 1, Index) : 0.0);
        };
        if (changed(FLeak))
            FMarks.append(
                {time, at, TTrendMarkKind::Leak,
                 Value(i, FLeak) != 0 ? QStringLiteral("Утечка") : QStringLiteral("Утечки нет")});
        if (changed(FError))
            FMarks.append({time, at, TTrendMarkKind::Error,
                           QStringLiteral("Код ошибки %1").arg(qint64(Value(i, FError)))});
    }
}

void TTrendSeries::TakeBandSteps() {
    // Step by step as the device held it; the first band it held already
    // before it was read, so right after the read it spans the window.
    FBandSteps.clear();
    const qint64 begin = FWindow.BeginMs;
    const qint64 end = FWindow.EndMs;
    for (size_t k = 0; k < FBands.size(); ++k) {
        const qint64 from = k == 0 ? begin : std::max(FBands[k].TimeMs, begin);
        const qint64 to = k + 1 < FBands.size() ? std::min(FBands[k + 1].TimeMs, end) : end;
        if (from < to)
            FBandSteps.append({{from, to}, FBands[k].Min, FBands[k].Max});
    }
}

TTrendRange TTrendSeries::Range(TTrendAxis Axis) const {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const QPointF &point : Points(Axis)) {
        low = std::min(low, point.y());
        high = std::max(high, point.y());
    }
    switch (Axis) {
    case TTrendAxis::Pressure: {
        // The band is drawn with the pressure: the axis shows both, with
        // some room above and below.
        for (const TTrendBandStep &step : FBandSteps) {
            low = std::min(low, step.Min);
            high = std::max(high, step.Max);
        }
        if (!(low <= high)) {
            low = 0;
            high = 1;
        }
        return {low, high, std::max((high - low) * 0.1, 0.05), 0};
    }
    case TTrendAxis::Power:
        // Percent: the whole scale, and whatever went past it.
        return {0, std::ceil(std::max(100.0, high)), 0, 0};
    case TTrendAxis::Flow:
        // From nought, with room above the highest.
        return {0, std::max(1.0, high * 1.15), 0, 0};
    }
    return {};
}
