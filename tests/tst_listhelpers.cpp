/*
 * Checks how groups of owning pointers are torn down when some objects' Free() throws. The tests
 * build TPort objects that fail in a chosen way and share one destruction counter, hand them to
 * FreeObjects or FreeAndNilObjects, then check the error raised, the count and what is still
 * owned. The two helpers treat a failed object differently: FreeObjects destroys it,
 * FreeAndNilObjects leaves it with its owner.
 */
#include "share/Exceptions.h"
#include "share/ListHelpers.h"

#include <QtTest>

#include <stdexcept>

namespace {

// An object whose teardown can fail; each destruction is counted.
struct TPort {
    enum TFailure { fNone, fFileOps, fPlain, fForeign };
    explicit TPort(TFailure failure, int *destroyed)
        : FFailure(failure)
        , FDestroyed(destroyed) {}
    ~TPort() { ++*FDestroyed; }
    // A throw leaves the object itself intact, so whether it is destroyed afterwards is up to the
    // helper under test, and the counter shows which it chose.
    void Free() {
        switch (FFailure) {
        case fNone:
            break;
        case fFileOps:
            throw EFileOpsError(QStringLiteral("порт занят"));
        case fPlain:
            throw Exception(QStringLiteral("нет ответа"));
        case fForeign:
            throw std::runtime_error("foreign");
        }
    }
    TFailure FFailure;
    int *FDestroyed;
};

} // namespace

class TestListHelpers : public QObject {
    Q_OBJECT
private slots:
    void freeObjectsCollectsFailuresAndFreesTheRest();
    void freeObjectsPassesForeignErrorsAtOnce();
    void freeAndNilKeepsOnlyObjectsThatFailed();
};

void TestListHelpers::freeObjectsCollectsFailuresAndFreesTheRest() {
    int destroyed = 0;
    std::vector<std::unique_ptr<TPort>> list;
    list.push_back(std::make_unique<TPort>(TPort::fNone, &destroyed));
    list.push_back(std::make_unique<TPort>(TPort::fFileOps, &destroyed));
    list.push_back(nullptr);
    list.push_back(std::make_unique<TPort>(TPort::fPlain, &destroyed));
    list.push_back(std::make_unique<TPort>(TPort::fNone, &destroyed));

    try {
        FreeObjects(list);
        QFAIL("no error raised");
    } catch (const Exception &e) {
        // The combined error is a plain Exception although the first failure was an EFileOpsError;
        // the class names survive only in the message, in list order.
        QCOMPARE(e.className(), QStringLiteral("Exception"));
        QCOMPARE(e.message(), QStringLiteral("EFileOpsError: порт занят, Exception: нет ответа"));
    }
    // Both failed ports are destroyed along with the two sound ones; the null entry adds nothing.
    QCOMPARE(destroyed, 4);

    list.push_back(std::make_unique<TPort>(TPort::fNone, &destroyed));
    FreeObjects(list); // nothing left to report
    QCOMPARE(destroyed, 5);
}

void TestListHelpers::freeObjectsPassesForeignErrorsAtOnce() {
    int destroyed = 0;
    std::vector<std::unique_ptr<TPort>> list;
    list.push_back(std::make_unique<TPort>(TPort::fFileOps, &destroyed));
    list.push_back(std::make_unique<TPort>(TPort::fForeign, &destroyed));
    list.push_back(std::make_unique<TPort>(TPort::fNone, &destroyed));

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, FreeObjects(list));
    QCOMPARE(destroyed, 2);
    QVERIFY(list[2]); // never reached, still owned by the list
}

void TestListHelpers::freeAndNilKeepsOnlyObjectsThatFailed() {
    int destroyed = 0;
    auto fine = std::make_unique<TPort>(TPort::fNone, &destroyed);
    auto failing = std::make_unique<TPort>(TPort::fFileOps, &destroyed);
    std::unique_ptr<TPort> empty;
    auto plain = std::make_unique<int>(7); // no Free(): just destroyed

    try {
        FreeAndNilObjects(fine, failing, empty, plain);
        QFAIL("no error raised");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("EFileOpsError: порт занят"));
    }
    QVERIFY(!fine && !empty && !plain);
    QVERIFY(failing);
    // Only fine counts: failing is still alive, and plain is an int that has no counter.
    QCOMPARE(destroyed, 1);
}

QTEST_GUILESS_MAIN(TestListHelpers)
#include "tst_listhelpers.moc"
