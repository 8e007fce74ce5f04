#include "ui/TrendChart.h"

#include "ui/Dialogs.h"
#include "ui/Guarded.h"
#include "ui/Widgets.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// More samples than this many in the view are drawn as the lowest and the
// highest of each of as many buckets: a day of samples in a few hundred
// pixels would cost far more to draw and show nothing more.
constexpr qsizetype MaxBuckets = 1000;
// The view is never narrower than this nor wider than the ring holds.
constexpr qint64 MinSpanMs = 30 * 1000;
constexpr qint64 MaxSpanMs = 2 * 24 * 3600 * 1000LL;
// Marker labels beyond this many in the view are left out; the marks stay.
constexpr int MaxMarkerLabels = 40;

QPen Pen(const QColor &Color, qreal Width = 1.5) {
    QPen pen(Color);
    pen.setWidthF(Width);
    return pen;
}

QLineSeries *Line(const QString &Name, const QColor &Color) {
    auto *series = new QLineSeries;
    series->setName(Name);
    series->setPen(Pen(Color));
    return series;
}

QAreaSeries *Area(const QString &Name, QLineSeries *Upper, QLineSeries *Lower, const QColor &Fill) {
    // The chart owns the area, the area its two lines.
    auto *area = new QAreaSeries(Upper, Lower);
    Upper->setParent(area);
    Lower->setParent(area);
    area->setName(Name);
    area->setBrush(Fill);
    area->setPen(Qt::NoPen);
    return area;
}

QValueAxis *Axis(const QString &Title, const QColor &Color) {
    auto *axis = new QValueAxis;
    axis->setTitleText(Title);
    axis->setLabelFormat(QStringLiteral("%.3g"));
    axis->setLinePenColor(Color);
    axis->setLabelsColor(Color);
    axis->setTitleBrush(Color);
    return axis;
}

QScatterSeries *Marks(const QString &Name, QScatterSeries::MarkerShape Shape, const QColor &Color) {
    auto *marks = new QScatterSeries;
    marks->setName(Name);
    marks->setMarkerShape(Shape);
    marks->setMarkerSize(11);
    marks->setColor(Color);
    marks->setBorderColor(Color.darker());
    return marks;
}

// Sets Axis to the nice numbers around Range, unless Last (the range it was
// last made from) is the same.
void SetNiceRange(QValueAxis *Axis, const std::pair<double, double> &Range,
                  std::pair<double, double> &Last) {
    // Every change of range lays the axis' labels out anew, and the nice
    // numbers are a second change: most samples leave the range as it was.
    if (Range == Last)
        return;
    Last = Range;
    Axis->setRange(Range.first, Range.second);
    Axis->applyNiceNumbers();
}

} // namespace

TTrendChart::TTrendChart(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PanelTrend"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *bar = new QHBoxLayout;
    const auto button = [&](const char *Name, const QString &Caption, const QString &Tip,
                            auto Handler) {
        // Tool buttons are as wide as their text: the bar leaves the grid
        // beside the chart room for its long titles.
        auto *created = Named(new QToolButton(this), Name);
        created->setText(Caption);
        created->setToolTip(Tip);
        created->setFocusPolicy(Qt::TabFocus);
        connect(created, &QToolButton::clicked, this, [Handler](bool) { Guarded(Handler); });
        bar->addWidget(created);
        return created;
    };
    ButtonTrendPause =
        button("ButtonTrendPause", QStringLiteral("Пауза"),
               QStringLiteral("Остановить прокрутку графика; показания продолжают записываться"),
               [this] { SetView(ViewEndMs(), FSpanMs, !ButtonTrendPause->isChecked()); });
    ButtonTrendPause->setCheckable(true);
    button("ButtonTrendZoomIn", QStringLiteral("+"), QStringLiteral("Приблизить"),
           [this] { Zoom(0.5, ViewEndMs() - FSpanMs / 2); });
    button("ButtonTrendZoomOut", QStringLiteral("−"), QStringLiteral("Отдалить"),
           [this] { Zoom(2.0, ViewEndMs() - FSpanMs / 2); });
    button("ButtonTrendLast10", QStringLiteral("10 мин"), QStringLiteral("Последние 10 минут"),
           [this] { SetView(0, DefaultSpanMs, true); });
    button("ButtonTrendAll", QStringLiteral("Весь сеанс"),
           QStringLiteral("Все показания с начала сеанса"), [this] {
               const qint64 span = FHistory && FHistory->Size() > 1
                                       ? FHistory->Time(FHistory->Size() - 1) - FHistory->Time(0)
                                       : DefaultSpanMs;
               SetView(0, std::max(span, MinSpanMs), true);
           });
    bar->addStretch(1);
    button("ButtonTrendCsv", QStringLiteral("Экспорт CSV…"),
           QStringLiteral("Записать все показания сеанса в файл CSV"), [this] { ExportCsv(); });
    button("ButtonTrendPng", QStringLiteral("Экспорт PNG…"),
           QStringLiteral("Записать график в файл PNG"), [this] { ExportPng(); });
    layout->addLayout(bar);

    BuildChart();
    ChartView = Named(new QChartView(FChart, this), "ChartTrend");
    ChartView->setRenderHint(QPainter::Antialiasing);
    ChartView->setMinimumSize(360, 240);
    ChartView->viewport()->installEventFilter(this);
    layout->addWidget(ChartView, 1);

    ScrollTrend = Named(new QScrollBar(Qt::Horizontal, this), "ScrollTrend");
    connect(ScrollTrend, &QScrollBar::valueChanged, this, [this](int Value) {
        if (!FScrollLock)
            ScrollBarMoved(Value);
    });
    layout->addWidget(ScrollTrend);
    connect(FChart, &QChart::plotAreaChanged, this, [this] { PlaceMarkerLabels(); });
    Redraw();
}

