#pragma once
// The client's connection settings for a test data server. Header-only, so that the fixtures
// library itself stays free of Qt; include it from client tests only.

#include "platform/remotequery/ConnectionSettings.h"
#include "tests/support/FaxdbdProcess.h"

#include <QString>
#include <chrono>

namespace testsupport {

// The server's address and port, with time-outs short enough that a failing test ends quickly.
inline remotequery::ConnectionSettings clientConnectionTo(const FaxdbdProcess& server) {
    using namespace std::chrono_literals;
    remotequery::ConnectionSettings s;
    s.address = QString::fromStdString(server.host());
    s.port = server.port();
    s.connectTimeout = 5000ms;
    s.requestTimeout = 10000ms;
    return s;
}

} // namespace testsupport
