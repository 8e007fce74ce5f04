#pragma once

#include <QString>

// The program log: one process-wide UTF-8 text file, written from any thread
// under one lock, rotated into ZIP archives when it grows too large.

// Starts the log; a failing first rotation disables logging for the run.
void OpenLog(const QString &fileName, bool verbose);
// Appends an entry (an empty line, the time stamp, two spaces, the text) or,
// with newEntry false, a continuation line. Does nothing before OpenLog.
void WriteLog(const QString &text, bool newEntry = true);
// Trace lines are written only when this is true; the log itself never filters.
bool IsVerboseLog();
void SetVerboseLog(bool value);
void CloseLog();
// The file the log writes to; empty when no log is open.
QString LogFileName();