TTrendChart::~TTrendChart() = default;

void TTrendChart::BuildChart() {
    FChart = new QChart;
    FChart->setMargins(QMargins(4, 4, 4, 4));
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FChart->setLocalizeNumbers(true);

    const QColor pressure(0, 90, 200);
    const QColor power(220, 110, 0);
    const QColor flow(0, 140, 110);

    FTimeAxis = new QDateTimeAxis;
    FTimeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    FTimeAxis->setTitleText(QStringLiteral("Время"));
    FTimeAxis->setTickCount(6);
    FPressureAxis = Axis(QStringLiteral("Давление"), pressure);
    FPowerAxis = Axis(QStringLiteral("Мощность, %"), power);
    FPowerAxis->setLabelFormat(QStringLiteral("%.0f"));
    FFlowAxis = Axis(QStringLiteral("Расход, л/мин"), flow);
    FRunAxis = new QValueAxis;
    FRunAxis->setRange(0, 1);
    FRunAxis->setVisible(false);
    FChart->addAxis(FTimeAxis, Qt::AlignBottom);
    FChart->addAxis(FPressureAxis, Qt::AlignLeft);
    FChart->addAxis(FPowerAxis, Qt::AlignRight);
    FChart->addAxis(FFlowAxis, Qt::AlignRight);
    FChart->addAxis(FRunAxis, Qt::AlignLeft);

    FRunLine = new QLineSeries;
    FRunBase = new QLineSeries;
    FRunArea = Area(QStringLiteral("Насос"), FRunLine, FRunBase, QColor(60, 180, 60, 50));
    FBandLow = new QLineSeries;
    FBandHigh = new QLineSeries;
    FBandArea = Area(QStringLiteral("Мин.–макс."), FBandHigh, FBandLow, QColor(0, 120, 255, 35));
    FPressureSeries = Line(QStringLiteral("Давление"), pressure);
    FPowerSeries = Line(QStringLiteral("Мощность"), power);
    FFlowSeries = Line(QStringLiteral("Расход"), flow);
    FLeakMarks =
        Marks(QStringLiteral("Утечка"), QScatterSeries::MarkerShapeTriangle, QColor(220, 0, 0));
    FErrorMarks =
        Marks(QStringLiteral("Ошибка"), QScatterSeries::MarkerShapeRectangle, QColor(255, 160, 0));

    // Painted in the order added: the shading under everything.
    const auto add = [&](QAbstractSeries *Series, QAbstractAxis *Y) {
        FChart->addSeries(Series);
        Series->attachAxis(FTimeAxis);
        Series->attachAxis(Y);
    };
    add(FRunArea, FRunAxis);
    add(FBandArea, FPressureAxis);
    add(FFlowSeries, FFlowAxis);
    add(FPowerSeries, FPowerAxis);
    add(FPressureSeries, FPressureAxis);
    add(FLeakMarks, FPressureAxis);
    add(FErrorMarks, FPressureAxis);
}

