#pragma once

#include "cli/CliOptions.h"
#include "procedures/ModBusProcedures.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

// A fresh Modbus master for the connection; the thread it is given to owns it.
std::unique_ptr<TModbusInterface> CreateModbus(const TCliConnection &Connection);

// The time-out handed to the threads (milliseconds; the TCP master has its own).
int DefaultTimeout(const TCliConnection &Connection);

// How one exchange with a device ended.
struct TExchangeOutcome {
    bool Success = false;
    quint8 ErrorCode = 0;
    // The text the window would show: the last Modbus error, or the
    // "Class: message" of an error that was not a Modbus failure.
    QString ErrorText;
};

// Takes the outcome of a finished exchange thread and clears the last Modbus
// error, as the window's termination handlers do.
TExchangeOutcome TakeOutcome(const TDeviceExchangeThread &Thread);

// Starts an exchange thread with StartThread (the arguments of its
// constructor up to the termination handler) and waits in an event loop
// until its termination handler has run on this thread. The thread frees
// itself afterwards; the deferred delete is carried out before returning.
template <class T, class... Args> TExchangeOutcome RunExchange(Args &&...args) {
    TExchangeOutcome outcome;
    QEventLoop loop;
    ClearModbusError();
    StartThread<T>(std::forward<Args>(args)..., [&](QObject *sender) {
        outcome = TakeOutcome(*static_cast<TDeviceExchangeThread *>(sender));
        loop.quit();
    });
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome;
}
