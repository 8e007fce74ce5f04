#pragma once

// Ctrl+C (SIGINT), SIGTERM and, on Windows, Ctrl+Break (SIGBREAK, which
// the C library raises for the console's break event) while pidcfg works with devices: the exchange
// in progress finishes, the devices after it are left alone, what was done is printed with a
// summary, and pidcfg ends with InterruptedStatus.

constexpr int InterruptedStatus = 130;

// Catches them while it lives; the previous handlers come back after.
class TInterruptCatcher {
public:
    TInterruptCatcher();
    ~TInterruptCatcher();
    TInterruptCatcher(const TInterruptCatcher &) = delete;
    TInterruptCatcher &operator=(const TInterruptCatcher &) = delete;

private:
    using THandler = void (*)(int);
    THandler FPreviousInt = nullptr;
    THandler FPreviousTerm = nullptr;
    THandler FPreviousBreak = nullptr;
};

// Whether a signal came since the catcher was set up.
bool Interrupted();
