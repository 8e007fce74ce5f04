#include "share/ParamNameList.h"

#include <QCollator>
#include <QLocale>

int CompareParamNames(const QString &A, const QString &B) {
    // Building a collator is costly and compare() is not safe to share
    // between threads, so each thread keeps one and renews it when the
    // default locale changes.
    struct Cache {
        QLocale locale;
        QCollator collator;
    };
    thread_local std::unique_ptr<Cache> cache;
    const QLocale locale;
    if (!cache || cache->locale != locale) {
        cache = std::make_unique<Cache>(Cache{locale, QCollator(locale)});
        cache->collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return cache->collator.compare(A, B);
}
