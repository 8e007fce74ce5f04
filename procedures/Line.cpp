#include "procedures/Line.h"

#include <QEventLoop>
#include <QPointer>

#include <utility>

TLine::TLine(QObject *Parent)
    : QObject(Parent) {
    connect(&FWorker, &TPollWorker::Finished, this, &TLine::ReadFinished);
}

TLine::~TLine() = default;

void TLine::SetKeepOpen(bool On) {
    FKeepOpen = On;
    if (!On)
        Release();
}

void TLine::Release() {
    FWorker.ReleasePort();
}

void TLine::Read(const TPollRequest &Request, TMakeModbus MakeModbus, TReadDone Done) {
    FQueue.push_back({Request, std::move(MakeModbus), std::move(Done), nullptr});
    Next();
}

void TLine::Take(TTurn Turn) {
    FQueue.push_back({{}, nullptr, nullptr, std::move(Turn)});
    Next();
}

void TLine::Hold(const std::function<void()> &Work) {
    QEventLoop waiting;
    TGiveBack giveBack;
    Take([&](TGiveBack GiveBack) {
        giveBack = std::move(GiveBack);
        waiting.quit();
    });
    if (!giveBack)
        waiting.exec();
    // Given back however Work ends.
    struct TGiveBackAtEnd {
        const TGiveBack &GiveBack;
        ~TGiveBackAtEnd() { GiveBack(); }
    } const back{giveBack};
    Work();
}

void TLine::Next() {
    if (FRunning || FQueue.empty())
        return;
    TJob job = std::move(FQueue.front());
    FQueue.pop_front();
    FRunning = true;
    if (job.Turn) {
        // The turn's worker opens the port itself.
        FWorker.ReleasePort();
        const quint64 turn = ++FTurn;
        job.Turn([line = QPointer<TLine>(this), turn] {
            if (!line || line->FTurn != turn || !line->FRunning)
                return;
            line->FRunning = false;
            line->Next();
        });
        return;
    }
    job.Request.KeepOpen = FKeepOpen;
    FReadDone = std::move(job.ReadDone);
    FWorker.Start(job.Request, std::move(job.MakeModbus));
}

void TLine::ReadFinished(const TPollResult &Result) {
    const TReadDone done = std::exchange(FReadDone, nullptr);
    FRunning = false;
    const QPointer<TLine> alive(this);
    if (done)
        done(Result);
    if (alive)
        Next();
}
