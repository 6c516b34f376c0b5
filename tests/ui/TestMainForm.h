#pragma once
// A main window for the window tests: its data modules point at a closed loopback port, so the
// settings read of its show handler fails at once into a recorded box instead of a real one. The
// tests here look at controls, keys and dialogs, not at data.

#include "shell/Termination.h"
#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "platform/dialogs/Dialogs.h"
#include "ui/Main_Prg.h"

#include <QTemporaryDir>

namespace uitest {

inline remotequery::ConnectionSettings unreachableServer() {
    remotequery::ConnectionSettings settings;
    settings.port = 1; // nothing listens there; the connect is refused at once
    return settings;
}

struct TestMainForm {
    explicit TestMainForm(shell::ClientSettings settings = {})
        : form(MainFormContext{dm1, termination, shell::CommandLine({}), std::move(settings), folder.path()}) {}

    platform::ScopedRecordingDialogs dialogs;
    TDM0 dm0{unreachableServer()};
    TDM1 dm1{dm0};
    shell::TerminationRequest termination;
    QTemporaryDir folder;
    TMain_Form form;
};

} // namespace uitest
