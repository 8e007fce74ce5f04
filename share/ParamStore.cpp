/*
 * Keeps a tree of named sections and values, finds entries by backslash paths, and turns the tree
 * into binary records or text lines and back. Path calls go through WalkToParent, which steps down
 * one section per name and returns a TPathStep; the caller then looks up, adds, takes or renames
 * the last name in the section where the walk ended. Each section stores its own full path, and
 * absolute paths, child paths and indentation are derived from it, so renaming or moving a section
 * has to refresh the paths below it. Loads and copies demand an empty section. The binary writer
 * and reader recurse in the same order, values before child sections, and must change together.
 */
#include "share/ParamStore.h"

#include "share/ParamAssert.h"
#include "share/ParamEscaping.h"

namespace {

const QString Backslash = QStringLiteral("\\");

// Callers rely on this not returning: Sections, for one, returns its pointer right after the check
// with no further guard.
[[noreturn]] void Fail(const QString &Message) {
    throw Exception(Message);
}

} // namespace

TParamSection::TParamSection(const QString &SelfPath)
    : FSelfPath(SelfPath) {
    // The root's "\" passes both tests with its single character. SelfFullName, SplitPath and
    // AddSection all build on this form.
    PARAM_ASSERT(SelfPath.startsWith(u'\\') && SelfPath.endsWith(u'\\'),
                 QStringLiteral("Invalid SelfPath"));
}

TParamSection::~TParamSection() {
    ClearContents();
}

QString TParamSection::SelfName() const {
    if (FSelfPath == Backslash)
        return QString();
    // The search starts before the closing "\". For "\A\B\" (5 characters) it starts at index 3,
    // finds the "\" at 2, and so takes 1 character from index 3: "B".
    const qsizetype start = FSelfPath.lastIndexOf(u'\\', FSelfPath.size() - 2) + 1;
    return FSelfPath.mid(start, FSelfPath.size() - 1 - start);
}

// Drops the closing "\": "\A\B\" gives "\A\B", and the root gives an empty string.
QString TParamSection::SelfFullName() const {
    return FSelfPath.chopped(1);
}

// Throws for a missing name, so the result is not null. The pointer stays owned by the list and
// dies with the section.
TParamSection *TParamSection::Sections(const QString &Name) const {
    TParamSection *section = FSections.Find(Name);
    if (!section)
        Fail(QStringLiteral("TParamSection: Cannot get section by name ") + Name);
    return section;
}

TParamSection *TParamSection::SectionsByIdx(int Idx) const {
    CheckIndex(Idx, FSections.Count(), "get section");
    return FSections.Object(Idx);
}

// Unlike SectionsByIdx, an index out of range gives a null string here, not an exception.
QString TParamSection::SectionNames(int Idx) const {
    return Idx >= 0 && Idx < FSections.Count() ? FSections.Name(Idx) : QString();
}

// Renames the child like RenameSection does, paths below it included.
void TParamSection::SetSectionNames(int Idx, const QString &Value) {
    CheckIndex(Idx, FSections.Count(), "get section");
    // The child's own present name is found too, so setting a section to the name it already has
    // is refused.
    if (FSections.IndexOf(Value) >= 0)
        Fail(QStringLiteral("TParamSection: Cannot change section %1 name to %2, section already "
                            "exists")
                 .arg(QString::number(Idx), Value));
    // A "\" would make the child's path name another section.
    PARAM_ASSERT(!Value.contains(u'\\'),
                 QStringLiteral("TParamSection: Invalid section name ") + Value);
    RenameChild(Idx, Value);
}

TParamValue *TParamSection::Values(const QString &Name) const {
    TParamValue *value = FValues.Find(Name);
    if (!value)
        Fail(QStringLiteral("TParamSection: Cannot get value by name ") + Name);
    return value;
}

TParamValue *TParamSection::ValuesByIdx(int Idx) const {
    CheckIndex(Idx, FValues.Count(), "get value");
    return FValues.Object(Idx);
}

QString TParamSection::ValueNames(int Idx) const {
    return Idx >= 0 && Idx < FValues.Count() ? FValues.Name(Idx) : QString();
}

