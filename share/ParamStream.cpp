/*
 * Moves exact byte counts between memory and a QIODevice, and presents a caller's memory block as
 * a read-only device. The byte, integer and block helpers go through ReadBuffer and WriteBuffer,
 * which finish the whole count or throw, so callers need no status checks. The device copies
 * nothing at construction, so the memory must outlive it.
 */
#include "share/ParamStream.h"

#include "share/Exceptions.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

[[noreturn]] void ThrowReadError() {
    throw EReadError(QStringLiteral("Stream read error"));
}

} // namespace

void ReadBuffer(QIODevice &S, void *Buffer, qint64 Count) {
    char *p = static_cast<char *>(Buffer);
    while (Count > 0) {
        const qint64 n = S.read(p, Count);
        // A read may deliver less than asked, hence the loop. Zero bytes count as failure too, so
        // a sequential device with nothing ready throws instead of waiting.
        if (n <= 0)
            ThrowReadError();
        p += n;
        Count -= n;
    }
}

void WriteBuffer(QIODevice &S, const void *Buffer, qint64 Count) {
    if (Count <= 0)
        return;
    if (S.write(static_cast<const char *>(Buffer), Count) != Count)
        throw EWriteError(QStringLiteral("Stream write error: %1").arg(S.errorString()));
}

quint8 ReadByte(QIODevice &S) {
    quint8 b = 0;
    ReadBuffer(S, &b, 1);
    return b;
}

void WriteByte(QIODevice &S, quint8 Value) {
    WriteBuffer(S, &Value, 1);
}

qint32 ReadInt32(QIODevice &S) {
    uchar bytes[4];
    ReadBuffer(S, bytes, sizeof bytes);
    return qFromLittleEndian<qint32>(bytes);
}

void WriteInt32(QIODevice &S, qint32 Value) {
    uchar bytes[4];
    qToLittleEndian(Value, bytes);
    WriteBuffer(S, bytes, sizeof bytes);
}

QByteArray ReadBlock(QIODevice &S, qint64 Count) {
    QByteArray block;
    if (Count <= 0)
        return block;
    // A random-access device tells us up front whether the bytes are there.
    if (!S.isSequential() && Count > S.size() - S.pos())
        ThrowReadError();
    // Growing in steps keeps a false length on a sequential device from allocating everything at
    // once: 150000 bytes arrive as 65536, 65536 and 18928.
    constexpr qint64 Chunk = 64 * 1024;
    while (Count > 0) {
        const qint64 n = std::min(Count, Chunk);
        const qsizetype old = block.size();
        block.resize(old + n);
        ReadBuffer(S, block.data() + old, n);
        Count -= n;
    }
    return block;
}

TParamValueBinaryStream::TParamValueBinaryStream(const char *Data, qint64 Size, QObject *parent)
    : QIODevice(parent)
    , FData(Data)
    , FSize(Data ? Size : 0) {
    // Opened for writing too, so that a write reaches writeData and fails
    // with our own explanation instead of a warning on the console.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 TParamValueBinaryStream::readData(char *data, qint64 maxSize) {
    // With 10 bytes, position 8 and maxSize 5 this gives 2. At or past the end it gives 0, which
    // ReadBuffer turns into EReadError.
    const qint64 n = std::max<qint64>(0, std::min(maxSize, FSize - pos()));
    if (n > 0)
        std::memcpy(data, FData + pos(), n);
    return n;
}

qint64 TParamValueBinaryStream::writeData(const char *, qint64) {
    setErrorString(
        QStringLiteral("cannot write to TParamValueBinaryStream. It is read-only stream."));
    return -1;
}
