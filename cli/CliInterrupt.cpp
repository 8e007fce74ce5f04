#include "cli/CliInterrupt.h"

#include <atomic>
#include <csignal>

namespace {

// Read by the workers of a fleet run as well: an atomic that needs no lock
// is safe both in a signal handler and across threads.
std::atomic<bool> Signalled = false;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) {
    Signalled = true;
}

} // namespace

TInterruptCatcher::TInterruptCatcher() {
    Signalled = false;
    FPreviousInt = std::signal(SIGINT, OnSignal);
    FPreviousTerm = std::signal(SIGTERM, OnSignal);
#ifdef SIGBREAK
    FPreviousBreak = std::signal(SIGBREAK, OnSignal);
#endif
}

TInterruptCatcher::~TInterruptCatcher() {
    std::signal(SIGINT, FPreviousInt);
    std::signal(SIGTERM, FPreviousTerm);
#ifdef SIGBREAK
    std::signal(SIGBREAK, FPreviousBreak);
#endif
}

bool Interrupted() {
    return Signalled;
}
