/*
 * Writes text to a C stream so that Cyrillic survives: a Windows console gets UTF-16 directly,
 * while files, pipes and other platforms get UTF-8 bytes.
 */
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
    // The length is that of the encoded bytes, not of the QString: a Cyrillic letter is one UTF-16
    // unit but two bytes.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

} // namespace

#ifdef _WIN32

namespace {

// The stream's console, or none for a file, a pipe or the NUL device (which
// _isatty takes for a terminal).
HANDLE ConsoleOf(std::FILE *Stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

} // namespace

void WriteText(std::FILE *Stream, const QString &Text) {
    const HANDLE console = ConsoleOf(Stream);
    if (!console) {
        WriteUtf8(Stream, Text);
        return;
    }
    // WriteConsoleW bypasses the stdio buffer, so anything still buffered must go out first or it
    // would appear after this text.
    std::fflush(Stream);
    DWORD written = 0;
    ::WriteConsoleW(console, Text.utf16(), DWORD(Text.size()), &written, nullptr);
}

// Binary mode stops the C runtime from expanding "\n" to "\r\n" in redirected output.
void SetUpConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool StandardErrorIsConsole() {
    return ConsoleOf(stderr) != nullptr;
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
