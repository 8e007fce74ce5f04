#pragma once

#include <QString>
#include <QStringList>

// Reading what the program log wrote, for tests that check trace lines.
QString readLogFile(const QString &fileName);
// Empty when every entry occurs in text after the one before it; otherwise
// the first entry that does not, followed by the whole text.
QString missingInOrder(const QString &text, const QStringList &entries);
