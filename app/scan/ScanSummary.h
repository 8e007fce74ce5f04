#pragma once

// What a finished scan says beyond the devices it found: per line setting
// how many addresses were silent, garbled or answered with an exception;
// the addresses that look like two devices on one address; and, when
// nothing was found, the most likely reason. The found page and
// `pidcfg scan` show it.

#include "procedures/SegmentScan.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TScanSummary {
    // A table: the line setting (Modbus RTU only), the addresses probed,
    // found, silent, garbled, with an exception, with a failed link.
    QStringList Headers;
    QList<QStringList> Rows;
    bool HasLineColumn = false;
    // Line settings at which every address was silent are left out of the
    // table; this line counts them (empty when none was left out).
    QString QuietNote;
    // "Адрес 10: возможно, несколько устройств с одним адресом (...)".
    QStringList Suspects;
    // When nothing was found: the likely reason, in plain words; else empty.
    QString Reason;
};

// Built from the scan's tallies; the scan must have ended.
TScanSummary SummarizeScan(const TSegmentScanThread &Scan);
// "Устройства не найдены. " and the reason, for the user.
QString NothingFoundText(const TScanSummary &Summary);

// The question a scan's LinkTrouble message asks: the trouble, the last
// Modbus error, and whether to go on.
QString ScanLinkQuestion(TScanLinkTrouble Trouble, const QString &ErrorText);