// Valid indexes run from 0 to Count - 1, so an empty list refuses every index.
void TParamSection::CheckIndex(int Idx, int Count, const char *Action) {
    if (Idx < 0 || Idx >= Count)
        Fail(QStringLiteral("TParamSection: Cannot %1 by index %2")
                 .arg(QLatin1String(Action), QString::number(Idx)));
}

// Resolves against this section's path. The static overload takes the path as an argument so that
// CheckMoveTarget can test names below sections that do not exist yet.
TParamSection::TSplitPath TParamSection::SplitPath(const QString &Path) const {
    return SplitPath(Path, FSelfPath);
}

// SelfPath is the path of the section that resolves Path.
TParamSection::TSplitPath TParamSection::SplitPath(const QString &Path, const QString &SelfPath) {
    PARAM_ASSERT(!Path.isEmpty(), QStringLiteral("Empty section or value path"));
    qsizetype start = 0;
    if (Path.startsWith(u'\\')) {
        // The prefix must match exactly, letter case included. In section "\A\", the path "\A\B\x"
        // skips 3 characters and splits into First "B" and Rest "x".
        PARAM_ASSERT(Path.left(SelfPath.size()) == SelfPath,
                     QStringLiteral("Invalid absolute path for subsection"));
        start = SelfPath.size();
    }
    TSplitPath split;
    // A path that ends in "\" leaves Rest empty, so "B\" and "B" split alike and both count as a
    // last name.
    const qsizetype slash = Path.indexOf(u'\\', start);
    if (slash < 0) {
        split.First = Path.mid(start);
    } else {
        split.First = Path.mid(start, slash - start);
        split.Rest = Path.mid(slash + 1);
    }
    // Also refuses a section's own absolute path: in "\A\", the path "\A\" has nothing left after
    // the prefix, so a section cannot be addressed through itself.
    PARAM_ASSERT(!split.First.isEmpty(), QStringLiteral("Empty section or value name"));
    return split;
}

// Does not look for an existing child of that name; the path calls do so before they come here.
// The list takes ownership and the caller gets a plain pointer.
TParamSection *TParamSection::AddSection(const QString &Name) {
    return FSections.Add(Name, std::make_unique<TParamSection>(FSelfPath + Name + Backslash));
}

// Each level splits the rest of the path itself, so a malformed name fails
// at the level that meets it, and messages quote the path as that level saw it.
TParamSection::TPathStep TParamSection::WalkToParent(const QString &Path, bool Create,
                                                     const TParamSection *Barrier) {
    // From the root, "A\B\x" goes through three steps: the root with "A" and "B\x", then A with
    // "B" and "x", then B with "x" and an empty Rest, which ends the loop.
    TPathStep step{this, Path, SplitPath(Path)};
    while (!step.Split.Rest.isEmpty()) {
        TParamSection *child = step.Section->FSections.Find(step.Split.First);
        // Returning here leaves Rest non-empty, which is how callers recognise an early stop. The
        // test for a found child keeps a null Barrier from matching a missing section.
        if ((!child && !Create) || (child && child == Barrier))
            return step;
        if (!child)
            child = step.Section->AddSection(step.Split.First);
        const QString rest = step.Split.Rest;
        // The child splits the rest only after it has been added, so with Create a malformed name
        // further along throws while the sections made before it stay in the tree.
        step = TPathStep{child, rest, child->SplitPath(rest)};
    }
    return step;
}

// Without Create the walk changes nothing, so it may run on a const section.
TParamSection::TPathStep TParamSection::FindParent(const QString &Path,
                                                   const TParamSection *Barrier) const {
    return const_cast<TParamSection *>(this)->WalkToParent(Path, false, Barrier);
}

int TParamSection::TPathStep::SectionIndex() const {
    // After an early stop, Split.First names a section on the way, not the target. Without the
    // test on Rest, a walk for "A\B" halted before A would report A as the result.
    return Split.Rest.isEmpty() ? Section->FSections.IndexOf(Split.First) : -1;
}

