#pragma once

#include "modbus/ModBusInterface.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>

// The RTU master over any byte stream: a serial line (TModbusRTU) or a TCP
// connection to a serial converter (TModbusRtuOverTcp). The frame travels
// with its CRC-16. The answer is read as it arrives and ends the moment it is
// complete; its first bytes tell how long it is. Whole frames that are not
// the answer to our request (a neighbour's late answer, a device's repeated
// one) are set aside and the answer is awaited further. With the echo on, the
// request's own bytes come back first (an adapter without echo suppression)
// and are compared before the answer is read.
class TModbusRtuStream : public TModbusInterface {
public:
    // What a time-out of 0 (or less) means: the shortest wait a real line
    // allows, a USB adapter's batching and the device's turnaround included.
    static constexpr int ZeroTimeoutMs = 50;
    // Silence that ends an answer whose length cannot be told: a function we
    // never ask for. Well above the 16 ms in which USB serial adapters hand
    // bytes over. Inside an answer of ours a pause may last the time-out: a
    // loaded computer, an adapter's latency timer or a converter can stall a
    // frame for longer than the gap. A complete answer never waits for either.
    static constexpr int AnswerGapMs = ZeroTimeoutMs;

    bool DoTransaction(TModbusBuffer &Request, TModbusBuffer &Answer, int RequestLength,
                       int &AnswerLength) override;

    // Whether the request's bytes come back before the answer.
    void SetEcho(bool On) { FEcho = On; }
    bool Echo() const { return FEcho; }

    // The checks of a received RTU frame (length, CRC) on BytesRead bytes of
    // Answer, of which Expected were awaited (0: the length could not be
    // told); on success AnswerLength is the frame without its CRC. Exposed
    // for the fuzz target.
    static bool CheckRtuAnswer(const TModbusBuffer &Answer, int BytesRead, int Expected,
                               int &AnswerLength);

    // The error 9 text of an answer that never began (nothing but silence
    // within the time-out), as opposed to one cut short.
    static QString SilenceText();
    // The error 21 text of our own request read back where the answer was
    // awaited: the line echoes and the echo is not expected.
    static QString UnexpectedEchoText();

protected:
    using Clock = std::chrono::steady_clock;

    // Readies the stream for a request: drops what came in since the last
    // answer (the rest of a late one, noise), connects if need be.
    virtual bool BeginExchange() = 0;
    // Sends the whole frame; on failure the error is recorded.
    virtual bool Send(const quint8 *Frame, int Size) = 0;
    // Waits up to WaitMs (at least 1) for the first byte, then returns at
    // once with what has arrived, up to Size bytes; nothing in time is no
    // failure (Got 0). On failure the error is recorded.
    virtual bool Receive(quint8 *Into, int Size, quint32 WaitMs, int &Got) = 0;
    // Called when the answer to Request (its frame, CRC included) failed its
    // checks, with the bytes read (the frame and what came along behind it):
    // the transport may name the cause better (another protocol on the stream).
    virtual void AnswerRefused(const quint8 *, const quint8 *, int) {}

    // Sets the time-out (milliseconds, 0 or less: ZeroTimeoutMs) and the
    // silence that ends an answer of unknown length.
    void SetTimeouts(int TimeoutMs, int GapMs);
    int TimeoutMs() const { return FTimeoutMs; }
    int GapMs() const { return FGapMs; }
    // A new connection or a reopened port: earlier answers say nothing.
    void ForgetAnswers() { FTaken.clear(); }

private:
    // Reads back the echo of the Size bytes of Frame; false with the error
    // recorded when it is missing, short or different.
    bool ReceiveEcho(const quint8 *Frame, int Size);
    // Reads the answer to Request into Answer; Received counts its bytes
    // (CRC included), Expected what its first bytes announced (0: unknown),
    // Held all bytes read into Answer (what came along behind the answer).
    // Frames that are not the answer are set aside; if nothing else comes in
    // time, the first of them is handed over for the checks to name.
    bool ReceiveAnswer(const QByteArray &Request, TModbusBuffer &Answer, int &Received,
                       int &Expected, int &Held);
    // Reads one frame to the front of Line, which holds Held bytes already
    // (what came behind the last frame). Length is the frame's bytes (0: none
    // began by BeginBy), Expected its announced length (0: unknown).
    bool ReadFrame(TModbusBuffer &Line, int &Held, Clock::time_point BeginBy, int &Length,
                   int &Expected);
    // Whether the whole frame of Length bytes (good CRC) answers someone else
    // or repeats an answer already taken; then it is traced as set aside.
    bool NotOurs(const QByteArray &Request, const quint8 *Frame, int Length) const;

    int FTimeoutMs = ZeroTimeoutMs;
    int FGapMs = AnswerGapMs;
    bool FEcho = false;
    // The last answer taken from each address and the request it answered:
    // a repeat of it is no answer to another request.
    struct TTakenAnswer {
        QByteArray Request;
        QByteArray Answer;
    };
    QHash<quint8, TTakenAnswer> FTaken;
};

// Whether the Size bytes at Bytes begin with a whole RTU answer frame of our
// functions with a good CRC; Length is then its size, CRC included.
bool IsRtuAnswerFrame(const quint8 *Bytes, int Size, int &Length);
