#include "share/Exceptions.h"

#include <QtTest>

class TestExceptions : public QObject {
    Q_OBJECT
private slots:
    void classNameTravelsWithTheBase();
};

// Handlers catch the base class and show the concrete class name; a subclass
// that forgot its own name would show "Exception" in the user's message.
void TestExceptions::classNameTravelsWithTheBase() {
    try {
        throw EFCreateError(QStringLiteral("Не удалось создать файл"));
    } catch (const Exception &e) {
        QCOMPARE(e.className(), QStringLiteral("EFCreateError"));
        QCOMPARE(e.message(), QStringLiteral("Не удалось создать файл"));
        QCOMPARE(QString::fromUtf8(e.what()), e.message());
    }
    try {
        throw EReadError(QStringLiteral("Stream read error"));
    } catch (const EStreamError &e) {
        QCOMPARE(e.className(), QStringLiteral("EReadError"));
    }
}

QTEST_GUILESS_MAIN(TestExceptions)
#include "tst_exceptions.moc"
