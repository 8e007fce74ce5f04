#pragma once

#include <QByteArray>
#include <QIODevice>

// Fixed-width little-endian fields on a QIODevice, for the parameter store's
// binary form. The byte order is written out by hand so the files are the
// same on every machine.
//
// Reads that find the stream too short raise EReadError "Stream read error";
// writes that the device does not take raise EWriteError. Reads do not wait:
// the device must already hold its data (files, buffers).

void ReadBuffer(QIODevice &S, void *Buffer, qint64 Count);
void WriteBuffer(QIODevice &S, const void *Buffer, qint64 Count);
quint8 ReadByte(QIODevice &S);
void WriteByte(QIODevice &S, quint8 Value);
qint32 ReadInt32(QIODevice &S);
void WriteInt32(QIODevice &S, qint32 Value);
// Reads Count bytes (none when Count <= 0). Memory grows only as the data
// actually arrives, so a damaged size field cannot make us allocate more than
// the stream holds.
QByteArray ReadBlock(QIODevice &S, qint64 Count);

// Read-only stream over a value's data block, which it does not own. It must
// not outlive the value nor a change of the value's contents. Writing fails:
// write() returns -1 and errorString() tells why.
class TParamValueBinaryStream : public QIODevice {
    Q_OBJECT
public:
    TParamValueBinaryStream(const char *Data, qint64 Size, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const char *FData;
    qint64 FSize;
};