int TParamSection::TPathStep::ValueIndex() const {
    // Values and sections are looked up in separate lists, so a value and a section of the same
    // name can exist side by side in one section.
    return Split.Rest.isEmpty() ? Section->FValues.IndexOf(Split.First) : -1;
}

TParamSection *TParamSection::TPathStep::Child() const {
    const int index = SectionIndex();
    return index < 0 ? nullptr : Section->FSections.Object(index);
}

TParamValue *TParamSection::TPathStep::Value() const {
    const int index = ValueIndex();
    return index < 0 ? nullptr : Section->FValues.Object(index);
}

TParamSection *TParamSection::GetSection(const QString &SectPath, bool Create) {
    const TPathStep step = WalkToParent(SectPath, Create);
    if (TParamSection *section = step.Child())
        return section;
    if (!Create)
        Fail(QStringLiteral("TParamSection: Cannot get section ") + step.Path);
    // With Create the walk has already made the sections on the way, so only the last name is left
    // to add.
    return step.Section->AddSection(step.Split.First);
}

TParamValue *TParamSection::GetValue(const QString &ValuePath, bool Create, TValueType ValueType) {
    const TPathStep step = WalkToParent(ValuePath, Create);
    if (TParamValue *value = step.Value())
        return value;
    // The message quotes the rest of the path from where the walk stopped, so a missing section on
    // the way is reported through this same error.
    if (!Create)
        Fail(QStringLiteral("TParamSection: Cannot get value ") + step.Path);
    return step.Section->FValues.Add(step.Split.First, std::make_unique<TParamValue>(ValueType));
}

// Null means that the value or a section on the way to it is missing. A malformed path still
// raises an assertion.
TParamValue *TParamSection::FindValue(const QString &ValuePath) const {
    return FindParent(ValuePath).Value();
}

bool TParamSection::HaveSection(const QString &SectPath) const {
    return FindParent(SectPath).Child() != nullptr;
}

bool TParamSection::HaveValue(const QString &ValuePath) const {
    return FindValue(ValuePath) != nullptr;
}

// Here and in the Try methods below, Default covers only a missing value; a malformed path still
// throws.
bool TParamSection::TryBoolean(const QString &ValuePath, bool Default) const {
    const TParamValue *value = FindValue(ValuePath);
    return value ? value->AsBoolean() : Default;
}

QString TParamSection::TryString(const QString &ValuePath, const QString &Default) const {
    const TParamValue *value = FindValue(ValuePath);
    return value ? value->AsString() : Default;
}

qint32 TParamSection::TryInteger(const QString &ValuePath, qint32 Default) const {
    const TParamValue *value = FindValue(ValuePath);
    return value ? value->AsInteger() : Default;
}

double TParamSection::TryFloat(const QString &ValuePath, double Default) const {
    const TParamValue *value = FindValue(ValuePath);
    return value ? value->AsFloat() : Default;
}

qint64 TParamSection::TryInt64(const QString &ValuePath, qint64 Default) const {
    const TParamValue *value = FindValue(ValuePath);
    return value ? value->AsInt64() : Default;
}

void TParamSection::EraseSection(const QString &SectPath) {
    const TPathStep step = WalkToParent(SectPath, false);
    const int index = step.SectionIndex();
    if (index < 0)
        Fail(QStringLiteral("TParamSection: Cannot destroy section ") + step.Path);
    // Take hands over ownership and the result is dropped, which destroys the section with all its
    // contents. Pointers into that subtree are invalid from here on.
    step.Section->FSections.Take(index);
}

void TParamSection::EraseValue(const QString &ValuePath) {
    const TPathStep step = WalkToParent(ValuePath, false);
    const int index = step.ValueIndex();
    if (index < 0)
        Fail(QStringLiteral("TParamSection: Cannot destroy value ") + step.Path);
    step.Section->FValues.Take(index);
}

void TParamSection::EraseSectionByIdx(int Idx) {
    CheckIndex(Idx, FSections.Count(), "erase section");
    FSections.Take(Idx);
}

