#include "sim/SimSignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace {

QCoreApplication *stopped = nullptr;

// Runs on a thread the system makes for the event; the quit is queued to the
// event loop. Returning TRUE keeps the process alive until main returns.
BOOL WINAPI onConsoleEvent(DWORD) {
    if (stopped)
        QMetaObject::invokeMethod(stopped, &QCoreApplication::quit, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

bool installStopHandlers(QCoreApplication &app, std::function<void()>) {
    stopped = &app;
    return ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}
