#pragma once

#include "share/OrlentaLog.h"

#include <QDir>
#include <QTemporaryDir>

// The program log opened, then a folder put where its file was, so that every
// write fails as it would on a read-only file or a full disk (root ignores
// file permissions). Closes the log when it goes.
class BlockedLog {
public:
    BlockedLog() {
        OpenLog(FDir.filePath(QStringLiteral("pid.log")), false);
        QDir dir(FDir.path());
        dir.remove(QStringLiteral("pid.log"));
        dir.mkdir(QStringLiteral("pid.log"));
    }
    ~BlockedLog() { CloseLog(); }
    BlockedLog(const BlockedLog &) = delete;
    BlockedLog &operator=(const BlockedLog &) = delete;

private:
    QTemporaryDir FDir;
};
