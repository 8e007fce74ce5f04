// The trend both charts draw, without a chart: a made-up history one sample
// a second, the trend of a window over it told as text, one rule a row.

#include "app/session/TrendSeries.h"

#include <QtTest>

#include <bit>

namespace {

// The readings the trend looks for, by the short names the rows use.
const QList<std::pair<QString, TLiveReading>> &FixtureReadings() {
    // The number is the register's offset. A float takes two registers, so pressure fills 0 and 1
    // and power starts at 2; the last reading sits at 6, which makes the 7 registers that
    // History() allots.
    static const QList<std::pair<QString, TLiveReading>> readings{
        {"pressure", {"currentPressure", "Давление", 0, TReadingKind::Float}},
        {"power", {"currentPower", "Мощность", 2, TReadingKind::Word}},
        {"flow", {"instantWaterValue", "Расход", 3, TReadingKind::Word}},
        {"run", {"isWorking", "Насос работает", 4, TReadingKind::Flag}},
        {"leak", {"isLeak", "Утечка", 5, TReadingKind::Flag}},
        {"error", {"errorCode", "Код ошибки", 6, TReadingKind::Word}},
    };
    return readings;
}

// The same readings without their short names, in the form SetSource() takes. A new list each
// time, so a test may remove entries from its own.
TLiveReadings Readings() {
    TLiveReadings readings;
    for (const auto &[name, reading] : FixtureReadings())
        readings.append(reading);
    return readings;
}

// "pressure: 5 9 1; run: 0 1 1": sample i at i seconds, readings not named 0.
TLiveHistory History(const QString &Samples) {
    QList<QPair<TLiveReading, QStringList>> columns;
    // The longest column sets the number of samples; shorter ones are filled up with noughts.
    qsizetype count = 0;
    for (const QString &part : Samples.split(';', Qt::SkipEmptyParts)) {
        const QString name = part.section(':', 0, 0).trimmed();
        const QStringList values = part.section(':', 1).split(' ', Qt::SkipEmptyParts);
        for (const auto &[shortName, reading] : FixtureReadings())
            if (shortName == name)
                columns.append({reading, values});
        count = std::max(count, values.size());
    }
    TLiveHistory history(7);
    for (qsizetype i = 0; i < count; ++i) {
        TRegisters registers(7);
        for (const auto &[reading, values] : columns) {
            const double value = values.value(i, "0").toDouble();
            if (reading.Kind == TReadingKind::Float) {
                // The float's bits are split over two registers, low half first. 5.0 is
                // 0x40A00000, so offset 0 gets 0x0000 and offset 1 gets 0x40A0.
                const auto bits = std::bit_cast<quint32>(float(value));
                registers[reading.Offset] = quint16(bits);
                registers[reading.Offset + 1] = quint16(bits >> 16);
            } else {
                registers[reading.Offset] = quint16(value);
            }
        }
        // Time is in milliseconds and starts at 0, so the second in an expected text is also the
        // sample's index.
        history.Append(i * 1000, registers);
    }
    return history;
}

QString Seconds(qint64 TimeMs) {
    // Divided as a double so that part of a second would show: 2000 gives "2", 1500 gives "1.5".
    return QString::number(double(TimeMs) / 1000);
}

QString Span(const TTrendSpan &Span) {
    return Seconds(Span.BeginMs) + '-' + Seconds(Span.EndMs);
}

QString Range(const TTrendRange &Range) {
    // %g drops trailing noughts and rounds to six digits, so the expected texts can say 0..1.1
    // without the noise of binary fractions.
    return QString::asprintf("%g..%g", Range.Bottom(), Range.Top());
}

// One side of the trend as text: a line's points "second:value", the run
// periods "from-to", the marks "second@pressure text", the band steps
// "from-to min..max", an axis' range "low..high".
QString Told(const TTrendSeries &Trend, const QString &Facet) {
    // A facet that matches nothing below gives the same empty text as one with nothing to show, so
    // a row has to spell it exactly.
    QStringList items;
    const std::pair<QString, TTrendAxis> axes[] = {{"pressure", TTrendAxis::Pressure},
                                                   {"power", TTrendAxis::Power},
                                                   {"flow", TTrendAxis::Flow}};
    for (const auto &[name, axis] : axes) {
        if (Facet == name)
            for (const QPointF &point : Trend.Points(axis))
                items << Seconds(qint64(point.x())) + ':' + QString::number(point.y());
        // An axis answers to two facets: its bare name for the points and "range " with the name
        // for the scale.
        if (Facet == "range " + name)
            items << Range(Trend.Range(axis));
    }
    if (Facet == "runs")
        for (const TTrendSpan &run : Trend.RunPeriods())
            items << Span(run);
    if (Facet == "marks")
        for (const TTrendMark &mark : Trend.Marks())
            items << Seconds(mark.TimeMs) + '@' + QString::number(mark.Pressure) + ' ' + mark.Text;
    if (Facet == "bands")
        for (const TTrendBandStep &step : Trend.BandSteps())
            items << Span(step.Span) + QString::asprintf(" %g..%g", step.Min, step.Max);
    return items.join(" | ");
}

} // namespace

