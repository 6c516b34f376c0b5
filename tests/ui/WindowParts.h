#pragma once
// What a main window stands on, made as the program's entry makes it: data modules on a connection,
// the program's termination request, the client settings and the program folder. The window tests
// are layered on it: the window alone (TestMainForm), over a real faxdbd (DataServerWindow), and the
// program put together with the real gateway library (apptest::ProgramFixture).

#include "data/DM0_Prg.h"
#include "data/DM1_Prg.h"
#include "shell/ClientSettings.h"
#include "shell/CommandLine.h"
#include "shell/Termination.h"
#include "ui/Main_Prg.h"

#include <QString>
#include <QStringList>

namespace uitest {

struct WindowParts {
    WindowParts(const remotequery::ConnectionSettings& connection, shell::ClientSettings clientSettings, QString folder)
        : dm0(connection)
        , settings(std::move(clientSettings))
        , programFolder(std::move(folder)) {}

    // A window over these parts. The command line decides whether a send counts as command-line
    // sending; the termination request is these parts' unless another is given.
    MainFormContext context(const QStringList& arguments = {}) { return context(arguments, termination); }
    MainFormContext context(const QStringList& arguments, shell::TerminationRequest& request) {
        return {dm1, request, shell::CommandLine(arguments), settings,
                shell::ClientFolders(programFolder, shell::defaultUserFolder(), shell::defaultSystemFolder())};
    }

    TDM0 dm0;
    TDM1 dm1{dm0};
    shell::TerminationRequest termination;
    shell::ClientSettings settings;
    QString programFolder;
};

} // namespace uitest