void TTrendChart::SetSource(const TLiveHistory *History, const TLiveReadings *Readings) {
    FHistory = History;
    FReadings = Readings;
    Reset();
}

void TTrendChart::Reset() {
    // The readings are known once the session has its sections.
    const auto index = [&](const char *Code) {
        return FReadings ? ReadingIndex(*FReadings, QLatin1String(Code)) : -1;
    };
    FPressure = index("currentPressure");
    FPower = index("currentPower");
    FFlow = index("instantWaterValue");
    FWorking = index("isWorking");
    FLeak = index("isLeak");
    FError = index("errorCode");
    FBands.clear();
    FSpanMs = DefaultSpanMs;
    FFollow = true;
    SamplesChanged();
}

void TTrendChart::SetBand(qint64 TimeMs, double Min, double Max) {
    if (!FBands.empty() && FBands.back().Min == Min && FBands.back().Max == Max)
        return;
    FBands.push_back({TimeMs, Min, Max});
}

void TTrendChart::SetPressureUnit(const QString &Unit) {
    FPressureAxis->setTitleText(Unit.isEmpty() ? QStringLiteral("Давление")
                                               : QStringLiteral("Давление, ") + Unit);
}

void TTrendChart::SamplesChanged() {
    Redraw();
    UpdateScrollBar();
}

qint64 TTrendChart::ViewEndMs() const {
    if (!FFollow)
        return FViewEnd;
    return FHistory && FHistory->Size() > 0 ? FHistory->Time(FHistory->Size() - 1)
                                            : QDateTime::currentMSecsSinceEpoch();
}

void TTrendChart::SetView(qint64 EndMs, qint64 SpanMs, bool Follow) {
    FSpanMs = std::clamp(SpanMs, MinSpanMs, MaxSpanMs);
    FFollow = Follow;
    FViewEnd = EndMs;
    {
        const QSignalBlocker blocker(ButtonTrendPause);
        ButtonTrendPause->setChecked(!Follow);
        ButtonTrendPause->setText(Follow ? QStringLiteral("Пауза") : QStringLiteral("Продолжить"));
    }
    SamplesChanged();
}

void TTrendChart::Zoom(double Factor, qint64 AtMs) {
    const qint64 end = ViewEndMs();
    const qint64 span = std::clamp(qint64(double(FSpanMs) * Factor), MinSpanMs, MaxSpanMs);
    // The time under the cursor stays where it is; a following view keeps
    // its right edge on the newest sample.
    const qint64 newEnd =
        FFollow ? end : AtMs + qint64(double(end - AtMs) * double(span) / double(FSpanMs));
    SetView(newEnd, span, FFollow);
}

double TTrendChart::Reading(qsizetype Sample, qsizetype Index) const {
    return ReadingValue((*FReadings)[Index], FHistory->Registers(Sample));
}

