/*
 * Runs the freeing loop behind both templates, turning separate failures into one Exception.
 */
#include "share/ListHelpers.h"

#include "share/Exceptions.h"

#include <QStringList>

void ListHelpersDetail::FreeEach(std::size_t count,
                                 const std::function<void(std::size_t)> &freeOne) {
    QStringList failures;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            freeOne(i);
        } catch (const Exception &e) {
            failures.append(e.describe());
        }
    }
    // Raised only after the loop, so an Exception at index 0 still lets index 1 run.
    if (!failures.isEmpty())
        throw Exception(failures.join(QStringLiteral(", ")));
}
