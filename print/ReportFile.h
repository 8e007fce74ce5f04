#pragma once

// Writes the service report to a file, HTML or PDF by the file name's
// extension, whole or not at all: an existing file stays as it was when the
// report cannot be written.

#include "app/report/ServiceReport.h"

#include <QString>

// Raises EFCreateError or EWriteError with the text to show, or Exception for
// a name that is neither .html nor .pdf.
void SaveServiceReport(const TServiceReport &Report, const QString &FileName);
