#include "platform/remotequery/Session.h"

#include "platform/remotequery/Log.h"
#include "platform/remotequery/QueryError.h"

namespace remotequery {

namespace {

QString transportMessage(const ConnectionSettings& s, const std::string& reason) {
    return QStringLiteral("The data server at %1:%2 could not be reached (%3). Check the network and that the data "
                          "server is running, then start the program again.")
        .arg(s.address)
        .arg(s.port)
        .arg(QString::fromStdString(reason));
}

// An open is answered with rows; a statement or batch with one count per statement.
bool answersRequest(const protocol::Request& request, const protocol::Response& response) {
    if (std::holds_alternative<protocol::OpenRequest>(request.body))
        return std::holds_alternative<protocol::ResultSet>(response.body);
    const auto* affected = std::get_if<protocol::AffectedRows>(&response.body);
    if (!affected)
        return false;
    const auto* batch = std::get_if<protocol::BatchRequest>(&request.body);
    return affected->counts.size() == (batch ? batch->statements.size() : 1u);
}

} // namespace

Session::Session(ConnectionPool& pool, QString name)
    : m_pool(pool)
    , m_name(std::move(name))
    , m_wireName(m_name.toStdString()) {}

void Session::failTransport(ConnectionPool::Lease& lease, const std::string& reason) {
    lease.discard();
    qCWarning(lcData) << "request failed, connection dropped:" << reason.c_str();
    if (m_connectionLost)
        m_connectionLost();
    throw QueryError(QueryError::Kind::Transport, transportMessage(m_pool.settings(), reason));
}

protocol::Response Session::call(protocol::Request request, WaitLimit waitLimit) {
    ConnectionPool::Lease lease = m_pool.acquire(m_wireName, waitLimit);
    request.tickets = m_pool.tickets().current();
    protocol::Response response;
    try {
        response = lease.connection().exchange(request);
    } catch (const TransportError& e) {
        failTransport(lease, e.what());
    }
    m_pool.tickets().keep(response.tickets);
    if (const auto* error = std::get_if<protocol::ErrorAnswer>(&response.body)) {
        // The server closes the connection after a protocol error; do not keep it.
        if (error->code == protocol::ErrorCode::Protocol)
            lease.discard();
        qCInfo(lcData) << "the data server refused a request, code" << static_cast<int>(error->code);
        throw QueryError(
            QueryError::Kind::Refused,
            QStringLiteral("The data server refused the request: %1").arg(QString::fromStdString(error->message)));
    }
    if (!answersRequest(request, response))
        failTransport(lease, "malformed answer from the data server: not an answer to the request");
    return response;
}

protocol::ResultSet Session::fetch(protocol::OpenRequest request, WaitLimit waitLimit) {
    protocol::Response response = call(protocol::Request(std::move(request)), waitLimit);
    return std::move(std::get<protocol::ResultSet>(response.body));
}

std::vector<std::int64_t> Session::run(protocol::ExecuteRequest request, WaitLimit waitLimit) {
    return std::get<protocol::AffectedRows>(call(protocol::Request(std::move(request)), waitLimit).body).counts;
}

std::vector<std::int64_t> Session::run(protocol::BatchRequest request, WaitLimit waitLimit) {
    return std::get<protocol::AffectedRows>(call(protocol::Request(std::move(request)), waitLimit).body).counts;
}

} // namespace remotequery
