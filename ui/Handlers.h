#pragma once
// Binding a window's handlers to its controls' signals.

#include "shell/TopLevelErrors.h"

#include <QObject>

namespace faxui {

// Runs a handler of the window for a signal; an error escaping it ends only that handler and goes
// to the top-level error report.
template <typename Sender, typename Signal, typename Form>
void connectHandler(Sender* sender, Signal signal, Form* form, void (Form::*handler)()) {
    QObject::connect(sender, signal, form,
                     [form, handler] { shell::runHandler([form, handler] { (form->*handler)(); }); });
}

} // namespace faxui
