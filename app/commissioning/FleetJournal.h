#pragma once

// The journal of a fleet run: JSON Lines, one object per finished row,
// appended and pushed to the disk before the next row is reported. A run
// killed at any moment leaves at most a last line cut short; reading takes
// every complete line and opening for more cuts that tail off first, so the
// file stays valid line by line.

#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

class TFleetJournal {
public:
    // The records of FileName's complete lines (a line cut short, or one
    // that is no JSON object, is left out). A missing file has none; raises
    // EFOpenError for one that exists and cannot be read.
    static QList<QJsonObject> Read(const QString &FileName);

    // Opens FileName for appending (created when missing) after cutting off
    // a last line that was not finished. Raises EFOpenError.
    void Open(const QString &FileName);
    // Appends one record as a line and syncs it to the disk; safe to call
    // from several threads. Returns the error text, empty on success.
    QString Append(const QJsonObject &Record);

private:
    QMutex FLock;
    QFile FFile;
};
