#pragma once

#include <functional>

class QCoreApplication;

// How the simulator is told to stop from outside: SIGINT and SIGTERM on
// POSIX, Ctrl+C, Ctrl+Break and the console closing on Windows. Each ends the
// event loop, so destructors close the line and the server sockets. Where
// the system has one more signal for it (SIGUSR1), toggleLeak is called on
// the event loop's thread.
bool installStopHandlers(QCoreApplication &app, std::function<void()> toggleLeak);
