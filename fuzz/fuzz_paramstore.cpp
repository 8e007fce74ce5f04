// Feeds arbitrary bytes to the parameter store's loaders: once as the binary
// form and once as lines of the text form. Any error must be one of ours;
// a binary form that loads must write back to bytes that load to the same.
#include "share/ParamStore.h"

#include <QBuffer>

#include <cstdlib>

namespace {

QByteArray Store(const TParamSection &Section) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Section.StoreValues(buffer);
    return buffer.data();
}

void Exercise(const TParamSection &Section) {
    QStringList lines;
    Section.StoreValuesToStrings(lines);
    Section.ShowValues(lines);
    TParamSection copy(QStringLiteral("\\Copy\\"));
    copy.CopyValuesFrom(Section);
}

void FuzzBinary(const QByteArray &Data) {
    QBuffer buffer;
    buffer.setData(Data);
    buffer.open(QIODevice::ReadOnly);
    TParamSection root(QStringLiteral("\\"));
    try {
        root.LoadValues(buffer);
    } catch (const Exception &) {
        Exercise(root); // the part read before the failure must be sound
        return;
    }
    Exercise(root);
    const QByteArray first = Store(root);
    QBuffer again;
    again.setData(first);
    again.open(QIODevice::ReadOnly);
    TParamSection back(QStringLiteral("\\"));
    back.LoadValues(again); // must not throw: we wrote it
    if (Store(back) != first)
        std::abort();
}

void FuzzText(const QByteArray &Data) {
    const QStringList lines = QString::fromUtf8(Data).split(u'\n');
    TParamSection root(QStringLiteral("\\"));
    try {
        root.LoadValuesFromStrings(&lines);
    } catch (const Exception &) {
    }
    Exercise(root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    FuzzBinary(bytes);
    FuzzText(bytes);
    return 0;
}
