#pragma once
// The window tests' second layer: a real faxdbd on a database of its own (SQLite in the test's
// folder, or PostgreSQL), seeded directly, and the parts of a main window whose data modules and
// settings reach it. What a test records or answers of the boxes is the layer above's choice.

#include "tests/support/ClientConnection.h"
#include "tests/support/FaxdbdProcess.h"
#include "tests/support/SeededDatabase.h"
#include "tests/support/TestDatabases.h"
#include "tests/ui/WindowParts.h"

#include <QTemporaryDir>
#include <string>

namespace uitest {

// The settings with their data server replaced by this one, with the test connection's short
// time-outs.
inline shell::ClientSettings withDataServer(shell::ClientSettings settings, const testsupport::FaxdbdProcess& server) {
    const remotequery::ConnectionSettings connection = testsupport::clientConnectionTo(server);
    settings.dataServerHost = connection.address;
    settings.dataServerPort = connection.port;
    settings.connectTimeoutMs = static_cast<int>(connection.connectTimeout.count());
    settings.requestTimeoutMs = static_cast<int>(connection.requestTimeout.count());
    return settings;
}

class DataServerWindow {
protected:
    // rows: the seed (see SeededDatabase::seed); settings: the window's, apart from the data server.
    DataServerWindow(testsupport::Backend backend, const std::string& rows, shell::ClientSettings settings = {})
        : m_db(testsupport::newDatabaseUrl(backend, m_folder.path().toStdString()), rows)
        , m_server(testsupport::onDatabase(m_db.url()))
        , m_window(withDataServer(settings, m_server).connectionSettings(), withDataServer(settings, m_server),
                   m_folder.path()) {}

    QTemporaryDir m_folder; // the program folder, and the SQLite database's
    testsupport::SeededDatabase m_db;
    testsupport::FaxdbdProcess m_server;
    WindowParts m_window;
};

} // namespace uitest
