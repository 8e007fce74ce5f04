#include "cli/CliInterrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t Signalled = 0;

extern "C" void OnSignal(int) {
    Signalled = 1;
}

} // namespace

TInterruptCatcher::TInterruptCatcher() {
    Signalled = 0;
    FPreviousInt = std::signal(SIGINT, OnSignal);
    FPreviousTerm = std::signal(SIGTERM, OnSignal);
}

TInterruptCatcher::~TInterruptCatcher() {
    std::signal(SIGINT, FPreviousInt);
    std::signal(SIGTERM, FPreviousTerm);
}

bool Interrupted() {
    return Signalled != 0;
}
