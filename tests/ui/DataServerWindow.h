#pragma once
// The window tests' second layer: a real faxdbd on a database of its own (SQLite in the test's
// folder, or PostgreSQL), seeded directly (DataServer), and the parts of a main window whose data
// modules and settings reach it (DataServerWindow). What a test records or answers of the boxes is
// the layer above's choice.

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

class DataServer {
protected:
    // rows: the seed (see SeededDatabase::seed).
    DataServer(testsupport::Backend backend, const std::string& rows)
        : m_db(testsupport::newDatabaseUrl(backend, m_folder.path().toStdString()), rows)
        , m_server(testsupport::onDatabase(m_db.url())) {}

    QTemporaryDir m_folder; // the test's folder, and the SQLite database's
    testsupport::SeededDatabase m_db;
    testsupport::FaxdbdProcess m_server;
};

class DataServerWindow : protected DataServer {
protected:
    // settings: the window's, apart from the data server. The program folder is the test's folder.
    DataServerWindow(testsupport::Backend backend, const std::string& rows, shell::ClientSettings settings = {})
        : DataServer(backend, rows)
        , m_window(withDataServer(settings, m_server).connectionSettings(), withDataServer(settings, m_server),
                   m_folder.path()) {}

    WindowParts m_window;
};

} // namespace uitest