void TTrendChart::Redraw() {
    const qint64 end = ViewEndMs();
    const qint64 begin = end - FSpanMs;
    FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));

    QList<QPointF> pressure, power, flow, run, runBase;
    FMarkers.clear();
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    double flowHigh = 0;
    double powerHigh = 100;
    if (FHistory && FReadings && FHistory->Size() > 0) {
        // One sample either side of the view, so the lines reach its edges.
        const qsizetype first = std::max<qsizetype>(0, FHistory->IndexAt(begin) - 1);
        const qsizetype last = std::min(FHistory->Size(), FHistory->IndexAt(end) + 1);
        const qsizetype bucket = BucketSize(last - first, MaxBuckets);
        const auto line = [&](QList<QPointF> &Out, qsizetype Index, double *Low, double *High) {
            if (Index < 0)
                return;
            const auto value = [&](qsizetype Sample) {
                return Reading(Sample, Index);
            };
            const QList<qsizetype> samples = ThinnedSamples(first, last, bucket, value);
            Out.reserve(samples.size());
            for (const qsizetype j : samples) {
                const double v = value(j);
                if (!std::isfinite(v))
                    continue;
                Out.append(QPointF(double(FHistory->Time(j)), v));
                if (Low)
                    *Low = std::min(*Low, v);
                if (High)
                    *High = std::max(*High, v);
            }
        };
        line(pressure, FPressure, &low, &high);
        line(power, FPower, nullptr, &powerHigh);
        line(flow, FFlow, nullptr, &flowHigh);

        // Run periods: a step line, up while any sample of a bucket ran.
        if (FWorking >= 0) {
            double previous = -1;
            for (qsizetype i = first; i < last; i += bucket) {
                double on = 0;
                for (qsizetype j = i; j < std::min(last, i + bucket); ++j)
                    on = std::max(on, Reading(j, FWorking) != 0 ? 1.0 : 0.0);
                const double time = double(FHistory->Time(i));
                if (previous >= 0 && on != previous)
                    run.append(QPointF(time, previous));
                run.append(QPointF(time, on));
                previous = on;
            }
            for (const QPointF &point : std::as_const(run))
                runBase.append(QPointF(point.x(), 0));
        }

        // Markers where the leak sensor or the error code changed; the first
        // sample counts as a change from "no leak, no error".
        for (qsizetype i = first; i < last; ++i) {
            const qint64 time = FHistory->Time(i);
            if (time < begin || time > end)
                continue;
            const double at = FPressure >= 0 ? Reading(i, FPressure) : 0;
            const auto changed = [&](qsizetype Index) {
                return Index >= 0 && Reading(i, Index) != (i > 0 ? Reading(i - 1, Index) : 0.0);
            };
            if (changed(FLeak))
                FMarkers.push_back({time, at,
                                    Reading(i, FLeak) != 0 ? QStringLiteral("Утечка")
                                                           : QStringLiteral("Утечки нет"),
                                    true});
            if (changed(FError))
                FMarkers.push_back({time, at,
                                    QStringLiteral("Код ошибки %1").arg(qint64(Reading(i, FError))),
                                    false});
        }
    }

    // The band, step by step as the device held it; the first one it held
    // already before it was read, so right after the read it spans the view.
    QList<QPointF> bandLow, bandHigh;
    for (size_t k = 0; k < FBands.size(); ++k) {
        const double from = double(k == 0 ? begin : std::max(FBands[k].TimeMs, begin));
        const double to = double(k + 1 < FBands.size() ? std::min(FBands[k + 1].TimeMs, end) : end);
        if (from >= to)
            continue;
        bandLow << QPointF(from, FBands[k].Min) << QPointF(to, FBands[k].Min);
        bandHigh << QPointF(from, FBands[k].Max) << QPointF(to, FBands[k].Max);
        low = std::min(low, FBands[k].Min);
        high = std::max(high, FBands[k].Max);
    }

    FPressureSeries->replace(pressure);
    FPowerSeries->replace(power);
    FFlowSeries->replace(flow);
    // A single sample (just after the read) is no line: it shows as a dot.
    for (QLineSeries *series : {FPressureSeries, FPowerSeries, FFlowSeries})
        series->setPointsVisible(series->count() == 1);
    FRunLine->replace(run);
    FRunBase->replace(runBase);
    FBandLow->replace(bandLow);
    FBandHigh->replace(bandHigh);
    QList<QPointF> leaks, errors;
    for (const TMarker &marker : FMarkers)
        (marker.Leak ? leaks : errors).append(QPointF(double(marker.TimeMs), marker.Pressure));
    FLeakMarks->replace(leaks);
    FErrorMarks->replace(errors);
    // The legend names the marks only while the view has some: beside the
    // grid the chart is narrow, and seven names would all be cut short.
    for (QScatterSeries *marks : {FLeakMarks, FErrorMarks})
        for (QLegendMarker *marker : FChart->legend()->markers(marks))
            if (marker->isVisible() != (marks->count() > 0))
                marker->setVisible(marks->count() > 0);

    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    const double room = std::max((high - low) * 0.1, 0.05);
    SetNiceRange(FPressureAxis, {std::max(0.0, low - room), high + room}, FPressureRange);
    FPowerAxis->setRange(0, std::ceil(powerHigh));
    SetNiceRange(FFlowAxis, {0, std::max(1.0, flowHigh * 1.15)}, FFlowRange);
    PlaceMarkerLabels();
}

