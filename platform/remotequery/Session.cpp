#include "platform/remotequery/Session.h"

#include "platform/remotequery/QueryError.h"

#include <algorithm>

namespace remotequery {

namespace {

QString transportDetail(const ConnectionSettings& s, const std::string& reason) {
    return QStringLiteral("the data server at %1:%2 could not be reached: %3")
        .arg(s.address)
        .arg(s.port)
        .arg(QString::fromStdString(reason));
}

// Whether the server worded a refusal for the member: such texts are Korean (a registration over
// its limit, say); the others are for the operator's log.
bool wordedForTheMember(const protocol::ErrorAnswer& error) {
    const QString text = QString::fromStdString(error.message);
    return error.code == protocol::ErrorCode::Refused && std::any_of(text.begin(), text.end(), [](QChar c) {
               return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
           });
}

// What the member is told of a refusal; the server's own text goes to the log only, unless it was
// worded for the member.
QString refusalMessage(protocol::ErrorCode code) {
    // Protocol, BadService and Internal share the general text at the end, as does a code value
    // that is not listed here.
    switch (code) {
    case protocol::ErrorCode::Refused:
        return QStringLiteral("자료 서버가 이 요청을 받아들이지 않았습니다. 고객지원센터에 문의하시기 바랍니다.");
    case protocol::ErrorCode::Database:
        return QStringLiteral("자료 서버가 요청을 처리하지 못했습니다. 잠시 후 다시 시도하시고, 계속되면 "
                              "고객지원센터에 문의하시기 바랍니다.");
    case protocol::ErrorCode::Busy:
        return QStringLiteral("자료 서버에 접속한 사용자가 많습니다. 잠시 후 다시 시도하시기 바랍니다.");
    case protocol::ErrorCode::Protocol:
    case protocol::ErrorCode::BadService:
    case protocol::ErrorCode::Internal:
        break;
    }
    return QStringLiteral("자료 서버와 주고받는 중에 문제가 생겼습니다. 프로그램을 다시 실행하시고, 계속되면 "
                          "고객지원센터에 문의하시기 바랍니다.");
}

Session::TransportFailure connectionLost() {
    return {Session::TransportFailure::Cause::ConnectionLost,
            QStringLiteral("[서버 접속불가] 자료 서버에 접속할 수 없습니다. 네트워크 연결과 자료 서버가 "
                           "켜져 있는지 확인한 뒤 프로그램을 다시 실행하시기 바랍니다.")};
}

// An open is answered with rows; a statement or batch with one count per statement.
bool answersRequest(const protocol::Request& request, const protocol::Response& response) {
    if (std::holds_alternative<protocol::OpenRequest>(request.body))
        return std::holds_alternative<protocol::ResultSet>(response.body);
    const auto* affected = std::get_if<protocol::AffectedRows>(&response.body);
    if (!affected)
        return false;
    const auto* batch = std::get_if<protocol::BatchRequest>(&request.body);
    // A batch of three statements must come back with exactly three counts, a single execute with
    // exactly one.
    return affected->counts.size() == (batch ? batch->statements.size() : 1u);
}

} // namespace

Session::Session(ConnectionPool& pool, QString name)
    : m_pool(pool)
    , m_name(std::move(name))
    , m_wireName(m_name.toStdString()) {}

void Session::failTransport(ConnectionPool::Lease& lease, const std::string& reason, TransportFailure failure) {
    lease.discard(); // the error below logs the reason
    m_lastTransportFailure = std::move(failure);
    if (m_connectionLost)
        m_connectionLost();
    throw QueryError(QueryError::Kind::Transport, m_lastTransportFailure->message,
                     transportDetail(m_pool.settings(), reason));
}

protocol::Response Session::call(protocol::Request request, WaitLimit waitLimit) {
    m_lastTransportFailure.reset();
    ConnectionPool::Lease lease = m_pool.acquire(m_wireName, waitLimit);
    request.tickets = m_pool.tickets().current();
    protocol::Response response;
    try {
        response = lease.connection().exchange(request);
    } catch (const protocol::KeyPinMismatch& e) {
        // The pin is what this client trusts: another key is never talked to, nor retried.
        failTransport(
            lease, e.what(),
            {TransportFailure::Cause::ForeignServerKey,
             QStringLiteral("[서버 키 불일치] 자료 서버의 보안 키가 이 프로그램에 설정된 키와 다릅니다. 누군가 "
                            "연결을 가로채고 있거나 서버의 키가 바뀌었을 수 있습니다. 로그인하지 마시고 "
                            "운영자(고객지원센터)에게 연락하시기 바랍니다.")});
    } catch (const TransportError& e) {
        failTransport(lease, e.what(), connectionLost());
    }
    m_pool.tickets().keep(response.tickets);
    if (const auto* error = std::get_if<protocol::ErrorAnswer>(&response.body)) {
        // The server closes the connection after a protocol error; do not keep it.
        if (error->code == protocol::ErrorCode::Protocol)
            lease.discard();
        throw QueryError(QueryError::Kind::Refused,
                         wordedForTheMember(*error) ? QString::fromStdString(error->message)
                                                    : refusalMessage(error->code),
                         QStringLiteral("the data server refused a request, code %1: %2")
                             .arg(static_cast<int>(error->code))
                             .arg(QString::fromStdString(error->message)));
    }
    if (!answersRequest(request, response))
        failTransport(lease, "malformed answer from the data server: not an answer to the request", connectionLost());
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
