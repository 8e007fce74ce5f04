// Lines per second of WriteLog from one and from four threads, beside a bare
// open-append-close loop writing the same bytes on the same file system: the
// log opens and closes its file for every line, so the bare loop is the floor
// it cannot beat. Usage: bench_log [folder] (default: a temporary folder).

#include "share/OrlentaLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int TotalLines = 40000;
const QString Text = QStringLiteral("Ошибка обмена: устройство 17 не отвечает (таймаут 1000 мс)");

double linesPerSecond(int threads, const std::function<void()> &writeOne) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&writeOne, threads] {
            for (int i = 0; i < TotalLines / threads; ++i)
                writeOne();
        });
    for (std::thread &worker : workers)
        worker.join();
    return TotalLines * 1e9 / double(timer.nsecsElapsed());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/bench_log-XXXXXX"
                                   : QString());
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }

    const QByteArray bareName = QFile::encodeName(scratch.filePath("bare.log"));
    const QByteArray line =
        "\r\n" +
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss.zzz")).toUtf8() +
        "  " + Text.toUtf8() + "\r\n";
    const auto bareWrite = [&bareName, &line] {
        const int fd = ::open(bareName.constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size())
            std::abort();
        ::close(fd);
    };

    OpenLog(scratch.filePath("app.log"), false);
    const auto logWrite = [] {
        WriteLog(Text);
    };

    std::printf("folder: %s, %d lines per run\n", qPrintable(scratch.path()), TotalLines);
    for (int threads : {1, 4}) {
        const double bare = linesPerSecond(threads, bareWrite);
        const double log = linesPerSecond(threads, logWrite);
        std::printf("%d thread(s): WriteLog %.0f lines/s, bare open-append-close %.0f lines/s "
                    "(%.0f%%)\n",
                    threads, log, bare, 100.0 * log / bare);
    }
    CloseLog();
    return 0;
}
