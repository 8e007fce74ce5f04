/*
 * Maps the live section's settings to typed register offsets, keeps raw samples in a ring and
 * decodes them on demand into numbers, text and CSV. LiveReadingsOf fixes the offsets once;
 * ReadingValue and ReadingText apply them to whatever sample pointer they are given, so readings
 * and samples must come from the same section layout. TLiveHistory stores times and registers in
 * two parallel vectors that share slot numbers, and the CSV functions walk it from the oldest
 * sample to the newest.
 */
#include "app/session/LiveReadings.h"

#include "settings/SettingKinds.h"
#include "settings/SettingsStore.h"
#include "share/AtomicFile.h"
#include "share/Exceptions.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>

TLiveReadings LiveReadingsOf(const TSettingsBlock &Block) {
    TLiveReadings readings;
    qint32 offset = 0;
    for (const auto &setting : Block.Settings) {
        // A setting that matches none of the casts below stays a Word and is later decoded from a
        // single register.
        TReadingKind kind = TReadingKind::Word;
        if (dynamic_cast<const TWordBoolSetting *>(setting.get()))
            kind = TReadingKind::Flag;
        else if (dynamic_cast<const TIntegerSetting *>(setting.get()))
            kind = TReadingKind::Integer;
        else if (dynamic_cast<const TFloatSetting *>(setting.get()))
            kind = TReadingKind::Float;
        readings.append({setting->CodeName, setting->Title, offset, kind});
        // Offsets are running sums: settings of 1, 2 and 1 registers start at 0, 1 and 3.
        offset += setting->RegistersCount();
    }
    return readings;
}

qsizetype ReadingIndex(const TLiveReadings &Readings, const QString &CodeName) {
    // With duplicate names the first one wins.
    for (qsizetype i = 0; i < Readings.size(); ++i)
        if (Readings[i].CodeName.compare(CodeName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

double ReadingValue(const TLiveReading &Reading, const quint16 *Registers) {
    // No bounds are checked here: Registers must point at a whole sample, as
    // TLiveHistory::Registers returns it.
    const quint16 *at = Registers + Reading.Offset;
    switch (Reading.Kind) {
    case TReadingKind::Word:
    case TReadingKind::Flag:
        return ValueFromRegisters<quint16>(at);
    case TReadingKind::Integer:
        return ValueFromRegisters<qint32>(at);
    case TReadingKind::Float:
        return ValueFromRegisters<float>(at);
    }
    return 0;
}

QString ReadingText(const TLiveReading &Reading, const quint16 *Registers) {
    // Passing through double loses nothing, since it holds every 16-bit and 32-bit integer
    // exactly.
    if (Reading.Kind != TReadingKind::Float)
        return QString::number(qint64(ReadingValue(Reading, Registers)));
    const float value = ValueFromRegisters<float>(Registers + Reading.Offset);
    // NaN is written by hand because to_chars may add a sign or a payload to it.
    if (std::isnan(value))
        return QStringLiteral("nan");
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

TLiveHistory::TLiveHistory(qsizetype RegisterCount, qsizetype Capacity)
    : FRegisterCount(std::max<qsizetype>(1, RegisterCount))
    , FCapacity(std::max<qsizetype>(1, Capacity)) {}

void TLiveHistory::Append(qint64 TimeMs, const TRegisters &Registers) {
    // Samples lie back to back with a fixed stride, so one of another length would shift all that
    // follow.
    if (Registers.size() != FRegisterCount)
        return;
    qsizetype slot = 0;
    if (FSize < FCapacity) {
        // Still filling: the storage grows, FFirst stays 0. It grows by
        // doubling but never past the capacity, which a vector left to
        // itself would overshoot by up to half.
        if (FTimes.size() == FTimes.capacity()) {
            // With the default capacity of 172800 the room goes 1024, 2048 and so on to 131072,
            // then to 172800 instead of 262144.
            const size_t room = size_t(std::min(std::max<qsizetype>(1024, 2 * FSize), FCapacity));
            FTimes.reserve(room);
            FRegisters.reserve(room * size_t(FRegisterCount));
        }
        slot = FSize++;
        FTimes.push_back(0);
        FRegisters.resize(size_t(FSize * FRegisterCount));
    } else {
        // The ring is full, so the oldest sample's slot is reused and the next one becomes the
        // oldest. With capacity 3 holding A, B, C, sample D goes to slot 0, FFirst becomes 1 and
        // index 0 now means B.
        slot = FFirst;
        FFirst = (FFirst + 1) % FCapacity;
    }
    FTimes[size_t(slot)] = TimeMs;
    std::copy(Registers.begin(), Registers.end(), FRegisters.begin() + slot * FRegisterCount);
}

void TLiveHistory::Clear() {
    FFirst = 0;
    FSize = 0;
    // clear() keeps the vectors' storage, so MemoryBytes does not drop and refilling needs no new
    // allocation up to the old size.
    FTimes.clear();
    FRegisters.clear();
}

qsizetype TLiveHistory::IndexAt(qint64 TimeMs) const {
    // Binary search for the lower bound, which needs ascending times. For times 10, 20, 30 and
    // TimeMs 20, high drops to 1, then low rises to 1, and index 1 is returned.
    qsizetype low = 0;
    qsizetype high = FSize;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (Time(middle) < TimeMs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype TLiveHistory::MemoryBytes() const {
    return qsizetype(FTimes.capacity() * sizeof(qint64) + FRegisters.capacity() * sizeof(quint16));
}

QString SampleTimeText(qint64 TimeMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(TimeMs);
    // Qt writes no offset for a plain local time, so the value is first converted to a fixed
    // offset equal to the local one at that moment.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QByteArray LiveCsvHeader(const TLiveReadings &Readings) {
    QByteArray line("time");
    for (const TLiveReading &reading : Readings)
        line += ',' + reading.CodeName.toUtf8();
    return line + '\n';
}

QByteArray LiveCsvRow(const TLiveReadings &Readings, qint64 TimeMs, const quint16 *Registers) {
    QByteArray line = SampleTimeText(TimeMs).toLatin1();
    for (const TLiveReading &reading : Readings)
        line += ',' + ReadingText(reading, Registers).toLatin1();
    return line + '\n';
}

QByteArray LiveCsv(const TLiveHistory &History, const TLiveReadings &Readings) {
    // Two full days of samples make some 15 MB: the text is built whole, as
    // every file the program writes, and goes to the disk in one piece.
    QByteArray csv = LiveCsvHeader(Readings);
    for (qsizetype i = 0; i < History.Size(); ++i)
        csv += LiveCsvRow(Readings, History.Time(i), History.Registers(i));
    return csv;
}

QString SaveLiveCsv(const TLiveHistory &History, const TLiveReadings &Readings,
                    const QString &FileName) {
    try {
        WriteFileAtomically(FileName, LiveCsv(History, Readings));
    } catch (const EStreamError &e) {
        // Only stream errors become text for the caller; other exceptions pass through.
        return e.message();
    }
    return {};
}
