#pragma once

#include "share/Exceptions.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// Compares two names case-insensitively in the collation of the user's
// locale (QCollator); 0 means the store takes them for the same name.
int CompareParamNames(const QString &A, const QString &B);

// The parameter store's owning name list: (name, object) pairs kept sorted by
// CompareParamNames, duplicates refused with EStringListError "Duplicates not
// allowed". A name keeps the letter case in which it was added.
template <typename T> class TParamNameList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    const QString &Name(int Index) const { return FItems[Index].first; }
    T *Object(int Index) const { return FItems[Index].second.get(); }

    int IndexOf(const QString &Name) const {
        bool found = false;
        const int index = Search(Name, found);
        return found ? index : -1;
    }

    T *Find(const QString &Name) const {
        const int index = IndexOf(Name);
        return index < 0 ? nullptr : Object(index);
    }

    T *Add(const QString &Name, std::unique_ptr<T> Object) {
        bool found = false;
        const int index = Search(Name, found);
        if (found)
            throw EStringListError(QStringLiteral("Duplicates not allowed"));
        T *object = Object.get();
        FItems.emplace(FItems.begin() + index, Name, std::move(Object));
        return object;
    }

    std::unique_ptr<T> Take(int Index) {
        std::unique_ptr<T> object = std::move(FItems[Index].second);
        FItems.erase(FItems.begin() + Index);
        return object;
    }

    // Frees the objects in list order.
    void Clear() {
        for (auto &item : FItems)
            item.second.reset();
        FItems.clear();
    }

private:
    // Binary search: the index of Name, or where it would be inserted.
    int Search(const QString &Name, bool &Found) const {
        int low = 0;
        int high = Count() - 1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            const int c = CompareParamNames(FItems[middle].first, Name);
            if (c < 0) {
                low = middle + 1;
            } else if (c > 0) {
                high = middle - 1;
            } else {
                Found = true;
                return middle;
            }
        }
        Found = false;
        return low;
    }

    std::vector<std::pair<QString, std::unique_ptr<T>>> FItems;
};
