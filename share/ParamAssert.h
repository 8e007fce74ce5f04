#pragma once

#include "share/Exceptions.h"

// Run-time checks of the parameter store's interface rules. A failed check
// raises EAssertionFailed whose message is the text followed by the name of
// the source file and the line, e.g. "Invalid SelfPath (ParamStore.cpp, line 12)",
// so a report from the field points at the broken rule.
[[noreturn]] void ParamAssertFailed(const QString &text, const char *file, int line);

// The text is built only when the check fails.
#define PARAM_ASSERT(condition, text)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ParamAssertFailed((text), __FILE__, __LINE__);                                         \
    } while (0)
