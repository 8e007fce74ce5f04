/*
 * Turns the recorded readings of a session into chart geometry, then writes that geometry out as
 * SVG text. BuildReportChart asks a local trend object for ranges, points and run periods, maps
 * times and values through its lambdas and fills a TReportChart with finished coordinates and
 * formatted labels. ReportChartSvg works from that structure and derives no scale of its own, so
 * changes to the scales belong in the first function and changes to the drawing in the second.
 */
#include "app/report/ReportChart.h"

#include "app/session/TrendSeries.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// More samples than this are drawn as the lowest and highest of each of as
// many buckets: the page has no more points across.
constexpr qsizetype MaxBuckets = 600;

// A "nice" step (1, 2 or 5 times a power of ten) for about Count ticks.
double NiceStep(double Span, int Count) {
    // Span must be above zero, since a logarithm is taken of it. A span of 7 over 5 ticks gives
    // raw 1.4 and power 1, so the step is 2; a raw step of 7 passes 1, 2 and 5 and falls through
    // to 10.
    const double raw = Span / Count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power)
            return factor * power;
    return 10 * power;
}

QString Number(double Value, double Step) {
    // As many decimals as the step needs: 0.5 gives one, 0.05 gives two, and 20 would give -1,
    // which the clamp lifts to none.
    const int decimals = std::clamp(int(-std::floor(std::log10(Step))), 0, 4);
    return QLocale().toString(Value, 'f', decimals);
}

QString Escaped(const QString &Text) {
    return Text.toHtmlEscaped();
}

QString Num(double Value) {
    // QString::number ignores the locale and writes a decimal point. SVG needs that: a decimal
    // comma would be read as the separator between two coordinates.
    return QString::number(Value, 'f', 1);
}

} // namespace

std::optional<TReportChart> BuildReportChart(const TLiveHistory &History,
                                             const TLiveReadings &Readings,
                                             const QString &PressureUnit) {
    TTrendSeries trend(MaxBuckets, TRunDetail::Sample);
    trend.SetSource(&History, &Readings);
    trend.ShowWholeHistory();
    const qsizetype count = History.Size();
    // The count is tested before Time(0) and Time(count - 1) are read below, so an empty history
    // never gets that far.
    if (!trend.Drawn(TTrendAxis::Pressure) || count < 2)
        return std::nullopt;

    TReportChart chart;
    chart.Plot = QRectF(56, 12, chart.Width - 56 - 48, chart.Height - 12 - 44);
    chart.PressureTitle = TrendAxisTitle(TTrendAxis::Pressure, PressureUnit);
    chart.PowerTitle = TrendAxisTitle(TTrendAxis::Power, {});
    const QRectF &plot = chart.Plot;

    const qint64 first = History.Time(0);
    // At least one second after the first, so that x does not divide by zero when the samples
    // share one time stamp.
    const qint64 last = std::max(History.Time(count - 1), first + 1000);
    const auto x = [&](qint64 TimeMs) {
        return plot.left() + plot.width() * double(TimeMs - first) / double(last - first);
    };

    // The pressure's scale in nice steps, the power's in quarters.
    const TTrendRange pressure = trend.Range(TTrendAxis::Pressure);
    // The span includes Room on both sides. With Low 3.1, High 5.4 and Room 0.2 it is 2.7, the raw
    // step of 0.54 becomes 1, and the scale runs from 2 to 6 unless Floor is higher than 2.
    const double step = NiceStep(pressure.High - pressure.Low + 2 * pressure.Room, 5);
    const double bottom =
        std::max(pressure.Floor, std::floor((pressure.Low - pressure.Room) / step) * step);
    const double top = std::ceil((pressure.High + pressure.Room) / step) * step;
    const TTrendRange power = trend.Range(TTrendAxis::Power);
    const auto yPressure = [&](double V) {
        return plot.bottom() - plot.height() * (V - bottom) / (top - bottom);
    };
    const auto yPower = [&](double V) {
        return plot.bottom() - plot.height() * V / power.High;
    };
    // Adding a step such as 0.1 again and again drifts a little; the limit half a step above top
    // keeps rounding from losing the last tick.
    for (double v = bottom; v <= top + step / 2; v += step)
        chart.PressureTicks.append({yPressure(v), Number(v, step)});
    if (trend.Drawn(TTrendAxis::Power))
        for (int v = 0; v <= power.High; v += 25)
            chart.PowerTicks.append({yPower(v), QLocale().toString(v)});
    // A line keeps inside the plot.
    const auto y = [&](TTrendAxis Axis, double V) {
        return Axis == TTrendAxis::Power ? yPower(std::clamp(V, power.Low, power.High))
                                         : std::clamp(yPressure(V), plot.top(), plot.bottom());
    };

    // The page has no axis for the flow.
    for (const TTrendLineKind &kind : TrendLineKinds()) {
        if (kind.Axis == TTrendAxis::Flow || !trend.Drawn(kind.Axis))
            continue;
        TChartLine line{kind.Title, kind.Color, {}};
        for (const QPointF &point : trend.Points(kind.Axis))
            line.Points.append(QPointF(x(qint64(point.x())), y(kind.Axis, point.y())));
        chart.Lines.append(line);
    }

    for (const TTrendSpan &run : trend.RunPeriods()) {
        const double left = x(run.BeginMs);
        const double right = x(run.EndMs);
        // A run narrower than one unit is widened to 1, so that it still shows.
        chart.RunPeriods.append(
            QRectF(left, plot.top(), std::max(right - left, 1.0), plot.height()));
    }

    // Time ticks on whole minutes (or hours) in local time.
    const qint64 span = last - first;
    qint64 tick = 60 * 1000;
    // The first candidate that goes into the span at most eight times is taken. In 45 minutes, 5
    // minutes goes nine times and is refused, so the ticks come every 10 minutes.
    for (const qint64 candidate : {60LL, 120LL, 300LL, 600LL, 1800LL, 3600LL, 7200LL, 21600LL})
        if (span / (candidate * 1000) <= 8) {
            tick = candidate * 1000;
            break;
        }
    // A short session takes a fifth of its span, cut down to whole tens of seconds but not below
    // 10: 200 seconds give 40. The result stays under a minute, which switches the labels to show
    // seconds.
    if (span < 5 * 60 * 1000)
        tick = std::max<qint64>(10 * 1000, span / 5 / 10000 * 10000);
    const qint64 offset = QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc() * 1000LL;
    const QString format = tick < 60 * 1000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    // The offset moves the rounding into local time. At UTC+3 a start at 13:20 with two-hour ticks
    // gives 14:00, where rounding in UTC would give 15:00. The first tick comes strictly after the
    // first sample.
    for (qint64 t = ((first + offset) / tick + 1) * tick - offset; t <= last; t += tick)
        chart.TimeTicks.append({x(t), QDateTime::fromMSecsSinceEpoch(t).toString(format)});

    // The legend under the time axis.
    QPointF at(plot.left() + 20, chart.Height - 8);
    // Each entry takes 110 units across whatever the length of its name; its line or swatch is
    // drawn in the 20 units left of the text.
    for (const TChartLine &line : std::as_const(chart.Lines)) {
        chart.Legend.append({at, line.Name, line.Color, false});
        at.rx() += 110;
    }
    if (!chart.RunPeriods.isEmpty())
        chart.Legend.append(
            {at, QStringLiteral("Насос работает"), QLatin1String(ReportRunColor), true});
    return chart;
}