// Each rule is a row of rules_data(): a history, bands and a window go in, and one facet of the
// trend comes out as text. What needs a change between two windows, or has no samples at all, has
// a test of its own.
class TestTrend : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void emptyHistory();
    void missingReadingsAreNotDrawn();
    void followingWindow_data();
    void followingWindow();
};

void TestTrend::rules_data() {
    QTest::addColumn<QString>("samples");
    QTest::addColumn<QString>("bands");  // "second:min:max ..."
    QTest::addColumn<QString>("window"); // "from-to" in seconds, or "all"
    // How many groups the samples are thinned to. Rows that are not about thinning use 10, enough
    // to keep every sample they look at.
    QTest::addColumn<int>("buckets");
    QTest::addColumn<bool>("runsBySample");
    QTest::addColumn<QString>("facet");
    QTest::addColumn<QString>("expected");

    // Thinning.
    QTest::newRow("every sample below the bucket limit") << "pressure: 1 2 3"
                                                         << ""
                                                         << "all" << 10 << false << "pressure"
                                                         << "0:1 | 1:2 | 2:3";
    // Ten samples in two buckets of five. The first has its highest, 9, at second 1 and its
    // lowest, 1, at second 2, and they come out in order of time. The second is flat and gives a
    // single point.
    QTest::newRow("a bucket keeps its lowest and highest, in order")
        << "pressure: 5 9 1 5 5 3 3 3 3 3"
        << ""
        << "all" << 2 << false << "pressure"
        << "1:9 | 2:1 | 5:3";
    // The lowest and the highest are the first and last sample here, so neither end may be skipped
    // in the search.
    QTest::newRow("the ends of a bucket when they are its extremes")
        << "power: 1 5 5 5 9"
        << ""
        << "all" << 1 << false << "power"
        << "0:1 | 4:9";
    // Sample 2 is the neighbour before the window. Sample 5 lies on the window's end and already
    // serves as the one after it, so 6 is not taken.
    QTest::newRow("a window takes one sample either side") << "flow: 0 1 2 3 4 5 6 7 8 9"
                                                           << ""
                                                           << "3-5" << 10 << false << "flow"
                                                           << "2:2 | 3:3 | 4:4 | 5:5";
    // No sample lies in the window, but the neighbour on the left is still the newest one, at 4.
    QTest::newRow("a window past the newest keeps the last sample")
        << "flow: 0 1 2 3 4"
        << ""
        << "10-20" << 10 << false << "flow"
        << "4:4";
    // Samples 1 and 3 are left out and not drawn as nought, so the line goes straight from second
    // 0 to second 2.
    QTest::newRow("no finite number, no point") << "pressure: 1 nan 3 inf"
                                                << ""
                                                << "all" << 10 << false << "pressure"
                                                << "0:1 | 2:3";

    // Run periods.
    QTest::newRow("runs split where the pump stopped") << "run: 0 1 1 0 1 0 0 1"
                                                       << ""
                                                       << "all" << 10 << true << "runs"
                                                       << "1-3 | 4-5 | 7-7";
    // A period ends at the first sample that finds the pump stopped: running at 1 and stopped at 2
    // gives 1-2. The five buckets of two samples make no difference.
    QTest::newRow("runs by sample ignore the buckets") << "run: 0 1 0 0 0 0 1 1 0 0"
                                                       << ""
                                                       << "all" << 5 << true << "runs"
                                                       << "1-2 | 6-8";
    // The same samples by buckets of two. The pump ran at second 1, so the whole bucket 0-1 counts
    // and the period reaches from 0 to the start of the next bucket, 2.
    QTest::newRow("a bucket ran when any of its samples did") << "run: 0 1 0 0 0 0 1 1 0 0"
                                                              << ""
                                                              << "all" << 5 << false << "runs"
                                                              << "0-2 | 6-8";
    // Buckets start at 0, 2 and 4, and the last two ran. No stopped bucket follows to end the
    // period, so it ends at the start of the last one, 4, and not at the newest sample, 5.
    QTest::newRow("a run to the end ends with its last bucket") << "run: 0 0 1 1 1 1"
                                                                << ""
                                                                << "all" << 3 << false << "runs"
                                                                << "2-4";
    QTest::newRow("no run, no period") << "run: 0 0 0"
                                       << ""
                                       << "all" << 10 << true << "runs"
                                       << "";

    // Change marks.
    QTest::newRow("marks where the leak or the error changed")
        << "pressure: 1 2 3 4 5; leak: 0 0 1 1 0; error: 0 3 3 0 0"
        << ""
        << "all" << 10 << false << "marks"
        << "1@2 Код ошибки 3 | 2@3 Утечка | 3@4 Код ошибки 0 | 4@5 Утечки нет";
    // There is nothing before the first sample to compare with, so it is held against nought. Both
    // marks fall on second 0, the leak first, at pressure 0 because the row names none.
    QTest::newRow("the first sample held changes from no leak, no error")
        << "leak: 1 1; error: 2 2"
        << ""
        << "all" << 10 << false << "marks"
        << "0@0 Утечка | 0@0 Код ошибки 2";
    // Sample 1, just before the window, already has the leak, so second 2 gets no mark. The leak
    // ends at 4, which is marked; its return at 6 lies outside.
    QTest::newRow("a window's marks, against the sample before it")
        << "pressure: 0 1 2 3 4 5 6; leak: 0 1 1 1 0 0 1"
        << ""
        << "2-5" << 10 << false << "marks"
        << "4@4 Утечки нет";

    // Band steps.
    QTest::newRow("band steps cut to the window, a repeated band ignored")
        << "flow: 0 1 2 3 4 5 6 7 8 9"
        << "0:1:2 3:1:2 5:2:3 20:4:5"
        << "2-8" << 10 << false << "bands"
        << "2-5 1..2 | 5-8 2..3";
    // The band was read at second 6, yet it is drawn from the window's start at 2, since no
    // earlier one is known.
    QTest::newRow("the first band was held before it was read") << "flow: 0 1 2 3 4 5 6 7 8 9"
                                                                << "6:1:2"
                                                                << "2-8" << 10 << false << "bands"
                                                                << "2-8 1..2";

    // Value ranges.
    QTest::newRow("a flat pressure gets room either side")
        << "pressure: 5 5 5"
        << ""
        << "all" << 10 << false << "range pressure"
        << "4.95..5.05";
    // The room is a tenth of the spread: 0.1 on top gives 1.1, while below it would give -0.1 and
    // is cut at 0.
    QTest::newRow("the pressure's room stops at nought") << "pressure: 0 1"
                                                         << ""
                                                         << "all" << 10 << false << "range pressure"
                                                         << "0..1.1";
    // The band reaches past the samples on both sides. From 4 to 8 the spread is 4 and its tenth
    // 0.4, hence 3.6 to 8.4.
    QTest::newRow("the pressure's range takes in the band")
        << "pressure: 5 6"
        << "0:4:8"
        << "all" << 10 << false << "range pressure"
        << "3.6..8.4";
    // Unlike pressure, power does not follow its samples: a flat 40 still shows the whole 0 to
    // 100.
    QTest::newRow("power spans the whole scale") << "power: 40 40"
                                                 << ""
                                                 << "all" << 10 << false << "range power"
                                                 << "0..100";
    QTest::newRow("power past the scale widens it") << "power: 40 130"
                                                    << ""
                                                    << "all" << 10 << false << "range power"
                                                    << "0..130";
    // Flow starts at 0 and gets 15 percent above its highest value: 10 becomes 11.5.
    QTest::newRow("flow gets room above") << "flow: 0 10"
                                          << ""
                                          << "all" << 10 << false << "range flow"
                                          << "0..11.5";
    // Fifteen percent of nought is nought, so without a least top the axis would have no height.
    QTest::newRow("a flat flow at nought") << "flow: 0 0"
                                           << ""
                                           << "all" << 10 << false << "range flow"
                                           << "0..1";
}

