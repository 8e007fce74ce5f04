/*
 * Turns a list of arguments into calls of the options' own handlers plus a list of positional
 * arguments, and lays out the same option rows as help text. ParseArguments looks up each dashed
 * argument with FindRow, settles where its value comes from and calls the row's Apply at once. The
 * handlers thus run from left to right, and those before a faulty argument have already run when
 * EUsageError is thrown.
 */
#include "app/common/CommandLine.h"

namespace {

// The option's head in the help is this wide, the lines at most LineWidth.
constexpr qsizetype HeadWidth = 26;
constexpr qsizetype LineWidth = 80;

// The row of an option as typed, one that is offered first: an option may
// have a row for each command it serves, with help texts of their own.
const TOptionRow *FindRow(const QList<TOptionRow> &Rows, const QString &Name, bool Long) {
    const TOptionRow *found = nullptr;
    for (const TOptionRow &row : Rows) {
        const bool oneLetter = row.Name.size() == 1;
        // A one-letter name matches after a single dash only: a row "o" is found for -o but not
        // for --o. Letters are not bundled either, as -ab looks for the name "ab", which is too
        // long for a short form.
        const bool named =
            Long ? !oneLetter && row.Name == Name
                 : Name.size() == 1 && ((oneLetter && row.Name == Name) ||
                                        (!row.Short.isNull() && row.Short == Name.at(0)));
        // The first match stands unless it is not offered and a later one is. A match that is not
        // offered is still returned, so that the caller can tell a refused option from an unknown
        // one.
        if (named && (!found || (row.Offered && !found->Offered)))
            found = &row;
    }
    return found;
}

// The help text in lines of at most Width characters, broken between words.
QStringList Wrapped(const QString &Text, qsizetype Width) {
    QStringList lines;
    QString line;
    for (const QString &word : Text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // With Width 10, "store" and "the" make 9 characters, and "row" would make 13, so it
        // starts a new line. A word longer than Width gets a line to itself, unbroken.
        if (!line.isEmpty() && line.size() + 1 + word.size() > Width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // Added even when empty, so an option without help text still yields one line.
    lines << line;
    return lines;
}

} // namespace

TParsedArguments ParseArguments(const QStringList &Arguments, const QList<TOptionRow> &Rows,
                                const QString &Command) {
    TParsedArguments result;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString &arg = Arguments.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            result.Positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const bool isLong = arg.startsWith(QLatin1String("--"));
        QString name = arg.mid(isLong ? 2 : 1);
        QString value;
        // Only the first equals sign splits: --set=a=b gives the name "set" and the value "a=b".
        // An inline value may be empty, which is why inlineValue is kept apart from the value.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool inlineValue = eq >= 0;
        if (inlineValue) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const TOptionRow *row = FindRow(Rows, name, isLong);
        if (!row)
            throw EUsageError(QStringLiteral("неизвестный параметр: %1").arg(arg));
        if (!row->Offered)
            throw EUsageError(QStringLiteral("параметр %1 не относится к команде %2")
                                  .arg(OptionText(*row), Command));
        // Tested before the value checks, so the help option ends the parsing even when written
        // with a value.
        if (!row->Apply) {
            result.Help = true;
            return result;
        }
        if (!row->ValueName.isEmpty() && !inlineValue) {
            if (i + 1 >= Arguments.size())
                throw EUsageError(
                    QStringLiteral("не указано значение параметра %1").arg(OptionText(*row)));
            // The next argument is taken whatever it looks like, a leading dash or "--" included;
            // advancing i keeps it from being read again as an option.
            value = Arguments.at(++i);
        } else if (row->ValueName.isEmpty() && inlineValue) {
            throw EUsageError(
                QStringLiteral("параметр %1 не принимает значения").arg(OptionText(*row)));
        }
        row->Apply(OptionText(*row), value);
    }
    return result;
}

QString OptionText(const TOptionRow &Row) {
    return (Row.Name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + Row.Name;
}

QString OptionsHelp(const QList<TOptionRow> &Rows) {
    QString text;
    const QString indent(2 + HeadWidth + 2, QLatin1Char(' '));
    for (const TOptionRow &row : Rows) {
        if (!row.Offered)
            continue;
        QString head = row.Short.isNull()
                           ? OptionText(row)
                           : QStringLiteral("-%1, %2").arg(row.Short, OptionText(row));
        if (!row.ValueName.isEmpty())
            head += QLatin1Char(' ') + row.ValueName;
        const QStringList lines = Wrapped(row.Help, LineWidth - indent.size());
        // A head longer than its column puts the help on the next line.
        text += QStringLiteral("  ") + head;
        // The text starts after 2 + 26 + 2 = 30 characters, which leaves 50 for the help. A head
        // of 26 still fits and gets two blanks.
        text += head.size() > HeadWidth ? QLatin1Char('\n') + indent
                                        : QString(HeadWidth - head.size() + 2, QLatin1Char(' '));
        text += lines.join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    return text;
}
