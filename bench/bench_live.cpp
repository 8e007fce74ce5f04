// The live readings' costs, each printed as a ratio beside its limit:
// - the window polling a controller every second for a while (10 minutes
//   unless told): the CPU the program used, from /proc/self/stat, as a share
//   of one core (limit 2 %), and how much its resident memory grew (limit
//   2 MB). devicesim runs as a child process so that its work is not counted.
// - a history holding 24 hours at one sample a second, and a full ring: the
//   memory the samples take (limit 10 MB);
// - the chart's redraw of a 10-minute view out of a full day: the series
//   rebuilt and the chart painted into an image (limit 5 ms, median).
// Usage: bench_live [minutes] (default 10; fractions allowed, 0.5 for 30 s).

#include "tests/support/DeviceSimProcess.h"

#include "app/session/LiveReadings.h"
#include "settings/SettingsStore.h"
#include "ui/AppSetup.h"
#include "ui/DevicePage.h"
#include "ui/Dialogs.h"
#include "ui/TrendChart.h"
#include "ui/VeltronMain.h"

#include <QApplication>
#include <QChartView>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// User and system time of this process, seconds.
double CpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name in parentheses; utime and stime are
    // the 14th and 15th of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Resident memory, kilobytes.
qint64 RssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Lets the program run for Ms, sleeping while it has nothing to do.
void RunEvents(qint64 Ms) {
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void WindowPolling(double Minutes) {
    DeviceSimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0")});
    if (!sim.error().isEmpty()) {
        std::printf("devicesim: %s\n", qPrintable(sim.error()));
        return;
    }
    QTemporaryDir dir;
    SetMessageDlgHook([](const QString &Text, TMsgDlgType, TMsgDlgButtons) {
        std::printf("message box: %s\n", qPrintable(Text));
        return TModalResult::mrOK;
    });
    TMainWindowOptions options;
    options.LogFile = dir.filePath(QStringLiteral("bench.log"));
    options.ProgramSettingsFile = dir.filePath(QStringLiteral("bench.sav"));
    TFormMain form(options);
    form.resize(1240, 880);
    form.show();
    form.findChild<QTabWidget *>(QStringLiteral("PageControlProtocolSelect"))->setCurrentIndex(1);
    form.findChild<QLineEdit *>(QStringLiteral("EditTCPAddress"))->setText("127.0.0.1");
    form.findChild<QLineEdit *>(QStringLiteral("EditTCPPort"))
        ->setText(QString::number(sim.tcpPort()));
    form.findChild<QDoubleSpinBox *>(QStringLiteral("SpinLiveInterval"))->setValue(1.0);
    form.findChild<QPushButton *>(QStringLiteral("ButtonFactorySettings"))->click();
    RunEvents(5000); // opened, the first polls drawn, caches warm
    if (!form.Session().Live().PollingOn()) {
        std::printf("window polling: the device page did not open\n");
        return;
    }
    const qint64 samplesBefore = form.Session().Live().History().Size();
    const qint64 rssBefore = RssKb();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunEvents(qint64(Minutes * 60000));
    const double cpu = CpuSeconds() - cpuBefore;
    const double seconds = wall.elapsed() / 1000.0;
    const double rssGrowthMb = (RssKb() - rssBefore) / 1024.0;
    const double share = 100.0 * cpu / seconds;
    std::printf("window polling at 1 s for %.1f min: %lld samples, CPU %.2f %% of a core, ratio "
                "%.2f (limit 2 %%); RSS growth %.2f MB, ratio %.2f (limit 2 MB)\n",
                seconds / 60, qint64(form.Session().Live().History().Size() - samplesBefore), share,
                share / 2.0, rssGrowthMb, rssGrowthMb / 2.0);
}

// A day of made-up samples at one second, the pressure swinging.
TLiveHistory DayOfSamples(const TDeviceConfig &Config, qsizetype Samples, qsizetype Capacity) {
    qint32 first = 0;
    qint32 count = 0;
    Config.at(1)->RegistersToRead(first, count);
    TLiveHistory history(count, Capacity);
    TRegisters registers(count);
    const qint64 start = 1715900000000;
    for (qsizetype i = 0; i < Samples; ++i) {
        const float pressure = 0.2f + 0.05f * float((i % 120) - 60) / 60.0f;
        const auto bits = std::bit_cast<quint32>(pressure);
        registers[0] = quint16(bits);
        registers[1] = quint16(bits >> 16);
        registers[11] = quint16((i / 60) % 2); // the pump runs every other minute
        history.Append(start + i * 1000, registers);
    }
    return history;
}

void HistoryMemory(const TDeviceConfig &Config) {
    const qint64 before = RssKb();
    const TLiveHistory day = DayOfSamples(Config, 24 * 3600, TLiveHistory::DefaultCapacity);
    const qint64 grown = RssKb() - before;
    const double mb = day.MemoryBytes() / 1048576.0;
    std::printf("history of 24 h at 1 s (%lld samples): %.2f MB (RSS grew %.2f MB), ratio %.2f "
                "(limit 10 MB)\n",
                qint64(day.Size()), mb, grown / 1024.0, mb / 10.0);
    const TLiveHistory full =
        DayOfSamples(Config, TLiveHistory::DefaultCapacity, TLiveHistory::DefaultCapacity);
    const double fullMb = full.MemoryBytes() / 1048576.0;
    std::printf("full ring (%lld samples, 24 h at 0.5 s): %.2f MB, ratio %.2f (limit 10 MB)\n",
                qint64(full.Size()), fullMb, fullMb / 10.0);
}

void ChartRedraw(const TDeviceConfig &Config) {
    const TLiveHistory history = DayOfSamples(Config, 24 * 3600, TLiveHistory::DefaultCapacity);
    const TLiveReadings readings = LiveReadingsOf(*Config.at(1));
    TTrendChart chart;
    chart.resize(620, 640);
    chart.SetSource(&history, &readings);
    chart.SetBand(history.Time(0), 0.15, 0.25);
    chart.show();
    QApplication::processEvents();
    QImage image(chart.View()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> rebuild, total;
    for (int run = 0; run < 60; ++run) {
        QElapsedTimer timer;
        timer.start();
        chart.SamplesChanged();
        const double series = timer.nsecsElapsed() / 1e6;
        QPainter painter(&image);
        chart.View()->render(&painter);
        painter.end();
        rebuild.push_back(series);
        total.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(rebuild.begin(), rebuild.end());
    std::sort(total.begin(), total.end());
    const double median = total[total.size() / 2];
    std::printf("chart redraw, 10-minute view of a full day: series %.2f ms, with painting %.2f "
                "ms, ratio %.2f (limit 5 ms)\n",
                rebuild[rebuild.size() / 2], median, median / 5.0);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    SetupAppFonts();
    const double minutes = argc > 1 ? std::max(0.05, QByteArray(argv[1]).toDouble()) : 10.0;
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    HistoryMemory(config);
    ChartRedraw(config);
    WindowPolling(minutes);
    return 0;
}
