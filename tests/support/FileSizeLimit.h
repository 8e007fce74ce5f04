#pragma once

// Limits the size of the files this process writes, so that a save fails
// part-way as it would on a full disk. POSIX only (RLIMIT_FSIZE); Windows has
// no such limit, and there ok() is false and the test skips.

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(long long bytes) {
#ifndef _WIN32
        if (::getrlimit(RLIMIT_FSIZE, &FOld) != 0)
            return;
        // Past the limit a write fails with EFBIG instead of ending the process.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = FOld;
        small.rlim_cur = rlim_t(bytes);
        FSet = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
#else
        (void)bytes;
#endif
    }
    ~TFileSizeLimit() {
#ifndef _WIN32
        if (FSet)
            ::setrlimit(RLIMIT_FSIZE, &FOld);
        if (FOldHandler)
            std::signal(SIGXFSZ, FOldHandler);
#endif
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

    bool ok() const {
        return FSet;
    }

private:
    bool FSet = false;
#ifndef _WIN32
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
#endif
};
