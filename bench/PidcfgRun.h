#pragma once

// What the pidcfg benchmarks share: running the built pidcfg to its end, and
// the median of the rounds.

#include <QList>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Runs pidcfg; false (with its error output) when it does not succeed.
inline bool Pidcfg(const QStringList &arguments) {
    QProcess p;
    p.start(QStringLiteral(PIDCFG_EXECUTABLE), arguments);
    if (p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    std::fprintf(stderr, "pidcfg %s failed (%s, status %d): %s\n",
                 qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(p.errorString()),
                 p.exitCode(), p.readAllStandardError().constData());
    return false;
}

inline double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
