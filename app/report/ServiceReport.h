#pragma once

// The service report of a visit as plain data: which controller, how it is
// set (every setting beside its default and, after a comparison, the file's
// value), what changed in the visit and whether it is stored, the exchanges
// and commands with their times and outcomes, the live readings and their
// chart, the last link check, the errors on the line and the program log's
// last lines about the device. Texts are Russian and numbers are in
// QLocale(), for people; ReportHtml writes it out, the PDF is printed from
// that.

#include "app/report/ReportChart.h"
#include "app/session/SessionJournal.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class TDeviceSession;

// The log lines the report quotes at most.
inline constexpr int ReportLogLines = 50;

struct TReportSetting {
    QString CodeName;
    QString Title;
    QString DeviceValue;  // the device's value as last exchanged
    QString DefaultValue; // empty where the description gives none
    QString FileValue;    // after a comparison with a file, else empty
    // The device's value at the first read of the visit, when it has changed
    // since (else empty).
    QString FirstValue;
    // An edit in the program not yet written to the device, else empty.
    QString EditedValue;
    bool ChangedInSession = false;
    bool NotDefault = false;
    bool DiffersFromFile = false;
};

struct TReportSection {
    QString Name;
    QString Title;
    QList<TReportSetting> Settings;
};

// A text with its time, for the tables of the report.
struct TReportEvent {
    QDateTime Time;
    QString What;
    QString Outcome;
    bool Failed = false;
};

struct TServiceReport {
    QDateTime Created;
    QString ProgramVersion;
    QString Connection; // "Шлюз Modbus TCP, 10.0.0.5", the echo and the pause where set
    QString LineSettings; // RTU: "9600 бод, Четный (EVEN), стоп битов 1"; TCP: empty
    int Address = 0;
    QString DeviceVersion;
    QString PressureUnits;
    // The settings file compared with, empty when none.
    QString ComparedFile;

    QList<TReportSection> Sections; // the live readings' section apart
    int ChangedCount = 0;
    // Whether what was written in the visit is stored in EEPROM, as a sentence.
    QString StoredText;
    QList<TReportEvent> Exchanges;

    // The live readings at the time of the last good sample (none: empty).
    QDateTime LiveTime;
    QList<QPair<QString, QString>> Live; // title, value
    std::optional<TReportChart> Chart;

    // The last link check: its time and its report's lines.
    QDateTime LinkCheckTime;
    QStringList LinkCheck;
    QList<TReportEvent> Errors;
    QStringList LogLines;
};

// What the report says about the program and the comparison.
struct TReportContext {
    QString ProgramVersion;
    // The session's file values were compared (the window's compare mode,
    // pidcfg --compare): the file column is shown, named FileName.
    bool WithFile = false;
};

TServiceReport BuildServiceReport(const TDeviceSession &Session, const TReportContext &Context);

// The last Count non-empty lines of the log file from byte Offset on (from
// its start when the file is now shorter: it was rotated meanwhile).
QStringList LogTail(const QString &FileName, qint64 Offset, int Count);
