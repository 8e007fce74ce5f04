#include "cli/CliConsole.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

void WriteUtf8(std::FILE *Stream, const QString &Text) {
    const QByteArray bytes = Text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

} // namespace

#ifdef _WIN32

void WriteText(std::FILE *Stream, const QString &Text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        WriteUtf8(Stream, Text);
        return;
    }
    std::fflush(Stream);
    DWORD written = 0;
    ::WriteConsoleW(handle, Text.utf16(), DWORD(Text.size()), &written, nullptr);
}

void SetUpConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool StandardErrorIsConsole() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

#else

void WriteText(std::FILE *Stream, const QString &Text) {
    WriteUtf8(Stream, Text);
}

void SetUpConsole() {}

bool StandardErrorIsConsole() {
    return ::isatty(::fileno(stderr)) != 0;
}

#endif
