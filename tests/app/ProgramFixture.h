#pragma once
// The window tests' top layer: the program as its entry puts it together (the window's parts of
// uitest::WindowParts, the real gateway library, the creation steps and the event loop), on a real
// faxdbd with a fresh database of its own (schema only; each test adds the rows it needs), with
// real message boxes (each running its own event loop until it is answered) that are recorded and
// answered at once.

#include "platform/dialogs/Dialogs.h"
#include "tests/support/ClientConnection.h"
#include "tests/ui/DataServerWindow.h"
#include "tests/ui/WindowParts.h"
#include "ui/Main_Prg.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

using Box = platform::RecordingDialogs::Box;

// msggate.ini in folder: the shipped demo settings with an outbox inside folder.
bool writeGatewaySettings(const QString& folder);

// The settings row, with the demo gateway account unless another is given.
std::string settingsRow(int gateLevel, const std::string& message,
                        const std::string& gatewayPassword = "demo-fax-2008");

// The boxes of the program shell and the data helpers, as a person sees them.
Box gateBox(const QString& message);
Box bindFailureBox();
Box connectionLostBox();
// A data server without the pinned key, in place of the connection-lost box.
Box foreignServerKeyBox();
Box openTableFailedBox();

// Data modules, termination request and main window, made in the program entry's order.
struct Program : uitest::WindowParts {
    Program(const remotequery::ConnectionSettings& connection, const QStringList& arguments, const QString& folder);

    TMain_Form form;
};

// What a start-up showed: the boxes of the creation steps and those of the event loop.
struct StartupRun {
    std::vector<Box> atCreation;
    std::vector<Box> atShow;
    int shows = 0;
    // The loop ended on a termination request, not because the test closed the window.
    bool endedByItself = false;
};

class ProgramFixture : public testing::Test, protected uitest::DataServer {
protected:
    ProgramFixture();

    // Member passwords are hashed afterwards, as faxdb and faxdbd store them.
    void seed(const std::string& sql) { m_db.seed(sql); }
    protocol::ResultSet rows(const std::string& sql) { return m_db.query(sql); }
    remotequery::ConnectionSettings connection() const { return testsupport::clientConnectionTo(m_server); }
    // The executable's folder of the program under test (where qv_fax_config.txt lives).
    QString programFolder() const { return m_folder.filePath(QStringLiteral("program")); }
    QString workFile(const QString& name) const { return m_folder.filePath(name); }
    // Stops the data server; later requests find nothing listening.
    void stopServer() { m_server.terminate(); }

    // Runs the start-up as the program entry does: FormCreate, then the event loop, which the
    // test ends by closing the window (as its user would) when the program does not end itself.
    StartupRun start(const QStringList& arguments = {});
    StartupRun start(Program& program);

    platform::ScopedAnsweredBoxDialogs dialogs;
};

} // namespace apptest
