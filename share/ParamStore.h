#pragma once

#include "share/ParamNameList.h"
#include "share/ParamValue.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>

// A section of the parameter store: named values and named child sections,
// nested to any depth and addressed by paths of names separated by "\".
//
// Paths: "A\B\x" is resolved from this section; "\..." must begin with this
// section's own SelfPath exactly and then goes on as a relative path; one
// trailing "\" is ignored. Errors quote the rest of the path as the section
// where they arose saw it.
//
// Broken interface rules (malformed paths, non-empty targets of a load) raise
// EAssertionFailed; missing or already existing names raise Exception.
class TParamSection {
public:
    // SelfPath begins and ends with "\"; the root's is "\".
    explicit TParamSection(const QString &SelfPath);
    virtual ~TParamSection();
    TParamSection(const TParamSection &) = delete;
    TParamSection &operator=(const TParamSection &) = delete;

    const QString &SelfPath() const { return FSelfPath; }
    QString SelfName() const;
    QString SelfFullName() const;
    int SectionCount() const { return FSections.Count(); }
    int ValueCount() const { return FValues.Count(); }

    // Direct children by name (not parsed as paths) or by index.
    TParamSection *Sections(const QString &Name) const;
    TParamSection *SectionsByIdx(int Idx) const;
    QString SectionNames(int Idx) const;
    void SetSectionNames(int Idx, const QString &Value);
    TParamValue *Values(const QString &Name) const;
    TParamValue *ValuesByIdx(int Idx) const;
    QString ValueNames(int Idx) const;

    // With Create, missing sections (and the value, of ValueType) are made;
    // an existing value is returned whatever its type.
    TParamSection *GetSection(const QString &SectPath, bool Create);
    TParamValue *GetValue(const QString &ValuePath, bool Create, TValueType ValueType = vtString);
    bool HaveSection(const QString &SectPath) const;
    bool HaveValue(const QString &ValuePath) const;

    // The value converted to the type, or Default when there is no such value.
    bool TryBoolean(const QString &ValuePath, bool Default) const;
    QString TryString(const QString &ValuePath, const QString &Default) const;
    qint32 TryInteger(const QString &ValuePath, qint32 Default) const;
    double TryFloat(const QString &ValuePath, double Default) const;
    qint64 TryInt64(const QString &ValuePath, qint64 Default) const;

    void EraseSection(const QString &SectPath);
    void EraseValue(const QString &ValuePath);
    void EraseSectionByIdx(int Idx);
    void EraseValueByIdx(int Idx);
    void RenameSection(const QString &SectPath, const QString &NewName);
    void RenameValue(const QString &ValuePath, const QString &NewName);
    // Sections missing on the way to NewPath are created. A move into the
    // section's own subtree is refused; a refused move changes nothing.
    void MoveSection(const QString &SectPath, const QString &NewPath);
    // This section must be empty; Src's values and sections are copied in.
    void CopyValuesFrom(const TParamSection &Src);
    void ClearContents();

    // The binary form: one section record, little-endian, names in UTF-8.
    void StoreValues(QIODevice &S) const;
    void LoadValues(QIODevice &S);
    // The text form: one line per value, "Section <name>" ... "End Section"
    // around each child; the stream's encoding is the caller's.
    void StoreValuesToText(QTextStream &F) const;
    void LoadValuesFromText(QTextStream &F);
    void StoreValuesToStrings(QStringList &S) const;
    void LoadValuesFromStrings(const QStringList *S);
    // Appends a listing for people: "name: text (Type)" and "section\".
    void ShowValues(QStringList &S) const;

    // Loading refuses sections nested deeper than this below the loading
    // section: a hostile file could otherwise exhaust the stack, and every
    // level repeats the whole path above it in memory.
    static constexpr int MaxLoadDepth = 64;

private:
    using TLineSink = std::function<void(const QString &)>;
    using TLineSource = std::function<bool(QString &)>;
    struct TSplitPath {
        QString First;
        QString Rest;
    };

    // Where a walk along a path stopped: at Section, which saw the rest of
    // the path as Path, split into Split.First and Split.Rest. Split.Rest is
    // empty when Section holds the path's last name; otherwise the walk
    // stopped early, before the section Split.First.
    struct TPathStep {
        TParamSection *Section;
        QString Path;
        TSplitPath Split;

        // The index or object that the last name names in Section; -1 or
        // nullptr when it is missing or the walk stopped early.
        int SectionIndex() const;
        int ValueIndex() const;
        TParamSection *Child() const;
        TParamValue *Value() const;
    };

    TSplitPath SplitPath(const QString &Path) const;
    static TSplitPath SplitPath(const QString &Path, const QString &SelfPath);
    static void CheckIndex(int Idx, int Count, const char *Action);
    TParamSection *AddSection(const QString &Name);
    // Walks Path down to the section that holds its last name. Missing
    // sections on the way are created with Create; without it the walk stops
    // before the first missing one. It stops also before entering Barrier.
    TPathStep WalkToParent(const QString &Path, bool Create,
                           const TParamSection *Barrier = nullptr);
    // WalkToParent without creating anything.
    TPathStep FindParent(const QString &Path, const TParamSection *Barrier = nullptr) const;
    TParamValue *FindValue(const QString &ValuePath) const;
    TPathStep LocateSection(const QString &Path, bool Create);
    void CheckMoveTarget(const QString &Path, const TParamSection *Moved) const;
    void RenameChild(int Index, const QString &NewName);
    void UpdateSelfPath(const QString &NewPath);
    void CopyContents(const TParamSection &Src);
    bool IsEmpty() const { return FValues.IsEmpty() && FSections.IsEmpty(); }
    QString Indent() const;

    void LoadRecord(QIODevice &S, int Depth);
    void StoreTextLines(const TLineSink &Sink) const;
    void LoadTextLines(const TLineSource &Source, const QString &Prefix, int Depth);

    QString FSelfPath;
    TParamNameList<TParamSection> FSections;
    TParamNameList<TParamValue> FValues;
};
