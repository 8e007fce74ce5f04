/*
 * Finds the registry entry for a JSON description by its type text. Sorting and lookup share one
 * ASCII case-insensitive comparison, which is what makes the binary search valid. A registry must
 * therefore pass through SortedRegistry before FindClassInfo sees it.
 */
#include "settings/ClassRegistry.h"

#include "settings/JsonUtils.h"

#include <algorithm>

namespace {

// Type names are ASCII; the comparison must not depend on the user's locale.
int CompareTextAscii(QStringView A, QStringView B) {
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a >= u'A' && a <= u'Z')
            a += u'a' - u'A';
        if (b >= u'A' && b <= u'Z')
            b += u'a' - u'A';
        if (a != b)
            return a < b ? -1 : 1;
    }
    // With a common beginning the shorter name comes first, so "int" sorts before "intRange".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

} // namespace

bool TClassInfosComparer::operator()(const std::unique_ptr<TClassInfo> &A,
                                     const std::unique_ptr<TClassInfo> &B) const {
    return CompareTextAscii(A->Name, B->Name) < 0;
}

int TClassInfoWithNameComparer::operator()(const TClassInfo &Entry) const {
    return CompareTextAscii(Entry.Name, FName);
}

TClassInfoList SortedRegistry(TClassInfoList List) {
    std::sort(List.begin(), List.end(), TClassInfosComparer());
    return List;
}

const TClassInfo *FindClassInfo(const TClassInfoList &Registry, const QJsonObject &Data) {
    const TClassInfoWithNameComparer compare{
        JsonFindString(Data, QStringLiteral("type"), QStringLiteral("nothing"))};
    const auto it =
        std::lower_bound(Registry.begin(), Registry.end(), compare,
                         [](const std::unique_ptr<TClassInfo> &entry,
                            const TClassInfoWithNameComparer &c) { return c(*entry) < 0; });
    // The search yields the first entry not below the wanted name, which may be a different, later
    // one; only an equal comparison is a match.
    if (it == Registry.end() || compare(**it) != 0)
        return nullptr;
    return it->get();
}
