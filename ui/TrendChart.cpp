/*
 * Builds a Qt chart with a button bar and a scroll bar and fills it from the trend model whenever
 * the view or the samples change. The view is held in FSpanMs, FViewEnd and FFollow; the buttons,
 * the wheel and the scroll bar change it through SetView, which ends in SamplesChanged. From there
 * Redraw gives the time window to FTrend, copies the resulting points, spans and marks into the
 * series and places the marker labels. UpdateScrollBar then brings the scroll bar into line, with
 * FScrollLock set so that its signal does not come back as a move by the user.
 */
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

QLineSeries *NewLine(const QString &Name, const QColor &Color) {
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

// Labels get three significant digits, so 0.1234 reads 0.123; BuildChart replaces the format for
// the power axis, which shows whole numbers.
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

// Sets Axis to Range, made nice numbers of when Nice, unless Last (the range
// it was last set from) is the same.
void SetRange(QValueAxis *Axis, const TTrendRange &Range, bool Nice,
              std::pair<double, double> &Last) {
    // Every change of range lays the axis' labels out anew, and the nice
    // numbers are a second change: most samples leave the range as it was.
    const std::pair<double, double> range{Range.Bottom(), Range.Top()};
    // Last holds the range as the model gave it, not the one the axis ends up with:
    // applyNiceNumbers widens the axis, and a comparison with the axis' own range would then
    // differ each time and bring back the layout this check saves.
    if (range == Last)
        return;
    Last = range;
    Axis->setRange(range.first, range.second);
    if (Nice)
        Axis->applyNiceNumbers();
}

} // namespace

