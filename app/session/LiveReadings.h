#pragma once

// The live readings of a controller (the section "currentData": pressure,
// power, flow, counters, the leak sensor, the run indicator, the error code)
// as numbers over time: what one poll brought, the history of a session's
// polls, and that history as CSV. The window's chart and `pidcfg watch` read
// them from here.
//
// The history keeps each sample as the device sent it: its time and its
// registers (14 words, 28 bytes), nothing decoded and no text, so a day at
// one sample a second stays a few megabytes. A reading is decoded when it is
// asked for, by the same rule the settings use.

#include "modbus/ModBusInterface.h"
#include "settings/CommonData.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class TSettingsBlock;

// The section whose registers a poll reads.
inline constexpr char LiveSectionName[] = "currentData";

enum class TReadingKind {
    Word,    // 16-bit unsigned
    Flag,    // yes/no, 0 or 1
    Integer, // 32-bit signed
    Float,   // single precision
};

// One reading of the section: its code name and title, where its registers
// start (counted from the section's first register) and how they are read.
struct TLiveReading {
    QString CodeName;
    QString Title;
    qint32 Offset = 0;
    TReadingKind Kind = TReadingKind::Word;
};
using TLiveReadings = QList<TLiveReading>;

// The readings of the section in its order.
TLiveReadings LiveReadingsOf(const TSettingsBlock &Block);
// The reading's index by code name (case-insensitive), -1 when absent.
qsizetype ReadingIndex(const TLiveReadings &Readings, const QString &CodeName);
// The reading's value in a sample's registers (a float's NaN stays NaN).
double ReadingValue(const TLiveReading &Reading, const quint16 *Registers);
// The same as text in the C locale: integers as they are, a float in the
// shortest form that reads back as the same float ("2.35", "nan").
QString ReadingText(const TLiveReading &Reading, const quint16 *Registers);

// How one poll ended.
struct TLivePoll {
    bool Success = false;
    // When the poll ended, milliseconds since the epoch (UTC).
    qint64 TimeMs = 0;
    // Success: the section's registers.
    TRegisters Registers;
    // Failure: the Modbus error, or the text of whatever else stopped it.
    TModbusError Error = TModbusError::meNone;
    QString ErrorText;
    // The time of the last good sample of the session, 0 when there was none.
    qint64 LastGoodMs = 0;
};

// The samples of a session: a ring that keeps the newest Capacity samples and
// drops the oldest beyond them. Index 0 is the oldest sample held. Memory
// grows with the samples up to the capacity and is never taken before.
class TLiveHistory {
public:
    // A day at the shortest poll interval (0.5 s), two days at one second.
    static constexpr qsizetype DefaultCapacity = 2 * 24 * 3600;

    explicit TLiveHistory(qsizetype RegisterCount = 14, qsizetype Capacity = DefaultCapacity);

    // A sample of another length than RegisterCount is not taken.
    void Append(qint64 TimeMs, const TRegisters &Registers);
    void Clear();

    qsizetype Size() const { return FSize; }
    qsizetype Capacity() const { return FCapacity; }
    qsizetype RegisterCount() const { return FRegisterCount; }
    qint64 Time(qsizetype Index) const { return FTimes[Slot(Index)]; }
    const quint16 *Registers(qsizetype Index) const {
        return FRegisters.data() + Slot(Index) * FRegisterCount;
    }
    // The first sample at or after TimeMs (Size() when none); the samples
    // are in the order they came, which is the order of their times unless
    // the clock was set back.
    qsizetype IndexAt(qint64 TimeMs) const;
    // What the samples take, in bytes (the storage reserved so far).
    qsizetype MemoryBytes() const;

private:
    qsizetype Slot(qsizetype Index) const { return (FFirst + Index) % FCapacity; }

    qsizetype FRegisterCount;
    qsizetype FCapacity;
    qsizetype FFirst = 0;
    qsizetype FSize = 0;
    std::vector<qint64> FTimes;
    std::vector<quint16> FRegisters;
};

// A sample's time as CSV and `pidcfg watch` write it: ISO 8601 in local time
// with its offset and milliseconds, "2024-05-17T14:03:07.250+03:00".
QString SampleTimeText(qint64 TimeMs);

// CSV of the samples: a header "time" and the readings' code names, then a
// row per sample, comma-separated, numbers in the C locale.
QByteArray LiveCsvHeader(const TLiveReadings &Readings);
QByteArray LiveCsvRow(const TLiveReadings &Readings, qint64 TimeMs, const quint16 *Registers);
// The whole history as CSV: the header, then a row per sample.
QByteArray LiveCsv(const TLiveHistory &History, const TLiveReadings &Readings);
// Writes it to a file, all or nothing (share/AtomicFile). Returns the error
// to show, empty on success.
QString SaveLiveCsv(const TLiveHistory &History, const TLiveReadings &Readings,
                    const QString &FileName);