void TestTrend::rules() {
    QFETCH(QString, samples);
    QFETCH(QString, bands);
    QFETCH(QString, window);
    QFETCH(int, buckets);
    QFETCH(bool, runsBySample);
    QFETCH(QString, facet);
    const TLiveHistory history = History(samples);
    const TLiveReadings readings = Readings();
    // The number of buckets and the way runs are told are fixed when the trend is made; the
    // source, the bands and the window come after.
    TTrendSeries trend(buckets, runsBySample ? TRunDetail::Sample : TRunDetail::Bucket);
    // The trend is given pointers, so the history and the readings have to outlive it.
    trend.SetSource(&history, &readings);
    for (const QString &band : bands.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = band.split(':');
        // "3:1:2" is a band read at second 3 from 1 to 2. The bands go in before the window is
        // shown, since that is when the trend is worked out.
        trend.AddBand(parts[0].toLongLong() * 1000, parts[1].toDouble(), parts[2].toDouble());
    }
    if (window == "all")
        trend.ShowWholeHistory();
    else
        trend.ShowWindow(window.section('-', 0, 0).toLongLong() * 1000,
                         window.section('-', 1).toLongLong() * 1000);
    QTEST(Told(trend, facet), "expected");
}

// Nothing held: no line, no run, no mark; the band still spans the window,
// and the axes show a range of their own.
void TestTrend::emptyHistory() {
    const TLiveHistory history(7);
    const TLiveReadings readings = Readings();
    TTrendSeries trend(1000, TRunDetail::Bucket);
    trend.SetSource(&history, &readings);
    // Read 5 s before the window begins and not replaced, so it still holds across all of it.
    trend.AddBand(5000, 0.2, 0.3);
    trend.ShowWindow(10000, 20000);
    for (const char *facet : {"pressure", "power", "flow", "runs", "marks"})
        QVERIFY2(Told(trend, facet).isEmpty(), qPrintable(facet));
    QCOMPARE(Told(trend, "bands"), "10-20 0.2..0.3");
    // The spread of 0.1 would give only 0.01 of room. The least is 0.05 either side, the same as
    // for a flat pressure, hence 0.15 to 0.35.
    QCOMPARE(Told(trend, "range pressure"), "0.15..0.35");
    QCOMPARE(Told(trend, "range power"), "0..100");
    QCOMPARE(Told(trend, "range flow"), "0..1");

    // With neither samples nor bands the pressure falls back on 0 to 1 with its usual tenth on
    // top, checked below as 0..1.1.
    trend.ClearBands();
    trend.ShowWholeHistory();
    QCOMPARE(Told(trend, "bands"), "");
    QCOMPARE(Told(trend, "range pressure"), "0..1.1");
}