void TParamSection::EraseValueByIdx(int Idx) {
    CheckIndex(Idx, FValues.Count(), "erase value");
    FValues.Take(Idx);
}

void TParamSection::RenameSection(const QString &SectPath, const QString &NewName) {
    const TPathStep step = WalkToParent(SectPath, false);
    const int index = step.SectionIndex();
    if (index < 0)
        Fail(QStringLiteral("TParamSection: Cannot rename section ") + step.Path);
    PARAM_ASSERT(!NewName.contains(u'\\'),
                 QStringLiteral("TParamSection: Invalid section name ") + NewName);
    // Compared without regard to case: a change of letter case alone is refused too.
    if (step.Section->FSections.IndexOf(NewName) >= 0)
        Fail(QStringLiteral("TParamSection: Cannot rename subsection, already have ") + NewName);
    step.Section->RenameChild(index, NewName);
}

// The child keeps its object and contents; only its name and the paths below change.
void TParamSection::RenameChild(int Index, const QString &NewName) {
    // The child leaves the list before it is added under the new name, and may land at another
    // position, so Index must not be used for it afterwards.
    std::unique_ptr<TParamSection> child = FSections.Take(Index);
    child->UpdateSelfPath(FSelfPath + NewName + Backslash);
    FSections.Add(NewName, std::move(child));
}

void TParamSection::RenameValue(const QString &ValuePath, const QString &NewName) {
    const TPathStep step = WalkToParent(ValuePath, false);
    const int index = step.ValueIndex();
    if (index < 0)
        Fail(QStringLiteral("TParamSection: Cannot rename value ") + step.Path);
    PARAM_ASSERT(!NewName.contains(u'\\'),
                 QStringLiteral("TParamSection: Invalid section name ") + NewName);
    TParamNameList<TParamValue> &values = step.Section->FValues;
    // The value's own name is found too, so renaming a value to its present name is refused.
    if (values.IndexOf(NewName) >= 0)
        Fail(QStringLiteral("TParamSection: Cannot rename value, already have ") + NewName);
    // Take runs before Add is entered, so the list never holds the value twice. The value object
    // survives, and pointers to it stay valid.
    values.Add(NewName, values.Take(index));
}

// Changing "\A\" to "\Z\" turns "\A\B\" into "\Z\B\" and so on downwards. A path left stale would
// make SplitPath refuse correct absolute paths and give new children wrong ones.
void TParamSection::UpdateSelfPath(const QString &NewPath) {
    FSelfPath = NewPath;
    for (int i = 0; i < FSections.Count(); ++i)
        FSections.Object(i)->UpdateSelfPath(NewPath + FSections.Name(i) + Backslash);
}

// With Create, missing sections on the way are made and a last name that
// already exists is refused.
TParamSection::TPathStep TParamSection::LocateSection(const QString &Path, bool Create) {
    const TPathStep step = WalkToParent(Path, Create);
    // Only a walk without Create can stop early here. Whether the last name itself exists is not
    // tested in that case; MoveSection does that through Child.
    if (!step.Split.Rest.isEmpty())
        Fail(QStringLiteral("TParamSection: Cannot get section ") + step.Path);
    if (Create && step.SectionIndex() >= 0)
        Fail(QStringLiteral("TParamSection: Cannot create section %1, it already exists")
                 .arg(step.Path));
    return step;
}

