#pragma once

// Stopping a child program as a user or the system does: Ctrl+C, a request
// to end, a kill. POSIX sends SIGINT, SIGTERM and SIGKILL. A Windows console
// program has no signals: a console break (Ctrl+Break, the one console event
// that can be aimed at one process group) stands for both Ctrl+C and the
// request to end, and a kill is TerminateProcess.

#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

enum class TStop { Interrupt, Terminate, Kill };

// Call before start(): on Windows the child shares the test's console (one
// is made where the test has none: a console event travels only within one)
// in a process group of its own, so that the break reaches it and not the
// test.
inline void prepareToStop(QProcess &process) {
#ifdef _WIN32
    if (!::GetConsoleWindow())
        ::AllocConsole();
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
    });
#else
    (void)process;
#endif
}

inline bool stopProcess(QProcess &process, TStop how) {
    if (how == TStop::Kill) {
        process.kill();
        return true;
    }
#ifdef _WIN32
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(process.processId())) != 0;
#else
    return ::kill(pid_t(process.processId()), how == TStop::Interrupt ? SIGINT : SIGTERM) == 0;
#endif
}

// Stops the child as stopProcess does. A Windows console event cannot reach a
// child where the system gives the test no console to share (Wine run
// without a terminal): there the child is killed and the test skipped.
#ifdef _WIN32
#define STOP_PROCESS(process, how)                                                                 \
    do {                                                                                           \
        if (!stopProcess(process, how)) {                                                          \
            process.kill();                                                                        \
            process.waitForFinished();                                                             \
            QSKIP("no console to send the break through");                                         \
        }                                                                                          \
    } while (false)
#else
#define STOP_PROCESS(process, how) QVERIFY(stopProcess(process, how))
#endif