// A section without a reading draws no line for it, and its marks and runs
// are missing too; the readings are looked up again at the next window.
void TestTrend::missingReadingsAreNotDrawn() {
    const TLiveHistory history = History("pressure: 1 2; power: 3 4; run: 1 1; leak: 1 1");
    TLiveReadings readings = Readings();
    readings.removeAt(ReadingIndex(readings, "currentPower"));
    // The index is looked up again after the first removal, which has moved the later entries up
    // by one.
    readings.removeAt(ReadingIndex(readings, "isWorking"));
    TTrendSeries trend(1000, TRunDetail::Sample);
    trend.SetSource(&history, &readings);
    trend.ShowWholeHistory();
    QVERIFY(trend.Drawn(TTrendAxis::Pressure));
    QVERIFY(!trend.Drawn(TTrendAxis::Power));
    QCOMPARE(Told(trend, "power"), "");
    QCOMPARE(Told(trend, "runs"), "");
    // The leak is there from the first sample and is marked at that sample's pressure, 1. Leaving
    // out power and runs must not disturb it.
    QCOMPARE(Told(trend, "marks"), "0@1 Утечка");

    // Assigned to the same list the trend points to, so no second SetSource() is needed; showing
    // the window again is what finds the readings.
    readings = Readings();
    trend.ShowWholeHistory();
    QVERIFY(trend.Drawn(TTrendAxis::Power));
    QCOMPARE(Told(trend, "power"), "0:3 | 1:4");
    // The pump still runs at the newest sample, so the period ends there.
    QCOMPARE(Told(trend, "runs"), "0-1");
}

