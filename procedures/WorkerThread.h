#pragma once

#include <QObject>
#include <QThread>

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