TTrendChart::TTrendChart(QWidget *parent)
    : QWidget(parent)
    , FTrend(MaxBuckets, TRunDetail::Bucket) {
    setObjectName(QStringLiteral("PanelTrend"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *bar = new QHBoxLayout;
    // The handler is copied into the connected lambda, because it is called long after this
    // constructor and its references are gone.
    const auto button = [&](const char *Name, const QString &Caption, const QString &Tip,
                            auto Handler) {
        // Tool buttons are as wide as their text: the bar leaves the grid
        // beside the chart room for its long titles.
        auto *created = Named(new QToolButton(this), Name);
        created->setText(Caption);
        created->setToolTip(Tip);
        // Tab still reaches the button, but a click does not take the keyboard focus away from
        // another widget.
        created->setFocusPolicy(Qt::TabFocus);
        connect(created, &QToolButton::clicked, this, [Handler](bool) { Guarded(Handler); });
        bar->addWidget(created);
        return created;
    };
    // The button has already toggled when clicked arrives, so checked means hold. ViewEndMs is
    // read while FFollow still has its old value: on pausing it gives the newest sample's time,
    // which becomes the held edge; on resuming the passed edge is not used.
    ButtonTrendPause =
        button("ButtonTrendPause", QStringLiteral("Пауза"),
               QStringLiteral("Остановить прокрутку графика; показания продолжают записываться"),
               [this] { SetView(ViewEndMs(), FSpanMs, !ButtonTrendPause->isChecked()); });
    ButtonTrendPause->setCheckable(true);
    // Both zoom buttons pass the middle of the view as the fixed time, so a held view narrows or
    // widens evenly on both sides.
    button("ButtonTrendZoomIn", QStringLiteral("+"), QStringLiteral("Приблизить"),
           [this] { Zoom(0.5, ViewEndMs() - FSpanMs / 2); });
    button("ButtonTrendZoomOut", QStringLiteral("−"), QStringLiteral("Отдалить"),
           [this] { Zoom(2.0, ViewEndMs() - FSpanMs / 2); });
    // The end of 0 is only a filler: a following view takes its right edge from the newest sample.
    button("ButtonTrendLast10", QStringLiteral("10 мин"), QStringLiteral("Последние 10 минут"),
           [this] { SetView(0, DefaultSpanMs, true); });
    button("ButtonTrendAll", QStringLiteral("Весь сеанс"),
           QStringLiteral("Все показания с начала сеанса"), [this] {
               // Two samples are needed to measure a session; with fewer the default span is
               // shown. SetView also limits the span to MaxSpanMs.
               const TLiveHistory *history = History();
               const qint64 span = history && history->Size() > 1
                                       ? history->Time(history->Size() - 1) - history->Time(0)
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
    // Wheel events reach the viewport of a graphics view first, so the filter has to sit there and
    // not on ChartView itself.
    ChartView->viewport()->installEventFilter(this);
    layout->addWidget(ChartView, 1);

    ScrollTrend = Named(new QScrollBar(Qt::Horizontal, this), "ScrollTrend");
    // valueChanged also fires when UpdateScrollBar sets the range or the value. Without the lock
    // that would run ScrollBarMoved, which calls SetView and so UpdateScrollBar again, and could
    // change whether the view follows.
    connect(ScrollTrend, &QScrollBar::valueChanged, this, [this](int Value) {
        if (!FScrollLock)
            ScrollBarMoved(Value);
    });
    layout->addWidget(ScrollTrend);
    // The labels are placed in pixels and not attached to a series, so they must be moved whenever
    // the plot area changes, as on a resize.
    connect(FChart, &QChart::plotAreaChanged, this, [this] { PlaceMarkerLabels(); });
    Redraw();
}

TTrendChart::~TTrendChart() = default;

void TTrendChart::BuildChart() {
    FChart = new QChart;
    FChart->setMargins(QMargins(4, 4, 4, 4));
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FChart->setLocalizeNumbers(true);

    FTimeAxis = new QDateTimeAxis;
    FTimeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    FTimeAxis->setTitleText(QStringLiteral("Время"));
    FTimeAxis->setTickCount(6);
    FChart->addAxis(FTimeAxis, Qt::AlignBottom);
    // The pressure on the left, the others on the right in the order they
    // are painted.
    for (const TTrendLineKind &kind : TrendLineKinds()) {
        // FAxes and FLines have no initial values, and the code below uses the pressure, power and
        // flow entries: TrendLineKinds has to list each TTrendAxis value.
        const QColor color = QColor::fromString(kind.Color);
        FAxes[size_t(kind.Axis)] = Axis(TrendAxisTitle(kind.Axis, {}), color);
        FLines[size_t(kind.Axis)] = NewLine(kind.Title, color);
    }
    FAxes[size_t(TTrendAxis::Power)]->setLabelFormat(QStringLiteral("%.0f"));
    FChart->addAxis(FAxes[size_t(TTrendAxis::Pressure)], Qt::AlignLeft);
    FChart->addAxis(FAxes[size_t(TTrendAxis::Power)], Qt::AlignRight);
    FChart->addAxis(FAxes[size_t(TTrendAxis::Flow)], Qt::AlignRight);
    // A hidden axis fixed at 0 to 1 makes the run shading fill the full height of the plot,
    // whatever the ranges of the visible axes.
    FRunAxis = new QValueAxis;
    FRunAxis->setRange(0, 1);
    FRunAxis->setVisible(false);
    FChart->addAxis(FRunAxis, Qt::AlignLeft);

    FRunLine = new QLineSeries;
    FRunBase = new QLineSeries;
    FRunArea = Area(QStringLiteral("Насос"), FRunLine, FRunBase, QColor(60, 180, 60, 50));
    FBandLow = new QLineSeries;
    FBandHigh = new QLineSeries;
    FBandArea = Area(QStringLiteral("Мин.–макс."), FBandHigh, FBandLow, QColor(0, 120, 255, 35));
    FLeakMarks =
        Marks(QStringLiteral("Утечка"), QScatterSeries::MarkerShapeTriangle, QColor(220, 0, 0));
    FErrorMarks =
        Marks(QStringLiteral("Ошибка"), QScatterSeries::MarkerShapeRectangle, QColor(255, 160, 0));

    // Painted in the order added: the shading under everything.
    QValueAxis *pressureAxis = FAxes[size_t(TTrendAxis::Pressure)];
    // A series must be in the chart before an axis can be attached to it, and the axes were added
    // to the chart above for the same reason. addSeries also makes the chart the owner of the
    // series.
    const auto add = [&](QAbstractSeries *Series, QAbstractAxis *Y) {
        FChart->addSeries(Series);
        Series->attachAxis(FTimeAxis);
        Series->attachAxis(Y);
    };
    add(FRunArea, FRunAxis);
    add(FBandArea, pressureAxis);
    for (const TTrendLineKind &kind : TrendLineKinds())
        add(Line(kind.Axis), FAxes[size_t(kind.Axis)]);
    add(FLeakMarks, pressureAxis);
    add(FErrorMarks, pressureAxis);
}

// The source is set before Reset, because Reset already redraws from it.
void TTrendChart::SetSource(const TLiveHistory *History, const TLiveReadings *Readings) {
    FTrend.SetSource(History, Readings);
    Reset();
}

void TTrendChart::Reset() {
    FTrend.ClearBands();
    FSpanMs = DefaultSpanMs;
    FFollow = true;
    SamplesChanged();
}

// Only records the band in the model; it becomes visible with the next Redraw.
void TTrendChart::SetBand(qint64 TimeMs, double Min, double Max) {
    FTrend.AddBand(TimeMs, Min, Max);
}

void TTrendChart::SetPressureUnit(const QString &Unit) {
    FAxes[size_t(TTrendAxis::Pressure)]->setTitleText(TrendAxisTitle(TTrendAxis::Pressure, Unit));
}

void TTrendChart::SamplesChanged() {
    Redraw();
    UpdateScrollBar();
}

// While following, the edge is the time of the newest sample, or the present time when there is no
// sample, so that the axis still has a sensible range.
qint64 TTrendChart::ViewEndMs() const {
    if (!FFollow)
        return FViewEnd;
    const TLiveHistory *history = History();
    return history && history->Size() > 0 ? history->Time(history->Size() - 1)
                                          : QDateTime::currentMSecsSinceEpoch();
}

// The three view fields are set before SamplesChanged, since the redraw and the scroll bar read
// them through ViewEndMs. A span outside MinSpanMs to MaxSpanMs is clamped, and EndMs has no
// effect when Follow is true.
void TTrendChart::SetView(qint64 EndMs, qint64 SpanMs, bool Follow) {
    FSpanMs = std::clamp(SpanMs, MinSpanMs, MaxSpanMs);
    FFollow = Follow;
    FViewEnd = EndMs;
    {
        const QSignalBlocker blocker(ButtonTrendPause);
        // The scroll bar can also start or stop the following, so the button takes its state and
        // caption from Follow and not from the click.
        ButtonTrendPause->setChecked(!Follow);
        ButtonTrendPause->setText(Follow ? QStringLiteral("Пауза") : QStringLiteral("Продолжить"));
    }
    SamplesChanged();
}

void TTrendChart::Zoom(double Factor, qint64 AtMs) {
    const qint64 end = ViewEndMs();
    // Clamped here as well as in SetView, because the new edge is worked out from this span. At
    // the 30 s limit a further zoom in leaves the ratio at 1 and the view in place; with the
    // unclamped span it would creep sideways.
    const qint64 span = std::clamp(qint64(double(FSpanMs) * Factor), MinSpanMs, MaxSpanMs);
    // The time under the cursor stays where it is; a following view keeps
    // its right edge on the newest sample.
    const qint64 newEnd =
        FFollow ? end : AtMs + qint64(double(end - AtMs) * double(span) / double(FSpanMs));
    // Example for a held view: it ends at 1000 s, is 600 s wide, and is zoomed by 0.5 at 700 s.
    // The new span is 300 s and the new end 700 + 300 * 300 / 600 = 850 s, so 700 s stays in the
    // middle, as it was before.
    SetView(newEnd, span, FFollow);
}

void TTrendChart::Redraw() {
    qint64 end = ViewEndMs();
    qint64 begin = end - FSpanMs;
    const TLiveHistory *history = History();
    // Only a following view with samples has its window worked out by FollowingWindow, which also
    // gets the time of the first sample. A held view keeps exactly its end and its span.
    if (FFollow && history && history->Size() > 0) {
        const TTrendSpan window = FollowingWindow(history->Time(0), end, FSpanMs, MinSpanMs);
        begin = window.BeginMs;
        end = window.EndMs;
    }
    FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(begin), QDateTime::fromMSecsSinceEpoch(end));
    // Has to come before the reads of FTrend below: the points, run periods, band steps, marks and
    // ranges are taken for this window.
    FTrend.ShowWindow(begin, end);

    for (const TTrendLineKind &kind : TrendLineKinds()) {
        QLineSeries *series = Line(kind.Axis);
        // replace swaps all points in one step, so the chart is notified once and not for each
        // point.
        series->replace(FTrend.Points(kind.Axis));
        // A single sample (just after the read) is no line: it shows as a dot.
        series->setPointsVisible(series->count() == 1);
    }

    // The run periods as a step line over a line at nought.
    QList<QPointF> run, runBase;
    for (const TTrendSpan &period : FTrend.RunPeriods()) {
        const double from = double(period.BeginMs);
        const double to = double(period.EndMs);
        // Four points a period, on both lines at the same times. A period from 10 to 20 gives
        // (10,0) (10,1) (20,1) (20,0) above and (10,0) (10,0) (20,0) (20,0) below; between two
        // periods both lines lie at 0, so nothing is shaded there.
        run << QPointF(from, 0) << QPointF(from, 1) << QPointF(to, 1) << QPointF(to, 0);
        runBase << QPointF(from, 0) << QPointF(from, 0) << QPointF(to, 0) << QPointF(to, 0);
    }
    FRunLine->replace(run);
    FRunBase->replace(runBase);

    QList<QPointF> bandLow, bandHigh;
    for (const TTrendBandStep &step : FTrend.BandSteps()) {
        const double from = double(step.Span.BeginMs);
        const double to = double(step.Span.EndMs);
        // Two points a step keep the limits level within it: a minimum of 0.2 from 0 to 100
        // becomes (0, 0.2) and (100, 0.2), instead of a slope towards the next step's value.
        bandLow << QPointF(from, step.Min) << QPointF(to, step.Min);
        bandHigh << QPointF(from, step.Max) << QPointF(to, step.Max);
    }
    FBandLow->replace(bandLow);
    FBandHigh->replace(bandHigh);

    QList<QPointF> leaks, errors;
    for (const TTrendMark &mark : FTrend.Marks())
        (mark.Kind == TTrendMarkKind::Leak ? leaks : errors)
            .append(QPointF(double(mark.TimeMs), mark.Pressure));
    FLeakMarks->replace(leaks);
    FErrorMarks->replace(errors);
    // The legend names the marks only while the view has some: beside the
    // grid the chart is narrow, and seven names would all be cut short.
    for (QScatterSeries *marks : {FLeakMarks, FErrorMarks})
        for (QLegendMarker *marker : FChart->legend()->markers(marks))
            if (marker->isVisible() != (marks->count() > 0))
                marker->setVisible(marks->count() > 0);

    // Percent keeps its whole numbers; the others are rounded out to nice ones.
    for (const TTrendLineKind &kind : TrendLineKinds())
        SetRange(FAxes[size_t(kind.Axis)], FTrend.Range(kind.Axis), kind.Axis != TTrendAxis::Power,
                 FRanges[size_t(kind.Axis)]);
    // Comes after the axis ranges are set, because the labels are placed by mapping times and
    // pressures through those axes.
    PlaceMarkerLabels();
}

void TTrendChart::PlaceMarkerLabels() {
    // The newest markers get the labels when there are too many.
    const QList<TTrendMark> &marks = FTrend.Marks();
    const qsizetype shown = std::min(marks.size(), qsizetype(MaxMarkerLabels));
    // The labels are a pool that grows to at most MaxMarkerLabels and is reused on each call;
    // those not needed are hidden below, not deleted. The chart is their parent item and deletes
    // them.
    while (qsizetype(FMarkerLabels.size()) < shown) {
        auto *label = new QGraphicsSimpleTextItem(FChart);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        label->setZValue(100);
        FMarkerLabels.push_back(label);
    }
    const QRectF plot = FChart->plotArea();
    for (qsizetype k = 0; k < qsizetype(FMarkerLabels.size()); ++k) {
        QGraphicsSimpleTextItem *label = FMarkerLabels[size_t(k)];
        if (k >= shown) {
            label->hide();
            continue;
        }
        // Skips the marks at the front of the list: with 50 marks and 40 labels, k = 0 takes
        // marks[10] and k = 39 takes marks[49].
        const TTrendMark &mark = marks[marks.size() - shown + k];
        const QPointF at = FChart->mapToPosition(QPointF(double(mark.TimeMs), mark.Pressure),
                                                 Line(TTrendAxis::Pressure));
        label->setText(mark.Text);
        label->setBrush(mark.Kind == TTrendMarkKind::Leak ? QColor(200, 0, 0) : QColor(170, 90, 0));
        // Above the mark, kept inside the plot.
        const QSizeF size = label->boundingRect().size();
        // The inner max keeps the upper bound from falling below the lower one when the label is
        // wider than the plot; std::clamp is undefined for such bounds. The label then starts at
        // the left edge.
        const double x = std::clamp(at.x() - size.width() / 2, plot.left(),
                                    std::max(plot.left(), plot.right() - size.width()));
        const double y = std::max(plot.top(), at.y() - size.height() - 8);
        label->setPos(x, y);
        // The pixel of tolerance on each side keeps the label of a mark lying right on the edge of
        // the plot, where rounding could put it just outside.
        label->setVisible(plot.adjusted(-1, -1, 1, 1).contains(at));
    }
}

// Returns the texts of all marks in the window, also of those that get no label because there are
// more than MaxMarkerLabels.
QStringList TTrendChart::MarkerTexts() const {
    QStringList texts;
    for (const TTrendMark &mark : FTrend.Marks())
        texts << mark.Text;
    return texts;
}

void TTrendChart::UpdateScrollBar() {
    const QScopedValueRollback<bool> lock(FScrollLock, true);
    const TLiveHistory *history = History();
    if (!history || history->Size() == 0) {
        ScrollTrend->setRange(0, 0);
        return;
    }
    const qint64 first = history->Time(0);
    const qint64 last = history->Time(history->Size() - 1);
    // Seconds from the first sample to the view's left edge.
    const int maximum = int(std::max<qint64>(0, (last - first - FSpanMs) / 1000));
    // The bar counts in whole seconds. A session of 3600 s in a 600 s view gives a maximum of
    // 3000, a page step of 600 and a single step of 60, a tenth of the view. A session shorter
    // than the view gives 0, and the bar cannot move.
    ScrollTrend->setRange(0, maximum);
    ScrollTrend->setPageStep(int(std::max<qint64>(1, FSpanMs / 1000)));
    ScrollTrend->setSingleStep(int(std::max<qint64>(1, FSpanMs / 10000)));
    ScrollTrend->setValue(
        FFollow ? maximum
                : int(std::clamp<qint64>((ViewEndMs() - FSpanMs - first) / 1000, 0, maximum)));
}

void TTrendChart::ScrollBarMoved(int Value) {
    const TLiveHistory *history = History();
    if (!history || history->Size() == 0)
        return;
    // Moved to the end it follows the newest sample again.
    const bool follow = Value >= ScrollTrend->maximum();
    // The reverse of the value set in UpdateScrollBar: the left edge is the first sample plus
    // Value seconds, and the span is added to get the right edge. The division there gives back
    // the same Value, so the thumb does not jump after a move.
    SetView(history->Time(0) + qint64(Value) * 1000 + FSpanMs, FSpanMs, follow);
}

bool TTrendChart::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == ChartView->viewport() && Event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(Event);
        const int delta = wheel->angleDelta().y();
        // A purely sideways wheel movement has no vertical delta and does not zoom, but it is
        // swallowed like the others so that the graphics view does not scroll.
        if (delta != 0) {
            const QPointF value = FChart->mapToValue(
                ChartView->mapToScene(wheel->position().toPoint()), Line(TTrendAxis::Pressure));
            // The factors are each other's inverse (0.8 * 1.25 = 1), so a step in and a step out
            // restore the span unless a limit was met. The x value is in milliseconds since the
            // epoch, the unit of the time axis.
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
    // The filter is a list of captions and patterns divided by bars; the CSV export ends up with
    // "Файлы CSV|*.csv|Все файлы|*.*".
    request.filter = Filter + QStringLiteral("|Все файлы|*.*");
    request.defaultExt = Ext;
    return AskFileName(request);
}

} // namespace

void TTrendChart::ExportCsv() {
    if (!History() || !FTrend.Readings())
        return;
    const QString name = AskExportName(QStringLiteral("Сохранить показания в файл CSV"),
                                       QStringLiteral("Файлы CSV|*.csv"), QStringLiteral(".csv"));
    if (name.isEmpty())
        return;
    // Writes the whole history, not just the part in view. An empty result means success;
    // otherwise it is the text to show.
    const QString error = SaveLiveCsv(*History(), *FTrend.Readings(), name);
    if (!error.isEmpty())
        ShowError(error);
}

void TTrendChart::ExportPng() {
    const QString name =
        AskExportName(QStringLiteral("Сохранить график в файл PNG"),
                      QStringLiteral("Изображения PNG|*.png"), QStringLiteral(".png"));
    // The picture is the chart widget as it stands on the screen, at its present size and with the
    // present view. A cancelled dialog leaves the name empty, which skips both the saving and the
    // error box.
    if (!name.isEmpty() && !ChartView->grab().save(name, "PNG"))
        ShowError(QStringLiteral("Не удалось записать файл \"%1\"").arg(name));
}