// Walks the existing part of a move target without creating anything, so
// that a move that must fail fails before the tree changes.
void TParamSection::CheckMoveTarget(const QString &Path, const TParamSection *Moved) const {
    // Passing Moved as the barrier halts the walk in front of the moved section, so a target
    // inside it is noticed instead of being walked into.
    const TPathStep step = FindParent(Path, Moved);
    if (step.Split.Rest.isEmpty()) {
        if (step.Child())
            Fail(QStringLiteral("TParamSection: Cannot create section %1, it already exists")
                     .arg(step.Path));
        return;
    }
    // The walk stopped early either at a missing section, where Find gives null, or at the
    // barrier. Moved is not null, so this comparison tells the two apart: moving "A" to "A\B"
    // stops at the root with First "A" and fails here.
    if (step.Section->FSections.Find(step.Split.First) == Moved)
        Fail(QStringLiteral("TParamSection: Cannot move section %1 into itself (%2)")
                 .arg(Moved->FSelfPath, step.Path));
    // The rest will be new sections, outside the moved one; only their names
    // are checked, as creating them will.
    QString selfPath = step.Section->FSelfPath + step.Split.First + Backslash;
    // For "N\M\x" with N missing below the root, selfPath starts as "\N\", then becomes "\N\M\"
    // and "\N\M\x\" as the names pass SplitPath, each tested against the path its section would
    // have.
    for (QString rest = step.Split.Rest; !rest.isEmpty();) {
        const TSplitPath next = SplitPath(rest, selfPath);
        selfPath += next.First + Backslash;
        rest = next.Rest;
    }
}

void TParamSection::MoveSection(const QString &SectPath, const QString &NewPath) {
    const TPathStep source = LocateSection(SectPath, false);
    const TParamSection *moved = source.Child();
    if (!moved)
        Fail(QStringLiteral("TParamSection: Cannot get section ") + source.Split.First);
    // Must come before LocateSection with Create, which adds sections to the tree as it walks.
    CheckMoveTarget(NewPath, moved);

    const TPathStep target = LocateSection(NewPath, true);
    // Sections created on the way may have shifted the source's index.
    TParamNameList<TParamSection> &sources = source.Section->FSections;
    // Taking the section out leaves target.Section valid, because the check above has ruled out a
    // target inside the moved section. Both may be the same parent, in which case the move amounts
    // to a rename.
    std::unique_ptr<TParamSection> section = sources.Take(sources.IndexOf(source.Split.First));
    section->UpdateSelfPath(target.Section->FSelfPath + target.Split.First + Backslash);
    target.Section->FSections.Add(target.Split.First, std::move(section));
}

void TParamSection::CopyValuesFrom(const TParamSection &Src) {
    PARAM_ASSERT(IsEmpty(), QStringLiteral("Cannot load values, some value or section exist!"));
    // Copied into a scratch section first: Src may contain this very section,
    // and filling it while walking Src would copy the copy again.
    TParamSection copy(FSelfPath);
    // The scratch section carries this section's path, so the copied children get their final
    // paths and need no UpdateSelfPath. If copying throws, this section is still empty. Copying
    // the root into its empty child "\A\" ends with one empty "\A\A\".
    copy.CopyContents(Src);
    FValues = std::move(copy.FValues);
    FSections = std::move(copy.FSections);
}

void TParamSection::CopyContents(const TParamSection &Src) {
    for (int i = 0; i < Src.FValues.Count(); ++i)
        FValues.Add(Src.FValues.Name(i), TParamValue::CreateCopy(*Src.FValues.Object(i)));
    // Child paths are built by AddSection from the receiving section, so the copy does not inherit
    // Src's paths.
    for (int i = 0; i < Src.FSections.Count(); ++i)
        AddSection(Src.FSections.Name(i))->CopyContents(*Src.FSections.Object(i));
}

void TParamSection::ClearContents() {
    FValues.Clear();
    FSections.Clear();
}

QString TParamSection::Indent() const {
    // The root has one "\" and no indentation; "\A\B\" has three and gets 4 spaces. The depth
    // counts from the root, not from the section being stored, and LoadTextLines strips the
    // indentation again.
    return QString(2 * (FSelfPath.count(u'\\') - 1), u' ');
}

