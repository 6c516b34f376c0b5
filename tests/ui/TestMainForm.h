#pragma once
// A main window for the window tests: its data modules point at a closed loopback port, so the
// settings read of its show handler fails at once into a recorded box instead of a real one. The
// tests here look at controls, keys and dialogs, not at data.

#include "platform/dialogs/Dialogs.h"
#include "tests/ui/WindowParts.h"

#include <QTemporaryDir>

namespace uitest {

inline remotequery::ConnectionSettings unreachableServer() {
    remotequery::ConnectionSettings settings;
    settings.port = 1; // nothing listens there; the connect is refused at once
    return settings;
}

struct TestMainForm {
    explicit TestMainForm(shell::ClientSettings settings = {})
        : parts(unreachableServer(), std::move(settings), folder.path())
        , form(parts.context()) {}

    platform::ScopedRecordingDialogs dialogs;
    QTemporaryDir folder;
    WindowParts parts;
    TMain_Form form;
};

} // namespace uitest
