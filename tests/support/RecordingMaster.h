#pragma once

// A Modbus master that records what it sends, for tests of the device
// procedures.

#include "modbus/ModbusRtu.h"
#include "modbus/ModbusTcp.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>

// What a master did on the wire: the request frames it sent (address,
// function, data; no framing) and how often its port was closed.
struct WireRecord {
    QList<QByteArray> frames;
    int closes = 0;
};
using SentFrames = std::shared_ptr<WireRecord>;

template <class Transport> class Recording : public Transport {
public:
    template <class... Args>
    explicit Recording(SentFrames sent, Args &&...args)
        : Transport(std::forward<Args>(args)...)
        , FSent(std::move(sent)) {}

    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override {
        FSent->frames.append(
            QByteArray(reinterpret_cast<const char *>(Request.data()), RequestLength));
        return Transport::DoTransaction(Request, Answer, RequestLength, AnswerLength);
    }

    void DoClosePort() override {
        ++FSent->closes;
        Transport::DoClosePort();
    }

private:
    SentFrames FSent;
};

// "0A 03 03 E7 00 2B": each frame's first `head` bytes (all with -1).
inline QStringList hexFrames(const QList<QByteArray> &frames, int head = -1) {
    QStringList out;
    for (const QByteArray &f : frames)
        out << QString::fromLatin1(f.left(head < 0 ? f.size() : head).toHex(' ').toUpper());
    return out;
}
