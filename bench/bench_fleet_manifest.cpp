// The check of a fleet manifest before anything is sent (ReadFleetManifest):
// wall time for manifests of N/8, N/4, N/2 and N rows, and the time per row.
// The rows spread over gateways of 247 controllers each, every row with a
// set value of its own and a settings file beside the manifest, so every
// check a row can have takes place. A time per row that stays flat is a
// check that grows linearly with the rows.
// Usage: bench_fleet_manifest [rows] (default 100000).
//
// Debug build, two cores shared with other builds: 100,000 rows in 2.4 s,
// 24 us a row, the same from 12,500 rows up. With the settings description
// loaded anew for every row's set values, 100,000 rows took 33 s (a minute
// under a profiler), the time per row growing with the rows (370 us at
// 12,500, 610 us at 100,000).

#include "app/commissioning/FleetManifest.h"
#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// A manifest of Rows rows: gateway 10.0.G.H, addresses 1 to 247 on each.
bool WriteManifest(const QString &Path, int Rows) {
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "line,address,file,set\n";
    for (int i = 0; i < Rows; ++i) {
        const int gateway = i / 247;
        text += QStringLiteral("tcp:10.0.%1.%2:502,%3,a.dat,\"pidP=%4,%5;pumpRestTime=%6\"\n")
                    .arg(gateway / 256)
                    .arg(gateway % 256)
                    .arg(i % 247 + 1)
                    .arg(i % 10)
                    .arg(i % 100)
                    .arg(i % 10801)
                    .toUtf8();
    }
    return file.write(text) == text.size();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(8, QByteArray(argv[1]).toInt()) : 100000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    TDeviceConfig config;
    LoadSettingsPatterns(config);
    if (!SaveSettingsToFile(config, dir.filePath(QStringLiteral("a.dat"))).Success)
        return 1;
    std::printf("%10s %10s %12s\n", "rows", "seconds", "us per row");
    for (const int part : {8, 4, 2, 1}) {
        const int count = rows / part;
        const QString manifest = dir.filePath(QStringLiteral("m%1.csv").arg(count));
        if (!WriteManifest(manifest, count))
            return 1;
        QElapsedTimer timer;
        timer.start();
        const qsizetype read = ReadFleetManifest(manifest).size();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (read != count)
            return 1;
        std::printf("%10d %10.2f %12.1f\n", count, seconds, seconds * 1e6 / count);
        std::fflush(stdout);
    }
    return 0;
}