void TestTrend::followingWindow_data() {
    // Seconds: the session's first and newest sample, the view's width and
    // the least stretch shown; the window shown.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("span");
    // The least stretch keeps the window from shrinking to nothing when the session has only just
    // begun.
    QTest::addColumn<int>("least");
    QTest::addColumn<QString>("window");
    QTest::newRow("a minute in a 10-minute view: the whole minute")
        << 1000 << 1060 << 600 << 30 << "1000-1060";
    // First and last are the same second, which would make a window of no width, so it is
    // stretched to 30 s.
    QTest::newRow("one sample: the least stretch") << 1000 << 1000 << 600 << 30 << "1000-1030";
    QTest::newRow("shorter than the least stretch") << 1000 << 1012 << 600 << 30 << "1000-1030";
    // Exactly at the limit: the session of 600 s fills the view and the window does not move yet.
    QTest::newRow("as long as the view") << 1000 << 1600 << 600 << 30 << "1000-1600";
    // From here on the window follows the newest sample: 5000 - 600 = 4400.
    QTest::newRow("longer than the view: its last stretch")
        << 1000 << 5000 << 600 << 30 << "4400-5000";
    // When the two limits conflict the view's width wins: 10 s are shown although the least
    // stretch is 30.
    QTest::newRow("a view narrower than the least stretch")
        << 1000 << 1005 << 10 << 30 << "1000-1010";
}

// A following view shows the whole session until the session outgrows it,
// so the first minute of polling fills the chart.
void TestTrend::followingWindow() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, span);
    QFETCH(int, least);
    // The rows are in seconds and the function takes milliseconds; the LL makes the product 64
    // bits wide, as the time stamps are.
    const TTrendSpan window =
        FollowingWindow(first * 1000LL, last * 1000LL, span * 1000LL, least * 1000LL);
    QTEST(QString::asprintf("%lld-%lld", window.BeginMs / 1000, window.EndMs / 1000), "window");
}

// A main of its own without a GUI, as in the other tests, so each file builds into a separate
// program. The .moc below is needed because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestTrend)
#include "tst_app_trend.moc"
