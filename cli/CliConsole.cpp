#include "cli/CliConsole.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32

void SetUpConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool StandardErrorIsConsole() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

#else

void SetUpConsole() {}

bool StandardErrorIsConsole() {
    return ::isatty(::fileno(stderr)) != 0;
}

#endif
