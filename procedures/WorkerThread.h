#pragma once

#include "share/Exceptions.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <utility>

// The termination handler of a worker thread. It runs on the thread that
// created the worker (the main thread), after the worker's run() has ended,
// and receives the worker as its sender.
using TNotifyEvent = std::function<void(QObject *sender)>;

// Wires a worker's end to its handler. The connection is queued into the
// worker object's own thread (the creator's), so the handler never runs on
// the worker thread. A self-freeing worker is deleted after the handler.
inline void ConnectTermination(QThread *thread, TNotifyEvent onTerminate, bool freeOnTerminate) {
    QObject::connect(thread, &QThread::finished, thread,
                     [thread, onTerminate = std::move(onTerminate), freeOnTerminate] {
                         if (onTerminate)
                             onTerminate(thread);
                         if (freeOnTerminate)
                             thread->deleteLater();
                     });
}

// Builds a worker and starts it. Workers are started here rather than in
// their constructors: a thread started inside a base constructor could call
// the virtual work of an object whose derived part is not built yet.
// A self-freeing worker owns itself; keep no pointer past its handler.
template <class T, class... Args> T *StartThread(Args &&...args) {
    T *thread = new T(std::forward<Args>(args)...);
    thread->start();
    return thread;
}

// Runs Work where nothing may escape: an exception that leaves a thread's
// run() ends the program. Returns the "Class: message" text of whatever Work
// raised, our errors, the standard ones (std::bad_alloc) and any other, and
// an empty text when it raised nothing.
template <class F> QString CatchAtEdge(F &&Work) noexcept {
    try {
        try {
            Work();
            return QString();
        } catch (const std::exception &e) {
            return DescribeException(e);
        } catch (...) {
            return QStringLiteral("UnknownException: исключение неизвестного типа");
        }
    } catch (...) {
        // Describing it failed as well, for want of memory: a literal needs none.
        return QStringLiteral("std::bad_alloc");
    }
}

// Opens the port of Modbus, runs Work when it opened, and closes the port on
// every way out. Returns the text of the first error raised (see CatchAtEdge).
template <class TModbus, class F> QString RunOnOpenPort(TModbus &Modbus, F &&Work) noexcept {
    bool opened = false;
    QString failure = CatchAtEdge([&] {
        opened = Modbus.DoOpenPort();
        if (opened)
            Work();
    });
    if (opened) {
        const QString closing = CatchAtEdge([&] { Modbus.DoClosePort(); });
        if (failure.isEmpty())
            failure = closing;
    }
    return failure;
}