void TTrendChart::PlaceMarkerLabels() {
    // The newest markers get the labels when there are too many.
    const size_t shown = std::min(FMarkers.size(), size_t(MaxMarkerLabels));
    while (FMarkerLabels.size() < shown) {
        auto *label = new QGraphicsSimpleTextItem(FChart);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        label->setZValue(100);
        FMarkerLabels.push_back(label);
    }
    const QRectF plot = FChart->plotArea();
    for (size_t k = 0; k < FMarkerLabels.size(); ++k) {
        QGraphicsSimpleTextItem *label = FMarkerLabels[k];
        if (k >= shown) {
            label->hide();
            continue;
        }
        const TMarker &marker = FMarkers[FMarkers.size() - shown + k];
        const QPointF at =
            FChart->mapToPosition(QPointF(double(marker.TimeMs), marker.Pressure), FPressureSeries);
        label->setText(marker.Text);
        label->setBrush(marker.Leak ? QColor(200, 0, 0) : QColor(170, 90, 0));
        // Above the mark, kept inside the plot.
        const QSizeF size = label->boundingRect().size();
        const double x = std::clamp(at.x() - size.width() / 2, plot.left(),
                                    std::max(plot.left(), plot.right() - size.width()));
        const double y = std::max(plot.top(), at.y() - size.height() - 8);
        label->setPos(x, y);
        label->setVisible(plot.adjusted(-1, -1, 1, 1).contains(at));
    }
}

QStringList TTrendChart::MarkerTexts() const {
    QStringList texts;
    for (const TMarker &marker : FMarkers)
        texts << marker.Text;
    return texts;
}

void TTrendChart::UpdateScrollBar() {
    const QScopedValueRollback<bool> lock(FScrollLock, true);
    if (!FHistory || FHistory->Size() == 0) {
        ScrollTrend->setRange(0, 0);
        return;
    }
    const qint64 first = FHistory->Time(0);
    const qint64 last = FHistory->Time(FHistory->Size() - 1);
    // Seconds from the first sample to the view's left edge.
    const int maximum = int(std::max<qint64>(0, (last - first - FSpanMs) / 1000));
    ScrollTrend->setRange(0, maximum);
    ScrollTrend->setPageStep(int(std::max<qint64>(1, FSpanMs / 1000)));
    ScrollTrend->setSingleStep(int(std::max<qint64>(1, FSpanMs / 10000)));
    ScrollTrend->setValue(
        FFollow ? maximum
                : int(std::clamp<qint64>((ViewEndMs() - FSpanMs - first) / 1000, 0, maximum)));
}

void TTrendChart::ScrollBarMoved(int Value) {
    if (!FHistory || FHistory->Size() == 0)
        return;
    // Moved to the end it follows the newest sample again.
    const bool follow = Value >= ScrollTrend->maximum();
    SetView(FHistory->Time(0) + qint64(Value) * 1000 + FSpanMs, FSpanMs, follow);
}

bool TTrendChart::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == ChartView->viewport() && Event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(Event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0) {
            const QPointF value = FChart->mapToValue(
                ChartView->mapToScene(wheel->position().toPoint()), FPressureSeries);
            Guarded([&] { Zoom(delta > 0 ? 0.8 : 1.25, qint64(value.x())); });
        }
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

namespace {

// Asks where to save an export; empty when the user cancelled.
QString AskExportName(const QString &Title, const QString &Filter, const QString &Ext) {
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Save;
    request.title = Title;
    request.filter = Filter + QStringLiteral("|Все файлы|*.*");
    request.defaultExt = Ext;
    return AskFileName(request);
}

} // namespace

void TTrendChart::ExportCsv() {
    if (!FHistory || !FReadings)
        return;
    const QString name = AskExportName(QStringLiteral("Сохранить показания в файл CSV"),
                                       QStringLiteral("Файлы CSV|*.csv"), QStringLiteral(".csv"));
    if (name.isEmpty())
        return;
    const QString error = SaveLiveCsv(*FHistory, *FReadings, name);
    if (!error.isEmpty())
        ShowError(error);
}

void TTrendChart::ExportPng() {
    const QString name =
        AskExportName(QStringLiteral("Сохранить график в файл PNG"),
                      QStringLiteral("Изображения PNG|*.png"), QStringLiteral(".png"));
    if (!name.isEmpty() && !ChartView->grab().save(name, "PNG"))
        ShowError(QStringLiteral("Не удалось записать файл \"%1\"").arg(name));
}
