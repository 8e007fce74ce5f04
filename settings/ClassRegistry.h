#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The "virtual constructors" of the settings description: a registry maps the
// description's type texts ("word", "intRange", "compareFloat") onto the
// function that builds an instance of the class from the JSON object
// describing it. Setting kinds, value validators and dependencies have one
// registry each, kept beside their classes.

// A registry entry: the type text of the description.
struct TClassInfo {
    explicit TClassInfo(QString AName)
        : Name(std::move(AName)) {}
    virtual ~TClassInfo() = default;
    QString Name;
};

// An entry with the class to instantiate; one alias per registry.
template <class TCls> struct TClassInfoOf : TClassInfo {
    TClassInfoOf(QString AName, TCls ACls)
        : TClassInfo(std::move(AName))
        , Cls(ACls) {}
    TCls Cls;
};

// A registry: owns its entries, sorted by name without regard to ASCII case.
using TClassInfoList = std::vector<std::unique_ptr<TClassInfo>>;

// Orders two entries by name, ASCII case-insensitively.
struct TClassInfosComparer {
    bool operator()(const std::unique_ptr<TClassInfo> &A,
                    const std::unique_ptr<TClassInfo> &B) const;
};

// Compares an entry's name with FName, ASCII case-insensitively (<0, 0, >0).
struct TClassInfoWithNameComparer {
    QString FName;
    int operator()(const TClassInfo &Entry) const;
};

// The entry whose name equals Data's "type" ("nothing" when absent), or null.
const TClassInfo *FindClassInfo(const TClassInfoList &Registry, const QJsonObject &Data);

// Builds an instance of the class registered for Data's "type" in Registry,
// whose entries are all TClassInfoOf<TCls>; null when the type is not there.
template <class TCls>
std::invoke_result_t<TCls, const QJsonObject &> CreateRegistered(const TClassInfoList &Registry,
                                                                 const QJsonObject &Data) {
    const auto *info = static_cast<const TClassInfoOf<TCls> *>(FindClassInfo(Registry, Data));
    return info ? info->Cls(Data) : nullptr;
}

// Adds the entry Name for class T to a registry of TCls entries.
template <class TCls, class T> void RegisterClass(TClassInfoList &List, const char *Name) {
    List.push_back(std::make_unique<TClassInfoOf<TCls>>(
        QString::fromLatin1(Name),
        [](const QJsonObject &Data) -> std::invoke_result_t<TCls, const QJsonObject &> {
            return std::make_unique<T>(Data);
        }));
}

// The registry in lookup order.
TClassInfoList SortedRegistry(TClassInfoList List);
