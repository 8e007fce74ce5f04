#pragma once

#include <QString>

#include <cstdio>

// pidcfg's console, the one place that knows the system's: the text pidcfg
// prints is UTF-8 with "\n" line ends on every system.

// Called once at start. On Windows standard output and error are binary, so
// that the C library turns no "\n" into "\r\n" in files and pipes, and the
// console's output code page is UTF-8 for whatever else writes to it.
void SetUpConsole();

// Writes the text and flushes: UTF-8 to a file, a pipe or a terminal; to a
// Windows console as UTF-16 (WriteConsoleW), which shows every letter
// whatever the console's code page.
void WriteText(std::FILE *Stream, const QString &Text);

// Whether standard error is a terminal or console window (progress lines go
// there only then).
bool StandardErrorIsConsole();
