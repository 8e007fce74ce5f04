#pragma once

#include "share/Exceptions.h"
#include "ui/Dialogs.h"

#include <exception>

// Runs one handler of a window. Qt must not see an exception leave a slot, and
// the user must see why an action did not happen: an error that reaches here
// is shown in an error box with its text and the program goes on.
template <class F> void Guarded(F &&fn) {
    try {
        fn();
    } catch (const Exception &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}
