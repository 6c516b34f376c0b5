#pragma once
// A named session over the pool: every query obtains its connection through it. Sends one
// request, turns the answer into a result or a QueryError, and raises the connection-lost event
// before a request that failed for a transport reason throws.

#include "platform/remotequery/ConnectionPool.h"
#include "protocol/Messages.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace remotequery {

class Session {
public:
    using WaitLimit = std::optional<std::chrono::milliseconds>;

    Session(ConnectionPool& pool, QString name);

    const QString& name() const { return m_name; }
    ConnectionPool& pool() { return m_pool; }

    // Runs on the requesting thread, after the failed connection left the pool and before the
    // request throws. Not raised when the server refuses a statement.
    void setConnectionLostHandler(std::function<void()> handler) { m_connectionLost = std::move(handler); }

    // Why the latest request failed for a transport reason: what the member is told of it, and
    // whether it was a server without the pinned key. Set before the connection-lost handler runs;
    // empty once a later request starts. Read it on the thread that makes the requests.
    struct TransportFailure {
        enum class Cause {
            ConnectionLost,   // no connection, a broken line, no complete answer in time, a malformed one
            ForeignServerKey, // the server's key is not the pinned one
        };
        Cause cause;
        QString message;
    };
    const std::optional<TransportFailure>& lastTransportFailure() const { return m_lastTransportFailure; }

    protocol::ResultSet fetch(protocol::OpenRequest request, WaitLimit waitLimit);
    // One affected-row count per statement (one for an execute).
    std::vector<std::int64_t> run(protocol::ExecuteRequest request, WaitLimit waitLimit);
    std::vector<std::int64_t> run(protocol::BatchRequest request, WaitLimit waitLimit);

private:
    protocol::Response call(protocol::Request request, WaitLimit waitLimit);
    // Drops the connection, runs the connection-lost handler and throws; message is the member's.
    [[noreturn]] void failTransport(ConnectionPool::Lease& lease, const std::string& reason, TransportFailure failure);

    ConnectionPool& m_pool;
    QString m_name;
    std::string m_wireName;
    std::function<void()> m_connectionLost;
    std::optional<TransportFailure> m_lastTransportFailure;
};

} // namespace remotequery