QString ReportChartSvg(const TReportChart &Chart) {
    const QRectF &plot = Chart.Plot;
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                 "height=\"%2\" viewBox=\"0 0 %1 %2\" font-family=\"DejaVu Sans, "
                                 "Arial, sans-serif\" font-size=\"10\">\n")
                      .arg(Num(Chart.Width), Num(Chart.Height));
    const auto rect = [&](const QRectF &R, const QString &Style) {
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" %5/>\n")
                   .arg(Num(R.x()), Num(R.y()), Num(R.width()), Num(R.height()), Style);
    };
    const auto text = [&](double X, double Y, const QString &Anchor, const QString &Text,
                          const QString &Extra = QString()) {
        // One arg call replaces all five values in a single pass, so a percent sign with a digit
        // inside Text is not taken for a placeholder. Extra goes in unescaped and must bring its
        // own leading space.
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\"%4>%5</text>\n")
                   .arg(Num(X), Num(Y), Anchor, Extra, Escaped(Text));
    };
    // Later SVG elements cover earlier ones, so the shading comes first, then the grid, the frame
    // and the curves.
    for (const QRectF &run : Chart.RunPeriods)
        rect(run, QStringLiteral("fill=\"%1\"").arg(QLatin1String(ReportRunColor)));
    for (const TChartTick &t : Chart.PressureTicks) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#ddd\"/>\n")
                   .arg(Num(plot.left()), Num(t.Position), Num(plot.right()));
        text(plot.left() - 4, t.Position + 3.5, QStringLiteral("end"), t.Text);
    }
    for (const TChartTick &t : Chart.PowerTicks)
        text(plot.right() + 4, t.Position + 3.5, QStringLiteral("start"), t.Text);
    for (const TChartTick &t : Chart.TimeTicks) {
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#ddd\"/>\n")
                   .arg(Num(t.Position), Num(plot.top()), Num(plot.bottom() + 3));
        text(t.Position, plot.bottom() + 14, QStringLiteral("middle"), t.Text);
    }
    rect(plot, QStringLiteral("fill=\"none\" stroke=\"#888\""));
    for (const TChartLine &line : Chart.Lines) {
        QStringList points;
        points.reserve(line.Points.size());
        for (const QPointF &p : line.Points)
            points << Num(p.x()) + QLatin1Char(',') + Num(p.y());
        svg += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"1.5\" "
                              "points=\"%2\"/>\n")
                   .arg(line.Color, points.join(QLatin1Char(' ')));
    }
    // The rotation centre repeats the text's own x and y, so the title turns in place; to move it,
    // change the 12 in both spots.
    text(12, plot.center().y(), QStringLiteral("middle"), Chart.PressureTitle,
         QStringLiteral(" transform=\"rotate(-90 12 %1)\"").arg(Num(plot.center().y())));
    if (!Chart.PowerTicks.isEmpty()) {
        const double at = Chart.Width - 8;
        text(
            at, plot.center().y(), QStringLiteral("middle"), Chart.PowerTitle,
            QStringLiteral(" transform=\"rotate(90 %1 %2)\"").arg(Num(at), Num(plot.center().y())));
    }
    for (const TChartLegend &entry : Chart.Legend) {
        const QPointF &at = entry.At;
        if (entry.Area)
            rect(QRectF(at.x() - 20, at.y() - 8, 16, 9),
                 QStringLiteral("fill=\"%1\"").arg(entry.Color));
        else
            svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" "
                                  "stroke=\"%4\" stroke-width=\"2\"/>\n")
                       .arg(Num(at.x() - 20), Num(at.y() - 3.5), Num(at.x() - 4), entry.Color);
        text(at.x(), at.y(), QStringLiteral("start"), entry.Text);
    }
    return svg + QStringLiteral("</svg>");
}