namespace {

QString ReadName(QIODevice &S) {
    // The length counts UTF-8 bytes, not characters, as WriteName stores it. Zero is accepted and
    // gives an empty name.
    const qint32 length = ReadInt32(S);
    if (length < 0)
        throw EReadError(QStringLiteral("Stream read error: a name of %1 bytes").arg(length));
    return QString::fromUtf8(ReadBlock(S, length));
}

void WriteName(QIODevice &S, const QString &Name) {
    const QByteArray utf8 = Name.toUtf8();
    WriteInt32(S, static_cast<qint32>(utf8.size()));
    WriteBuffer(S, utf8.constData(), utf8.size());
}

const QString TextPrefix = QStringLiteral("TParamSection.LoadValuesFromText: ");
const QString StringsPrefix = QStringLiteral("TParamSection.LoadValuesFromStrings: ");

// The number of names in a section path, a trailing "\" not counted.
int PathDepth(const QString &Path) {
    // "A\B" has one "\" plus 1, and "A\B\" has two plus 0, so both count as 2.
    return static_cast<int>(Path.count(u'\\')) + (Path.endsWith(u'\\') ? 0 : 1);
}

} // namespace

// A record does not contain its own section's name; the parent writes that in front. A stored
// section can therefore be loaded into one with another name.
void TParamSection::StoreValues(QIODevice &S) const {
    WriteInt32(S, FValues.Count());
    for (int i = 0; i < FValues.Count(); ++i) {
        WriteName(S, FValues.Name(i));
        FValues.Object(i)->StoreToStream(S);
    }
    WriteInt32(S, FSections.Count());
    for (int i = 0; i < FSections.Count(); ++i) {
        WriteName(S, FSections.Name(i));
        FSections.Object(i)->StoreValues(S);
    }
}

void TParamSection::LoadValues(QIODevice &S) {
    PARAM_ASSERT(IsEmpty(), QStringLiteral("Cannot load values, value or section already exist!"));
    LoadRecord(S, 0);
}

// Counts are not trusted: every entry must be backed by bytes of the stream,
// so a huge count only runs into the stream's end. What was read before a
// failure stays in the tree.
void TParamSection::LoadRecord(QIODevice &S, int Depth) {
    // A negative count runs the loop zero times and so reads as no entries; the same holds for the
    // section count below.
    const qint32 valueCount = ReadInt32(S);
    for (qint32 i = 0; i < valueCount; ++i) {
        const QString name = ReadName(S);
        // When no value comes back, the entry is skipped along with its name and reading goes on
        // with the next one.
        if (std::unique_ptr<TParamValue> value = TParamValue::CreateFromStream(S))
            FValues.Add(name, std::move(value));
    }
    const qint32 sectionCount = ReadInt32(S);
    for (qint32 i = 0; i < sectionCount; ++i) {
        const QString name = ReadName(S);
        // Tested before the child is added. A record at depth 63 may still open a child at 64;
        // that child may hold values, but the first section name inside it throws.
        if (Depth >= MaxLoadDepth)
            throw EReadError(QStringLiteral("Stream read error: sections nested deeper than %1")
                                 .arg(MaxLoadDepth));
        AddSection(name)->LoadRecord(S, Depth + 1);
    }
}

void TParamSection::StoreTextLines(const TLineSink &Sink) const {
    const QString indent = Indent();
    for (int i = 0; i < FValues.Count(); ++i) {
        const TParamValue *value = FValues.Object(i);
        // The name comes first because LoadTextLines ends it at the first colon; type and text
        // follow as one remainder.
        Sink(indent + FValues.Name(i) + u':' + ValueTypeName(value->ParamValueType()) + u':' +
             EscapeParamText(value->AsString()));
    }
    for (int i = 0; i < FSections.Count(); ++i) {
        Sink(indent + QStringLiteral("Section ") + FSections.Name(i));
        FSections.Object(i)->StoreTextLines(Sink);
        Sink(indent + QStringLiteral("End Section"));
    }
}

void TParamSection::StoreValuesToText(QTextStream &F) const {
    StoreTextLines([&F](const QString &Line) { F << Line << '\n'; });
    // The text stream buffers its output, so a failing device may show in the status only after
    // the flush.
    F.flush();
    if (F.status() == QTextStream::WriteFailed)
        throw EWriteError(QStringLiteral("Stream write error"));
}

void TParamSection::StoreValuesToStrings(QStringList &S) const {
    // Replaces what the list held, whereas ShowValues appends to it.
    S.clear();
    StoreTextLines([&S](const QString &Line) { S.append(Line); });
}

