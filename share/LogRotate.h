#pragma once

#include <QString>

// Keeps the log below maxLogSize: creates its folder and an empty log when they
// are missing; when the log is larger than maxLogSize, shifts the archives
// <log>.001.zip ... up by one (keeping at most maxArchives), compresses the log
// into a new <log>.001.zip and starts an empty log. Renumbering never replaces
// an archive it does not mean to drop, also after gaps in the numbering.
// Raises EFileOpsError when a file cannot be deleted or renamed and
// EFCreateError when the empty log cannot be created. If no archive could be
// written the log is kept as it is, so nothing is lost; the next rotation
// tries again.
void RotateLog(const QString &fileName, qint64 maxLogSize, int maxArchives);

// The name of archive number `number` of the log: "<log>.001.zip" for 1.
QString LogArchiveName(const QString &fileName, int number);
