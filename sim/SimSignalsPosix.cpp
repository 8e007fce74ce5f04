/*
 * Turns SIGINT, SIGTERM and SIGUSR1 into work on the event loop. The handler writes the signal
 * number into a pipe, and a notifier on the read end calls toggleLeak for SIGUSR1 and quits for
 * the others. The pipe exists before the handlers are installed, so none writes to descriptor -1.
 */
#include "sim/SimSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = char(number);
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

bool installStopHandlers(QCoreApplication &app, std::function<void()> toggleLeak) {
    // Non-blocking at both ends: the read loop below stops at an empty pipe instead of hanging the
    // event loop, and a full pipe cannot block the handler.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app,
                     [&app, toggleLeak = std::move(toggleLeak)] {
                         char byte;
                         while (::read(signalPipe[0], &byte, 1) > 0) {
                             if (byte == SIGUSR1)
                                 toggleLeak();
                             else
                                 app.quit();
                         }
                     });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGUSR1, &action, nullptr) == 0;
}
