#include "ui/ParentConsole.h"

#ifdef _WIN32

#include <cstdio>
#include <io.h>
#include <windows.h>

void UseParentConsole() {
    // Redirected output already has a handle; leave it as it is.
    if (::_fileno(stdout) >= 0 && ::_get_osfhandle(::_fileno(stdout)) >= 0)
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    ::SetConsoleOutputCP(CP_UTF8);
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

#else

void UseParentConsole() {}

#endif
