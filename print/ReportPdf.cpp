/*
 * Turns a service report into PDF bytes held in memory. The chart, if there is one, is first
 * painted into a raster image and registered with a text document; the report's HTML is then laid
 * out by that document and printed through a PDF writer into a buffer. The chart painter works in
 * the chart's own units and leaves the enlargement to the painter's scale, so its offsets hold at
 * every Scale.
 */
#include "print/ReportPdf.h"

#include "app/report/ReportHtml.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

namespace {

// The font the report is set in: it has Cyrillic, and scripts/setup installs it.
QFont ReportFont(double Points) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(Points);
    return font;
}

} // namespace

QImage PaintReportChart(const TReportChart &Chart, double Scale) {
    // The height includes the title band above the picture. Sizes are cut to whole pixels: 100.5
    // units at Scale 3 give 301.
    QImage image(int(Chart.Width * Scale), int((Chart.Height + ReportChartTitleHeight) * Scale),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(Scale, Scale);
    // The heading in the top band, as the page's third-level headings look.
    QFont heading = ReportFont(10);
    heading.setBold(true);
    // A pixel size replaces the point size set by ReportFont. It counts in chart units, so the
    // text grows with Scale and not with the image's resolution.
    heading.setPixelSize(13);
    painter.setFont(heading);
    painter.drawText(QPointF(0, ReportChartTitleHeight - 6), ReportChartTitle());
    // From here on y = 0 is the lower edge of the title band, so the chart's positions are used
    // unchanged.
    painter.translate(0, ReportChartTitleHeight);
    // The picture's units are points of a 72 dpi page, as in the SVG.
    QFont font = ReportFont(7.5);
    font.setPixelSize(10);
    painter.setFont(font);
    const QRectF &plot = Chart.Plot;
    const QColor grid(0xdd, 0xdd, 0xdd);
    const auto text = [&](double X, double Y, Qt::Alignment Align, const QString &Text) {
        // Y is the baseline, as SVG places text.
        const QFontMetricsF metrics(painter.font());
        const double width = metrics.horizontalAdvance(Text);
        // For a text 30 wide at X = 100, drawing starts at 70 when right-aligned, 85 when centred
        // and 100 otherwise.
        const double left = Align & Qt::AlignRight     ? X - width
                            : Align & Qt::AlignHCenter ? X - width / 2
                                                       : X;
        painter.drawText(QPointF(left, Y), Text);
    };
    // Painted first, so that the grid, the frame and the curves stay visible over the filled
    // periods.
    for (const QRectF &run : Chart.RunPeriods)
        painter.fillRect(run, QColor(QLatin1String(ReportRunColor)));
    painter.setPen(grid);
    for (const TChartTick &t : Chart.PressureTicks)
        painter.drawLine(QPointF(plot.left(), t.Position), QPointF(plot.right(), t.Position));
    // The time lines run 3 units past the plot and so serve as tick marks above their labels.
    for (const TChartTick &t : Chart.TimeTicks)
        painter.drawLine(QPointF(t.Position, plot.top()), QPointF(t.Position, plot.bottom() + 3));
    painter.setPen(Qt::black);
    // Text hangs on its baseline, so 3.5 units down brings a label level with its grid line.
    for (const TChartTick &t : Chart.PressureTicks)
        text(plot.left() - 4, t.Position + 3.5, Qt::AlignRight, t.Text);
    for (const TChartTick &t : Chart.PowerTicks)
        text(plot.right() + 4, t.Position + 3.5, Qt::AlignLeft, t.Text);
    for (const TChartTick &t : Chart.TimeTicks)
        text(t.Position, plot.bottom() + 14, Qt::AlignHCenter, t.Text);
    painter.setPen(QColor(0x88, 0x88, 0x88));
    painter.drawRect(plot);
    for (const TChartLine &line : Chart.Lines) {
        painter.setPen(QPen(QColor(line.Color), 1.5));
        painter.drawPolyline(line.Points.constData(), int(line.Points.size()));
    }
    painter.setPen(Qt::black);
    // Moves the origin to the plot's middle height before turning, so the title is centred there;
    // -90 reads upwards, 90 downwards. The restore keeps the turn from reaching the legend.
    const auto vertical = [&](double X, double Angle, const QString &Text) {
        painter.save();
        painter.translate(X, plot.center().y());
        painter.rotate(Angle);
        text(0, 0, Qt::AlignHCenter, Text);
        painter.restore();
    };
    vertical(12, -90, Chart.PressureTitle);
    if (!Chart.PowerTicks.isEmpty())
        vertical(Chart.Width - 8, 90, Chart.PowerTitle);
    for (const TChartLegend &entry : Chart.Legend) {
        const QPointF &at = entry.At;
        // Both kinds of sample span 20 to 4 units left of the text, which leaves a gap of 4.
        if (entry.Area) {
            painter.fillRect(QRectF(at.x() - 20, at.y() - 8, 16, 9), QColor(entry.Color));
        } else {
            painter.setPen(QPen(QColor(entry.Color), 2));
            painter.drawLine(QPointF(at.x() - 20, at.y() - 3.5), QPointF(at.x() - 4, at.y() - 3.5));
        }
        painter.setPen(Qt::black);
        text(at.x(), at.y(), Qt::AlignLeft, entry.Text);
    }
    return image;
}

QByteArray ServiceReportPdf(const TServiceReport &Report) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(
            QStringLiteral("Отчёт о работе с регулятором давления, адрес %1").arg(Report.Address));
        writer.setCreator(QStringLiteral("pid-configurator ") + Report.ProgramVersion);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        writer.setResolution(300);

        // QTextDocument::print keeps 2 cm around the text on every side.
        QTextDocument document;
        document.setDefaultFont(ReportFont(9));
        // Registered before the HTML is set, so that the layout finds the picture under its URL.
        // Scale 3 gives three pixels per chart unit, which keeps it sharper in print.
        if (Report.Chart)
            document.addResource(QTextDocument::ImageResource,
                                 QUrl(QLatin1String(ReportChartImage)),
                                 PaintReportChart(*Report.Chart, 3));
        document.setHtml(ServiceReportHtml(Report, TReportChartForm::Image));
        document.print(&writer);
    }
    return bytes;
}