void TParamSection::LoadValuesFromText(QTextStream &F) {
    PARAM_ASSERT(IsEmpty(), QStringLiteral("Cannot load values, some value or section exist!"));
    LoadTextLines(
        [&F](QString &Line) {
            if (F.atEnd())
                return false;
            Line = F.readLine();
            return true;
        },
        TextPrefix, 0);
}

void TParamSection::LoadValuesFromStrings(const QStringList *S) {
    // Checked first because the reader below dereferences the pointer.
    PARAM_ASSERT(S, StringsPrefix + QStringLiteral("Strings not assigned"));
    PARAM_ASSERT(IsEmpty(), QStringLiteral("Cannot load values, some value or section exist!"));
    // One position serves all nesting levels: a child section reads on from where its parent
    // stopped, and the parent resumes after the child's "End Section".
    qsizetype next = 0;
    LoadTextLines(
        [S, &next](QString &Line) {
            if (next >= S->size())
                return false;
            Line = S->at(next++);
            return true;
        },
        StringsPrefix, 0);
}

// Reads lines until they run out or an "End Section" closes this section;
// a "Section" line hands the following lines to the new child.
void TParamSection::LoadTextLines(const TLineSource &Source, const QString &Prefix, int Depth) {
    QString line;
    while (Source(line)) {
        qsizetype start = 0;
        // Only leading characters up to code 32 are removed; trailing blanks stay, since they may
        // belong to a value's text. For the same reason "End Section" with a blank after it is not
        // recognised, and a blank line fails below for want of a colon.
        while (start < line.size() && line.at(start).unicode() <= 32)
            ++start;
        line.remove(0, start);
        // At the top level this ends the load and leaves the following lines unread. Running out
        // of lines, on the other hand, closes the sections still open without an error.
        if (line.compare(QLatin1String("End Section"), Qt::CaseInsensitive) == 0)
            return;
        if (line.startsWith(QLatin1String("Section "), Qt::CaseInsensitive)) {
            const QString name = line.mid(8);
            // Looks up the whole path, so "A\B" is accepted when only A exists and refused when
            // A\B does.
            if (HaveSection(name))
                Fail(
                    QStringLiteral("%1%2 already have subsection %3").arg(Prefix, FSelfPath, name));
            // The name is a path and may open several levels at once.
            const int depth = Depth + PathDepth(name);
            // Checked before GetSection creates anything. At depth 62, "A\B" reaches 64 and
            // passes, while "A\B\C" reaches 65 and fails.
            if (depth > MaxLoadDepth)
                Fail(QStringLiteral("%1sections nested deeper than %2")
                         .arg(Prefix, QString::number(MaxLoadDepth)));
            GetSection(name, true)->LoadTextLines(Source, Prefix, depth);
            continue;
        }
        // Only the first colon splits: "x:T:5:6" gives the name "x" and passes "T:5:6" on, so
        // later colons reach the value's own parser.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            Fail(Prefix + QStringLiteral("invalid value string ") + line);
        const QString name = line.left(colon);
        // The lookup parses the name as a path, so a line that starts with a colon has an empty
        // name and raises an assertion here.
        if (HaveValue(name))
            Fail(QStringLiteral("%1%2 already have value %3").arg(Prefix, FSelfPath, name));
        FValues.Add(name, TParamValue::LoadFromText(line.mid(colon + 1)));
    }
}

void TParamSection::ShowValues(QStringList &S) const {
    const QString indent = Indent();
    for (int i = 0; i < FValues.Count(); ++i) {
        const TParamValue *value = FValues.Object(i);
        // All four texts go into a single arg call, which substitutes them in one pass; with
        // chained calls, a "%1" inside a value's text could be replaced as well.
        S.append(QStringLiteral("%1%2: %3 (%4)")
                     .arg(indent, FValues.Name(i), value->AsString(),
                          ValueTypeName(value->ParamValueType())));
    }
    for (int i = 0; i < FSections.Count(); ++i) {
        S.append(indent + FSections.Name(i) + Backslash);
        FSections.Object(i)->ShowValues(S);
    }
}
